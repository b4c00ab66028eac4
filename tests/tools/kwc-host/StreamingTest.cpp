// What a user of the host hears and gets: latency taken off (or kept), tails
// kept, integer output with its clip count, the side chain, pipes.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "HostProcess.h"

namespace {

using kwctest::ScratchFolder;

using Result = kwctest::HostResult;
Result Host(const std::vector<std::string>& args) { return kwctest::RunHostCommand(args); }

// At this rate the 1 kHz test tone has exactly 48 frames per period.
constexpr int kRate = 48000;

// Both channels must have the same length; every caller passes equal ones.
kwchost::AudioBuffer Stereo(std::vector<float> left, std::vector<float> right) {
    kwchost::AudioBuffer b;
    b.sampleRate = kRate;
    b.channels = {std::move(left), std::move(right)};
    return b;
}

// `silence` frames of silence, then a 1 kHz tone of `level` for `tone` frames.
std::vector<float> ToneAfter(std::size_t silence, std::size_t tone, float level) {
    // The sine starts at zero, so the first frame that can be heard is one after the silence: with
    // 20000 frames of silence and a level of 0.5, frame 20001 is about 0.065.
    std::vector<float> s(silence + tone, 0.0f);
    for (std::size_t i = 0; i < tone; ++i)
        s[silence + i] = level * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * double(i) / kRate));
    return s;
}

// Returns -1 when nothing exceeds the threshold, so a silent output cannot be mistaken for an
// onset at frame 0.
std::int64_t FirstAbove(const std::vector<float>& s, float threshold) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > threshold) return static_cast<std::int64_t>(i);
    return -1;
}

// Takes the frames from `from` up to but not including `to`, which must not lie beyond the end. An
// empty range gives 0 instead of a division by zero.
double Rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(std::max<std::size_t>(to - from, 1)));
}

class KwcHostStreaming : public ::testing::Test {
protected:
    // Returns the full path, ready to be passed to the host as an argument.
    std::string Write(const std::string& name, const kwchost::AudioBuffer& b) {
        std::string error;
        EXPECT_TRUE(kwchost::WriteAudioFile(folder_.Path(name), b, error)) << error;
        return folder_.Path(name);
    }
    kwchost::AudioBuffer Read(const std::string& name) {
        kwchost::AudioBuffer b;
        std::string error;
        EXPECT_TRUE(kwchost::ReadAudioFile(folder_.Path(name), b, error)) << error;
        return b;
    }
    ScratchFolder folder_{"streaming"};
};

