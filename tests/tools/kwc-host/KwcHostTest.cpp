/*
 * Tests the host's commands inside the test process, by the arguments they take, the status and
 * text they answer with, and the audio files they write. The fixture gives each test a folder of
 * its own, where a helper writes 44100 Hz stereo inputs, and results are read back with the host's
 * own reader. Signals are computed from formulas or fixed seeds, so every run measures the same
 * input. The console and generate tests at the end need no folder and call the command layer
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "HostProcess.h"
#include "support/FrequencyMeter.h"

namespace {

using Result = kwctest::HostResult;
Result RunHost(const std::vector<std::string>& args) { return kwctest::RunHostCommand(args); }
int Lines(const std::string& text) { return kwctest::CountLines(text); }

// Names in the folder can repeat from test to test, such as in.wav, because each test works under
// its own path.
class KwcHost : public ::testing::Test {
protected:
    // The test's name in the path keeps tests that run at the same time in separate processes
    // apart. A folder that already exists is accepted.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kwc-host-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Returns the full path, ready to be used as a command argument. A failed write is recorded
    // but does not stop the caller.
    std::string WriteStereo(const std::string& name, std::vector<float> left, std::vector<float> right) {
        kwchost::AudioBuffer b;
        b.sampleRate = 44100;
        b.channels = {std::move(left), std::move(right)};
        std::string error;
        EXPECT_TRUE(kwchost::WriteAudioFile(Path(name), b, error)) << error;
        return Path(name);
    }

    std::filesystem::path dir_;
};

TEST_F(KwcHost, ListsAllTypesInRegistrationOrder) {
    const Result plain = RunHost({"list"});
    EXPECT_EQ(plain.status, 0);
    // One line for each type and no heading, since the output must begin with the first type's
    // identifier.
    EXPECT_EQ(Lines(plain.out), 42);
    EXPECT_EQ(plain.out.rfind("16b97dc4-73cb-4003-bac0-78d7e63d11a6", 0), 0u) << "first row first";

    const Result json = RunHost({"list", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out.front(), '[');
    std::size_t objects = 0;
    // The JSON is searched as text, not parsed: each object holds the key once, so counting the
    // key counts the objects. Going on from `at` + 1 avoids finding the same place again.
    for (std::size_t at = json.out.find("\"identifier\""); at != std::string::npos;
         at = json.out.find("\"identifier\"", at + 1))
        ++objects;
    EXPECT_EQ(objects, 42u);
    // The match includes the order of the keys and the spaces, so a change in the layout of the
    // JSON fails here.
    EXPECT_NE(json.out.find("\"title\": \"StereoToMonoMerger\", \"available\": true"), std::string::npos);
}

TEST_F(KwcHost, InfoFindsATypeByIdentifierTitleOrClassName) {
    // The two spellings differ only in case, so the lookup must ignore it and reach the same type
    // as the identifier does.
    for (const char* name : {"42ddf64a-b1d4-4be5-a773-4da36c76770a", "stereotomonomerger", "STEREOTOMONOMERGER"}) {
        const Result r = RunHost({"info", name, "--json"});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_NE(r.out.find("\"outputs\": [{\"name\": \"Mono Out\", \"channels\": 1}]"), std::string::npos);
    }
}

TEST_F(KwcHost, EveryFailureIsOneLineAndANonZeroStatus) {
    // A valid input, so that each command below fails for its own fault and not because of the
    // file.
    const std::string in = WriteStereo("in.wav", {0.5f, 0.5f}, {0.5f, 0.5f});
    const std::vector<std::vector<std::string>> failures = {
        {"info", "no-such-component"},
        {"process", "no-such-component", in, Path("out.wav")},
        {"process", "StereoToMonoMerger", Path("missing.wav"), Path("out.wav")},
        {"process", "StereoToMonoMerger", in, Path("out.wav"), "--preset", "3"},
        {"process", "StereoToMonoMerger", in, Path("out.wav"), "--set", "0=0.5"},
        {"process", "StereoToMonoMerger", in, Path("out.wav"), "--set", "nonsense"},
        {"process", "StereoToMonoMerger", in, Path("out.wav"), "--block", "0"},
        {"process", "MonoToStereoSplitter", in, Path("out.wav")}, // refuses two channels
        {"process", "StereoToMonoMerger", in, Path("no-such-dir/out.wav")},
    };
    for (const auto& args : failures) {
        const Result r = RunHost(args);
        EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
        // One newline in the error text means one message, with no usage text or second report
        // after it.
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
    // Status 2 is for a command line that names no known command, 1 for a known command that
    // fails.
    EXPECT_EQ(RunHost({"frobnicate"}).status, 2);
    EXPECT_EQ(RunHost({}).status, 2);
}

TEST_F(KwcHost, ProcessesAFileEndToEnd) {
    // The merger averages the channels: (1 - 1) / 2 is 0, (0.5 + 0.5) / 2 is 0.5 and (-0.25 +
    // 0.75) / 2 is 0.25. Three frames in blocks of 2 also leave a last block that is not full.
    const std::string in = WriteStereo("in.wav", {1.0f, 0.5f, -0.25f}, {-1.0f, 0.5f, 0.75f});
    const Result r = RunHost({"process", "Stereotomonomerger", in, Path("mono.wav"), "--block", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    kwchost::AudioBuffer mono;
    std::string error;
    ASSERT_TRUE(kwchost::ReadAudioFile(Path("mono.wav"), mono, error)) << error;
    ASSERT_EQ(mono.ChannelCount(), 1);
    EXPECT_EQ(mono.sampleRate, 44100);
    // Exact comparison works because these values and their averages have exact float
    // representations.
    EXPECT_EQ(mono.channels[0], (std::vector<float>{0.0f, 0.5f, 0.25f}));

    // The mono result is the input here, so the splitter gets the single channel it insists on.
    ASSERT_EQ(RunHost({"process", "MonoToStereoSplitter", Path("mono.wav"), Path("stereo.flac")}).status, 0);
    kwchost::AudioBuffer stereo;
    ASSERT_TRUE(kwchost::ReadAudioFile(Path("stereo.flac"), stereo, error)) << error;
    ASSERT_EQ(stereo.ChannelCount(), 2);
    // FLAC stores whole numbers rather than floats, so this allows for a small rounding error.
    EXPECT_NEAR(stereo.channels[1][1], 0.5f, 1e-6);
}

// The band splitter writes one file per band, named after OUT with the band
// number before the extension, says which band each holds, and the files add
// back up to the input.
TEST_F(KwcHost, TheBandSplitterWritesOneFilePerBand) {
    std::vector<float> left(20000), right(20000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // At 44100 Hz these steps per sample are tones of about 70 Hz and 9124 Hz, which fall in
        // the first and third bands. The right channel's tone, about 2807 Hz, lies between them.
        left[i] = 0.3f * std::sin(0.01f * static_cast<float>(i)) + 0.2f * std::sin(1.3f * static_cast<float>(i));
        right[i] = 0.5f * std::sin(0.4f * static_cast<float>(i));
    }
    const std::string in = WriteStereo("in.wav", left, right);
    const Result r = RunHost({"process", "FrequencyBandSplitter", in, Path("out.wav"), "--preset", "3-Band Pop/Rock"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("out-1.wav: band 1 (0Hz - 100Hz)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("out-3.wav: band 3 (3500Hz - 22050Hz)"), std::string::npos) << r.out;
    // The name given serves only as a pattern for the band files and is not written itself.
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
    std::vector<float> sum(left.size(), 0.0f);
    for (int band = 1; band <= 3; ++band) {
        kwchost::AudioBuffer b;
        std::string error;
        ASSERT_TRUE(kwchost::ReadAudioFile(Path("out-" + std::to_string(band) + ".wav"), b, error)) << error;
        ASSERT_EQ(b.ChannelCount(), 2);
        ASSERT_EQ(b.FrameCount(), static_cast<std::int64_t>(left.size()));
        // Samples are added at equal positions, so a band that came out delayed against the
        // others, or against the input, would spoil the sum.
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += b.channels[0][i];
    }
    double error = 0.0;
    // Takes the largest single difference rather than an average, so a short fault at the start or
    // end is caught as well.
    for (std::size_t i = 0; i < sum.size(); ++i) error = std::max(error, double(std::fabs(sum[i] - left[i])));
    EXPECT_LT(error, 1e-3);
    EXPECT_FALSE(std::filesystem::exists(Path("out-4.wav")));
}

// Noise Reduction with a print captured from a file of the noise alone: the
// noise of the input comes out far lower; a print that cannot be used is an
// error and nothing is written.
TEST_F(KwcHost, NoisePrintFromAFileFeedsNoiseReduction) {
    // Noise with a peak of 0.02 that depends only on the seed. The print and the input use
    // different seeds, so the print matches the input's noise in character but not sample for
    // sample.
    auto noise = [](std::uint32_t seed, std::size_t frames) {
        std::vector<float> v(frames);
        for (auto& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = 0.02f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        return v;
    };
    const std::string print = WriteStereo("print.wav", noise(1, 88200), noise(2, 88200));
    const std::string in = WriteStereo("in.wav", noise(3, 132300), noise(4, 132300));
    const Result r = RunHost({"process", "Noise Reduction", in, Path("out.wav"), "--noise-print", print});
    ASSERT_EQ(r.status, 0) << r.err;
    kwchost::AudioBuffer input, output;
    std::string error;
    ASSERT_TRUE(kwchost::ReadAudioFile(in, input, error)) << error;
    ASSERT_TRUE(kwchost::ReadAudioFile(Path("out.wav"), output, error)) << error;
    ASSERT_EQ(output.FrameCount(), input.FrameCount());
    auto rms = [](const std::vector<float>& v) {
        double sum = 0.0;
        // Leaves out the first second, so that the start of the processing does not affect the
        // level.
        for (std::size_t i = 44100; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
        return std::sqrt(sum / static_cast<double>(v.size() - 44100));
    };
    // A limit of -15 dB means that less than about 18 % of the noise's level may remain.
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(20.0 * std::log10(rms(output.channels[c]) / rms(input.channels[c])), -15.0) << c;

    // The stereo helper cannot make this file, so it is written by hand: a print with one channel
    // for an input with two.
    const std::string mono = Path("mono.wav");
    {
        kwchost::AudioBuffer b;
        b.sampleRate = 44100;
        b.channels = {noise(5, 88200)};
        ASSERT_TRUE(kwchost::WriteAudioFile(mono, b, error)) << error;
    }
    const std::string shortPrint = WriteStereo("short.wav", noise(6, 4000), noise(7, 4000));
    // The prints are unusable in three ways: no such file, only 4000 frames, and the wrong number
    // of channels. The message must name the option, so that the user knows which file is meant.
    for (const std::string& bad : {Path("missing.wav"), shortPrint, mono}) {
        const Result refused = RunHost({"process", "Noise Reduction", in, Path("refused.wav"), "--noise-print", bad});
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_NE(refused.err.find("--noise-print"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(Path("refused.wav"))) << bad;
    }
    // The print is the good one from above, so the refusal can come only from a component that
    // takes none.
    const Result other = RunHost({"process", "Amplify", in, Path("refused.wav"), "--noise-print", print});
    EXPECT_EQ(other.status, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("refused.wav")));
}

// Manual Pitch Correction with a drawn curve of +100 cents: a 440 Hz tone
// comes out at 466.2 Hz; a curve the component cannot take is an error and
// nothing is written.
TEST_F(KwcHost, APitchCurveDrivesManualPitchCorrection) {
    // Two seconds of tone, used for both channels, so each one can be checked against the same
    // target.
    std::vector<float> tone(88200);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 44100.0));
    const std::string in = WriteStereo("in.wav", tone, tone);
    const Result r = RunHost({"process", "Manual Pitch Correction", in, Path("out.wav"), "--pitch-curve", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    kwchost::AudioBuffer output;
    std::string error;
    ASSERT_TRUE(kwchost::ReadAudioFile(Path("out.wav"), output, error)) << error;
    ASSERT_EQ(output.FrameCount(), tone.size());
    for (const auto& channel : output.channels) {
        const double hz = kwctest::StrongestFrequency(channel, 44100.0, 400.0, 520.0, 22050, 44100);
        // 440 Hz raised by 100 cents is 440 * 2^(1/12), or 466.16 Hz. The 5 cents allowed are
        // about 1.3 Hz, while a tone left at 440 Hz would miss by 100 cents.
        EXPECT_NEAR(1200.0 * std::log2(hz / 466.16), 0.0, 5.0);
    }
    // Refused are a component that takes no curve, a value of 600 cents, and a word in place of a
    // number.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"process", "Amplify", in, Path("refused.wav"), "--pitch-curve", "100"},
          std::vector<std::string>{"process", "Manual Pitch Correction", in, Path("refused.wav"), "--pitch-curve",
                                   "600"},
          std::vector<std::string>{"process", "Manual Pitch Correction", in, Path("refused.wav"), "--pitch-curve",
                                   "up"}}) {
        const Result failed = RunHost(refused);
        // Index 1 is the component and index 5 the curve, which together tell the three cases
        // apart.
        EXPECT_EQ(failed.status, 1) << refused[1] << " " << refused[5];
        EXPECT_NE(failed.err.find("--pitch-curve"), std::string::npos) << failed.err;
        EXPECT_FALSE(std::filesystem::exists(Path("refused.wav")));
    }
}

// Sound Remover with a print learned from a file of the sound alone: a
// 440 Hz tone leaves a mix with a 300 Hz tone, which stays.
TEST_F(KwcHost, SoundPrintFromAFileFeedsTheSoundRemover) {
    auto sine = [](double hz, std::size_t frames, float amplitude) {
        std::vector<float> v(frames);
        for (std::size_t i = 0; i < frames; ++i)
            v[i] = amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * static_cast<double>(i) / 44100.0));
        return v;
    };
    // The print holds the unwanted tone alone, at the same level as it has in the mix below.
    const auto tone = sine(440.0, 88200, 0.1f);
    const std::string print = WriteStereo("print.wav", tone, tone);
    auto mix = sine(300.0, 176400, 0.2f);
    const auto hum = sine(440.0, mix.size(), 0.1f);
    // The sum is the 300 Hz tone at 0.2 with the 440 Hz tone at 0.1 on top. Comparing the output
    // with this mix shows what happened to each.
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += hum[i];
    const std::string in = WriteStereo("in.wav", mix, mix);
    const Result r = RunHost({"process", "Sound Remover", in, Path("out.wav"), "--noise-print", print});
    ASSERT_EQ(r.status, 0) << r.err;
    kwchost::AudioBuffer output;
    std::string error;
    ASSERT_TRUE(kwchost::ReadAudioFile(Path("out.wav"), output, error)) << error;
    ASSERT_EQ(output.FrameCount(), static_cast<std::int64_t>(mix.size()));
    // Correlation with each tone over the second half, against the input's.
    auto level = [](const std::vector<float>& v, double hz) {
        // Multiplying by a cosine and a sine and combining both sums gives the tone's strength
        // whatever its phase, so a delay in the output does not matter.
        double re = 0.0, im = 0.0;
        // The second half is 88200 samples, or 2 seconds. It holds 880 whole cycles of 440 Hz and
        // 600 of 300 Hz, so neither tone leaks into the other's reading, and the start of the
        // processing is left out.
        for (std::size_t i = v.size() / 2; i < v.size(); ++i) {
            const double phase = 2.0 * 3.14159265358979 * hz * static_cast<double>(i) / 44100.0;
            re += v[i] * std::cos(phase);
            im += v[i] * std::sin(phase);
        }
        // The sum is not divided by the length, because it is used only in ratios between signals
        // of equal length.
        return std::hypot(re, im);
    };
    for (int c = 0; c < 2; ++c) {
        EXPECT_LT(20.0 * std::log10(level(output.channels[c], 440.0) / level(mix, 440.0)), -15.0) << c;
        // The tone that should stay may change by 1 dB at most, so a remover that simply lowers
        // everything fails.
        EXPECT_NEAR(20.0 * std::log10(level(output.channels[c], 300.0) / level(mix, 300.0)), 0.0, 1.0) << c;
    }
    // The same sound as the good print but only 1000 frames of it, so its length is the only
    // reason to refuse.
    const std::string shortPrint = WriteStereo("short.wav", sine(440.0, 1000, 0.1f), sine(440.0, 1000, 0.1f));
    const Result refused = RunHost({"process", "Sound Remover", in, Path("refused.wav"), "--noise-print", shortPrint});
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("refused.wav")));
}

} // namespace

namespace {

// A command that is found but rejects its value still ends with status 0 and says so in its reply.
// Only an unknown command gives status 1, with nothing on standard output. The value 1e300 is
// beyond any integer type and must get the same reply as a plain 9.
TEST(KwcHostConsole, RunsOneCommandLineAndPrintsItsReply) {
    struct Case {
        const char* line;
        int status;
        const char* reply;
    };
    const Case cases[] = {
        {"SetTimeStretchPreviewQ 11", 0, "Quality changed.\n"},
        {"SetTimeStretchPreviewQ 12", 0, "Quality changed.\n"},
        {"SetTimeStretchPreviewQ 9", 0, "Invalid quality setting\n"},
        {"SetTimeStretchPreviewQ 1e300", 0, "Invalid quality setting\n"},
        {"NoSuchCommand 1", 1, ""},
    };
    for (const Case& c : cases) {
        // New streams for each line, since the reply is compared as a whole.
        std::ostringstream out, err;
        EXPECT_EQ(kwchost::RunCommand({"console", c.line}, out, err), c.status) << c.line;
        EXPECT_EQ(out.str(), c.reply) << c.line;
    }
}

// A type that does not generate sound is a failed command with status 1. An option without its
// value is a faulty command line with status 2, as an unknown command is. The three calls share
// their streams because the text is not checked.
TEST(KwcHostGenerate, RefusesWhatIsNotAGeneratorOrHasNoLength) {
    std::ostringstream out, err;
    EXPECT_EQ(kwchost::RunCommand({"generate", "StereoToMonoMerger", "x.wav", "--seconds", "1"}, out, err), 1);
    EXPECT_EQ(kwchost::RunCommand({"generate", "StereoToMonoMerger", "x.wav", "--seconds", "-1"}, out, err), 1);
    EXPECT_EQ(kwchost::RunCommand({"generate", "StereoToMonoMerger", "x.wav", "--rate"}, out, err), 2);
}

} // namespace