// Output frame n lines up with input frame n, whatever the block size; with
// --keep-latency the output comes as the component makes it, latency and all,
// and `info` names that latency.
TEST_F(KwcHostStreaming, LatencyIsTakenOffUnlessKeptAndInfoReportsIt) {
    // The onset lies far from the start, so a shift in either direction shows.
    const std::size_t onset = 20000;
    const auto tone = ToneAfter(onset, 40000, 0.5f);
    const std::string in = Write("in.wav", Stereo(tone, tone));
    const Result info = Host({"info", "Dynamics", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto at = info.out.find("\"initialDelay\": ");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of the searched text with its quotes, colon and space, so the number starts
    // right there; stoi stops at the first character that is not a digit.
    const int latency = std::stoi(info.out.substr(at + 16));
    // With no latency the aligned and the kept output would be the same, and the comparison below
    // would prove nothing.
    EXPECT_GT(latency, 0) << "Dynamics looks ahead";

    // Neither size divides the 60000 input frames, so both runs also end in a partial block.
    for (const char* block : {"4096", "333"}) {
        SCOPED_TRACE(block);
        ASSERT_EQ(Host({"process", "Dynamics", in, folder_.Path("aligned.wav"), "--block", block}).status, 0);
        ASSERT_EQ(Host({"process", "Dynamics", in, folder_.Path("kept.wav"), "--block", block, "--keep-latency"}).status,
                  0);
        const auto aligned = Read("aligned.wav"), kept = Read("kept.wav");
        EXPECT_EQ(aligned.FrameCount(), static_cast<std::int64_t>(tone.size()));
        // The kept output is longer by the latency, so the end of the input is not lost: a latency
        // of 480 would give 60480 frames.
        EXPECT_EQ(kept.FrameCount(), static_cast<std::int64_t>(tone.size()) + latency);
        // The compressor changes the level, which can move the crossing of the threshold by a
        // frame or so; hence the tolerance of 2.
        EXPECT_NEAR(FirstAbove(aligned.channels[0], 0.01f), FirstAbove(tone, 0.01f), 2);
        EXPECT_NEAR(FirstAbove(kept.channels[0], 0.01f), FirstAbove(tone, 0.01f) + latency, 2);
    }
    // Configured otherwise, the latency follows the configuration.
    const Result at96 = Host({"info", "Dynamics", "--rate", "96000", "--channels", "1"});
    ASSERT_EQ(at96.status, 0) << at96.err;
    EXPECT_NE(at96.out.find("latency at 96000 Hz, 1 channel(s): "), std::string::npos) << at96.out;
    // More channels than the component takes is an error, not a latency for some other
    // configuration.
    EXPECT_EQ(Host({"info", "Dynamics", "--channels", "40"}).status, 1);
}

TEST_F(KwcHostStreaming, TailKeepsAnEchoRingingAfterTheInput) {
    const auto tone = ToneAfter(0, kRate / 4, 0.5f);
    const std::string in = Write("in.wav", Stereo(tone, tone));
    ASSERT_EQ(Host({"process", "Echo", in, folder_.Path("cut.wav")}).status, 0);
    ASSERT_EQ(Host({"process", "Echo", in, folder_.Path("tail.wav"), "--tail", "2"}).status, 0);
    const auto cut = Read("cut.wav"), tail = Read("tail.wav");
    EXPECT_EQ(cut.FrameCount(), static_cast<std::int64_t>(tone.size()));
    // A quarter of a second is 12000 frames, and two seconds of tail add 96000.
    ASSERT_EQ(tail.FrameCount(), static_cast<std::int64_t>(tone.size()) + 2 * kRate);
    // Measures only the frames after the input has ended, where a tail of plain silence would give
    // 0.
    EXPECT_GT(Rms(tail.channels[0], tone.size(), tail.channels[0].size()), 1e-3) << "the echoes after the input";
}

TEST_F(KwcHostStreaming, IntegerOutputClipsAndCountsWhatIsBeyondFullScale) {
    // Three samples clip: 1.5 and -2.0 on the left and 1.0 on the right. 16 bits reach only
    // 32767/32768 upwards but exactly -1.0 downwards, so -1.0 is not counted.
    const std::string in = Write("in.wav", Stereo({1.5f, 0.5f, -2.0f, 0.0f}, {0.25f, 1.0f, -1.0f, 0.999f}));
    const Result r = Host({"process", "Amplify", in, folder_.Path("out.wav"), "--bits", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("16-bit WAV, 3 samples clipped"), std::string::npos) << r.out;
    const auto out = Read("out.wav");
    EXPECT_FLOAT_EQ(out.channels[0][0], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out.channels[0][2], -1.0f);
    EXPECT_FLOAT_EQ(out.channels[0][1], 0.5f);
    ASSERT_EQ(Host({"process", "Amplify", in, folder_.Path("out24.flac"), "--bits", "24"}).status, 0);
    // A 24-bit step is about 0.00000012, well within this tolerance; a 16-bit step of about
    // 0.00003 is not, so a file with fewer bits than asked for would be likely to fail.
    EXPECT_NEAR(Read("out24.flac").channels[1][3], 0.999f, 1e-6);
    // --quiet says nothing when all is well.
    const Result quiet = Host({"process", "Amplify", in, folder_.Path("q.wav"), "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    // Joining the two texts checks in one go that neither stream got any.
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// A loud side chain makes Dynamics compress a quiet main signal it would
// otherwise leave alone; a component without a side chain refuses one.
TEST_F(KwcHostStreaming, SideChainDrivesTheCompressor) {
    // The main signal peaks at about -26 dB and the key at about -1 dB, so they lie on different
    // sides of what the preset compresses.
    const auto quiet = ToneAfter(0, kRate, 0.05f);
    const auto loud = ToneAfter(0, kRate, 0.9f);
    const std::string main = Write("main.wav", Stereo(quiet, quiet));
    const std::string key = Write("key.wav", Stereo(loud, loud));
    const std::vector<std::string> compress = {"--preset", "Classic Soft Knee"};
    // Both renders share the same input and preset, so the side chain is the only difference
    // between them.
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"process", "Dynamics", main, folder_.Path(out)};
        args.insert(args.end(), compress.begin(), compress.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return Host(args);
    };
    ASSERT_EQ(render("plain.wav", {}).status, 0);
    const Result keyed = render("keyed.wav", {"--side-chain", key});
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    // Only the second half second is measured, when the compressor has had time to settle.
    const double plain = Rms(Read("plain.wav").channels[0], kRate / 2, kRate);
    const double ducked = Rms(Read("keyed.wav").channels[0], kRate / 2, kRate);
    // A factor of 0.7 is about 3 dB of gain reduction, too much to come from rounding.
    EXPECT_LT(ducked, 0.7 * plain) << "plain " << plain << ", keyed " << ducked;

    const Result refused = Host({"process", "Amplify", main, folder_.Path("a.wav"), "--side-chain", key});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("has no side-chain input"), std::string::npos) << refused.err;
}

// In a pipeline: standard output carries WAV when the length is known.
TEST_F(KwcHostStreaming, StandardOutputCarriesAWavThatReadsBack) {
    if (!kwctest::HostExecutableBuilt()) GTEST_SKIP() << "built without the kwc-host executable";
    // Redirecting the standard streams to files takes a process of its own, so this test needs the
    // executable.
    kwctest::HostRunOptions toFile;
    toFile.standardOutput = folder_.Path("piped.wav");
    const auto generated = kwctest::RunHostProcess({"generate", "Tones", "-", "--seconds", "1.5"}, toFile);
    ASSERT_EQ(generated.status, 0) << generated.err;
    // Standard output carries the audio itself, so the report has to go to standard error or it
    // would end up inside the WAV.
    EXPECT_NE(generated.err.find("wrote standard output"), std::string::npos) << generated.err;
    // No rate is given, so the 1.5 seconds are at the default of 48000: 72000 frames.
    EXPECT_EQ(Read("piped.wav").FrameCount(), 72000);

    kwctest::HostRunOptions chain;
    // The file written by the first process feeds the second, as a pipe between the two would.
    chain.standardInput = folder_.Path("piped.wav");
    chain.standardOutput = folder_.Path("chained.wav");
    const auto processed = kwctest::RunHostProcess({"process", "Amplify", "-", "-", "--preset", "+6dB Boost"}, chain);
    ASSERT_EQ(processed.status, 0) << processed.err;
    const auto in = Read("piped.wav"), out = Read("chained.wav");
    ASSERT_EQ(out.FrameCount(), 72000);
    // The ratio cancels the tone's own level and leaves the gain: 6 dB is a factor of about 1.995.
    // The first 1000 frames are left out on both sides.
    EXPECT_NEAR(Rms(out.channels[0], 1000, 72000) / Rms(in.channels[0], 1000, 72000), std::pow(10.0, 6.0 / 20), 0.02);
}

} // namespace
