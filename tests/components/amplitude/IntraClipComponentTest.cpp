// The Speech Volume Leveler as the host drives it: speech-like passages 20 dB
// apart come out close together; parameters wait for a block, the kernel is
// configured at Resume, the meter is asked of the kernel once per block, and
// settings lists of 8 or 9 values load.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "components/amplitude/IntraClipComponent.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "support/Speech.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::IntraClipComponent;
using kwctest::Channels;
using Kernel = dsp::intraclip::IntraClip;

// Drives the component through its host calls and compares the audio that comes out, the
// normalized values the component reports and the real values its kernel holds. A parameter change
// shows in the component at once but reaches the kernel with the next block, while rate and
// channel count are passed on by Resume, so the tests call it again after changing them. Level
// checks shift their measuring windows by the reported initial delay, so that output is compared
// with the input it came from.
constexpr float kRate = 48000.0f;
// The normalized values a new component reports, by parameter index. Refused presets and settings
// lists are checked against them too.
constexpr float kRow0[9] = {0.8f, 1, 0, 0.375f, 0, 0.6f, 0, 0, 0.3f};

// The rate has to be set before Resume, which hands it to the kernel. A caller that changes the
// channel count afterwards has to call Resume again.
boost::intrusive_ptr<IntraClipComponent> Prepared(float rate = kRate) {
    boost::intrusive_ptr<IntraClipComponent> c(new IntraClipComponent);
    c->SetSampleRate(rate);
    c->SetBlockSize(1024);
    c->Resume();
    return c;
}

// Something like speech: coloured noise in syllables of about 4 per second,
// with a breath of silence every 1.5 s; `bodyDb` is the level of the
// syllables' bodies.
std::vector<float> Speech(double seconds, double bodyDb, std::uint32_t seed) {
    // Frames are counted at kRate, so the syllable and breath times hold only for a component
    // running at that rate.
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> s = kwctest::WhiteNoise(frames, 1.0f, seed);
    float a = 0, b = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Two low-pass stages in series, each closing 30 % of the gap to its input per sample: a
        // first input of 1 gives a = 0.3 and b = 0.09. They keep running through the breaths, so
        // the noise does not start from zero after one.
        a += 0.3f * (s[i] - a);
        b += 0.3f * (a - b);
        const double t = i / double(kRate);
        // The negative half of the sine is cut to 0, so each 250 ms period is half sound, half
        // silence. The square root below makes the power, not the amplitude, follow this curve.
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4.0 * t));
        const bool breath = std::fmod(t, 1.5) > 1.2;
        s[i] = breath ? 0.0f : static_cast<float>(b * std::sqrt(syllable));
    }
    const double rms = kwctest::Rms(s);
    const auto gain = static_cast<float>(std::pow(10.0, bodyDb / 20.0) / (rms * std::sqrt(1.2 / 1.5)));
    for (float& x : s) x *= gain;
    return s;
}

// Times are converted at kRate and cut to whole samples. The window has to lie inside v; nothing
// here checks it.
double LevelDb(const std::vector<float>& v, double fromSeconds, double seconds) {
    return kwctest::ToDecibels(kwctest::Rms(v.data() + static_cast<std::size_t>(fromSeconds * kRate),
                                            static_cast<std::size_t>(seconds * kRate)));
}

TEST(IntraClipComponent, SpeechPassages20dBApartComeOutWithin3dB) {
    // Quiet, loud, quiet again: both directions of change.
    const double levels[] = {-30, -10, -30};
    std::vector<float> in;
    for (int i = 0; i < 3; ++i) {
        // A different seed per passage, so the three differ in their noise as well as in level.
        const auto part = Speech(6.0, levels[i], 11 + i);
        in.insert(in.end(), part.begin(), part.end());
    }
    // Every preset levels fully; the amount (80 % for Medium) only sets the pace.
    struct Case {
        int preset;
        double apartDb;
    };
    for (const Case k : {Case{0, 0.0}, Case{3, 0.0}, Case{1, 0.0}}) {
        const int preset = k.preset;
        auto c = Prepared();
        c->SetFactoryPreset(preset);
        c->Resume();
        const Channels out = kwctest::ProcessBlocks(*c, {in, in}, 1024);
        ASSERT_TRUE(kwctest::AllFinite(out));
        // 2.5 s from the middle of each passage on (two breaths each), after the latency.
        const double lag = c->GetInitialDelay() / double(kRate);
        double measured[3], given[3];
        for (int i = 0; i < 3; ++i) {
            // Skipping 3 s of each passage gives the gain time to settle. The last window ends at
            // 17.5 s plus the delay, so a delay above 0.5 s would run past the 18 s of input.
            measured[i] = LevelDb(out[0], 6.0 * i + 3.0 + lag, 2.5);
            given[i] = LevelDb(in, 6.0 * i + 3.0, 2.5);
        }
        // Checks the stimulus: close output levels prove nothing unless the input passages really
        // are 20 dB apart.
        ASSERT_NEAR(given[1] - given[0], 20.0, 0.5);
        EXPECT_NEAR(measured[1] - measured[0], k.apartDb, 1.5) << "preset " << preset;
        EXPECT_NEAR(measured[1] - measured[2], k.apartDb, 1.5) << "preset " << preset;
        EXPECT_EQ(out[0], out[1]);
    }
}

// About forty seconds of plain prose.
constexpr const char* kPassage =
    "A leveller is meant for the spoken word. Somebody records an interview in a busy room, and "
    "the guest sits close to the microphone while the host leans back in his chair. One of them "
    "booms and the other one can hardly be heard. The listener reaches for the volume again and "
    "again, and soon gives up. The leveller listens to the voice for a few seconds, works out how "
    "loud it really is, and turns it up or down until it meets the level that was asked for. It "
    "does this slowly enough that a single loud word does not push the rest of the sentence away, "
    "and it leaves the short pauses between words alone. When the next speaker starts, it follows "
    "again. The result is a programme that can be heard in a car, in a kitchen, or on a train, "
    "without anybody touching the controls at all.";

// Works on sample indices, with `to` excluded, because the synthesized speech brings its own rate
// and kRate does not apply.
double SectionRmsDb(const std::vector<float>& v, std::size_t from, std::size_t to) {
    return kwctest::ToDecibels(kwctest::Rms(v.data() + from, to - from));
}

TEST(IntraClipComponent, EveryPresetBringsEverySectionOfSpeechToItsTarget) {
    if (!kwctest::SpeechSynthesizerInstalled()) GTEST_SKIP() << "espeak-ng is not installed";
    const auto speech = kwctest::SynthesizeSpeech(kPassage);
    ASSERT_TRUE(speech) << "espeak-ng gave no speech";
    const double rate = speech->sampleRate;
    // Sections of 5 s, alternately at -30 and -10 dB RMS.
    const std::size_t section = static_cast<std::size_t>(5.0 * rate);
    // The division drops an incomplete last section, so the loops below meet whole ones only. Six
    // sections give three at each level.
    const std::size_t sections = speech->samples.size() / section;
    ASSERT_GE(sections, 6u);
    std::vector<float> in(speech->samples.begin(), speech->samples.begin() + sections * section);
    for (std::size_t s = 0; s < sections; ++s) {
        const double wanted = s % 2 == 0 ? -30.0 : -10.0;
        // The difference in dB becomes a factor: a section measured at -25 dB and wanted at -30 dB
        // is scaled by 10^(-5/20), about 0.56.
        const double gain = std::pow(10.0, (wanted - SectionRmsDb(in, s * section, (s + 1) * section)) / 20.0);
        for (std::size_t i = s * section; i < (s + 1) * section; ++i) in[i] = static_cast<float>(in[i] * gain);
    }
    dsp::intraclip::IntraClipParam tuning;
    dsp::intraclip::GetGlobalParam(tuning);
    for (int preset = 0; preset < 5; ++preset) {
        auto c = Prepared(static_cast<float>(rate));
        c->SetFactoryPreset(preset);
        c->Resume();
        const auto value = [&](int index) { return c->GetParameterInfo(index)->FromNormalized(c->GetParameter(index)); };
        const double target = value(0);
        // Settled once the level's windows are all of the new section and
        // the gain has had the time to rise by 20 dB at its pace.
        const double settle = tuning.NumRMSBuckets * tuning.RMSWindowTime / 1000.0 +
                              20.0 / (tuning.MaxGainDelta * value(1) / 100.0);
        // For example, 10 buckets of 50 ms take 0.5 s, and 20 dB at 80 % of a MaxGainDelta of 35
        // take about 0.71 s, 1.21 s together. Staying under 3 s leaves more than 2 s of each
        // section to measure.
        ASSERT_LT(settle, 3.0);
        const Channels out = kwctest::ProcessBlocks(*c, {in, in}, 1024);
        ASSERT_TRUE(kwctest::AllFinite(out));
        const std::size_t lag = static_cast<std::size_t>(c->GetInitialDelay());
        for (std::size_t s = 0; s < sections; ++s) {
            const std::size_t from = s * section + static_cast<std::size_t>(settle * rate) + lag;
            // The delay moves the end of the last section past the end of the output, so the
            // window is cut there.
            const std::size_t to = std::min((s + 1) * section + lag, out[0].size());
            // Measured against the target itself, so a preset that evens out the sections at the
            // wrong level fails.
            EXPECT_NEAR(SectionRmsDb(out[0], from, to), target, 2.0)
                << zorcore::ToUTF8(c->GetFactoryPresetName(preset)) << ", section " << s << " ("
                << (s % 2 == 0 ? -30 : -10) << " dB RMS in), from " << settle << " s on";
        }
    }
}

TEST(IntraClipComponent, TheDefaultPresetWaitsForTheFirstResume) {
    boost::intrusive_ptr<IntraClipComponent> c(new IntraClipComponent);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(c->GetParameter(i), kRow0[i]) << "parameter " << i;
    EXPECT_EQ(c->GetParameter(Kernel::kAmplificationMeter), 0.0f);
    c->SetSampleRate(kRate);
    c->Resume();
    // The kernel holds real units, hence the conversion. 0.8 here and 0.3 below repeat the first
    // and last entries of kRow0 and have to change with them.
    const float target = c->GetParameterInfo(Kernel::kTargetVolumeLevel)->FromNormalized(0.8f);
    EXPECT_FLOAT_EQ(c->GetEngine().GetParameter(Kernel::kTargetVolumeLevel), target);
    EXPECT_FLOAT_EQ(c->GetEngine().GetParameter(Kernel::kTargetDynamicRange),
                    c->GetParameterInfo(Kernel::kTargetDynamicRange)->FromNormalized(0.3f));
    EXPECT_TRUE(c->GetEngine().IsInitialized());
}

TEST(IntraClipComponent, ChangesWaitForTheNextBlock) {
    auto c = Prepared();
    const auto noise = kwctest::WhiteNoise(1024, 0.1f);
    // Two changes before one block: the kernel ends up at 50, so the later value wins.
    c->SetParameter(Kernel::kLevelingAmount, 0.25f);
    c->SetParameter(Kernel::kLevelingAmount, 0.5f);
    EXPECT_EQ(c->GetEngine().GetParameter(Kernel::kLevelingAmount), 100.0f) << "not before a block";
    EXPECT_EQ(c->GetParameter(Kernel::kLevelingAmount), 0.5f) << "the latest value, received or not";
    kwctest::ProcessBlocks(*c, {noise, noise}, 1024);
    EXPECT_EQ(c->GetEngine().GetParameter(Kernel::kLevelingAmount), 50.0f);
    // The rate reaches the kernel through Resume, not SetSampleRate.
    const int latency = c->GetInitialDelay();
    c->Suspend();
    c->SetSampleRate(96000.0f);
    // The reported delay still belongs to the old rate until Resume. It is a fixed time counted in
    // samples, so going from 48 to 96 kHz then doubles it.
    EXPECT_EQ(c->GetInitialDelay(), latency);
    c->Resume();
    EXPECT_EQ(c->GetInitialDelay(), 2 * latency);
}

TEST(IntraClipComponent, TheMeterIsAskedOncePerBlock) {
    auto c = Prepared();
    EXPECT_EQ(c->GetParameter(Kernel::kAmplificationMeter), 0.0f);
    // Quiet noise: the leveller boosts, and the meter shows it once a block has run.
    const auto quiet = kwctest::WhiteNoise(48000, 0.01f, 3);
    // One second passed as a single block, so the meter is read after exactly one update.
    kwctest::ProcessBlocks(*c, {quiet, quiet}, 48000);
    const float first = c->GetParameter(Kernel::kAmplificationMeter);
    EXPECT_GT(first, 0.5f);
    // With no block in between, a second read has to give the identical value.
    EXPECT_EQ(c->GetParameter(Kernel::kAmplificationMeter), first);
    EXPECT_NEAR(c->GetParameterInfo(Kernel::kAmplificationMeter)->FromNormalized(first),
                c->GetEngine().GetParameter(Kernel::kAmplificationMeter), 1e-4);
    // The meter is a result, not a setting, so the host may neither automate nor list it.
    EXPECT_FALSE(c->GetParameterInfo(Kernel::kAmplificationMeter)->CanBeAutomated());
    EXPECT_FALSE(c->GetParameterInfo(Kernel::kAmplificationMeter)->IsExposed());
}

TEST(IntraClipComponent, SettingsListsOfEightOrNineValues) {
    struct Case {
        std::size_t length;
        bool loads;
    };
    for (const Case k : {Case{8, true}, Case{9, true}, Case{10, false}, Case{7, false}, Case{0, false}}) {
        auto c = Prepared();
        kwc::PresetData preset;
        preset.SetVersion(c->GetCurrentPresetVersion());
        preset.SetPresetType(0);
        // 0.25 occurs nowhere in kRow0, so a loaded value can be told from one left alone. After a
        // list of eight, the ninth parameter still reads 0.3.
        preset.SetParamList(std::vector<float>(k.length, 0.25f));
        EXPECT_EQ(c->LoadSettings(preset), k.loads) << k.length;
        for (int i = 0; i < 9; ++i) {
            const bool changed = k.loads && static_cast<std::size_t>(i) < k.length;
            EXPECT_FLOAT_EQ(c->GetParameter(i), changed ? 0.25f : kRow0[i]) << k.length << ", parameter " << i;
        }
    }
}

TEST(IntraClipComponent, PresetsChannelsAndHostileCalls) {
    auto c = Prepared();
    EXPECT_EQ(c->GetNumFactoryPresets(), 5);
    EXPECT_EQ(c->GetFactoryPresetName(4), kwc::AsciiToUTF16String("Careful"));
    EXPECT_TRUE(c->GetFactoryPresetName(5).empty());
    EXPECT_TRUE(c->GetFactoryPresetName(-1).empty());
    // One past the last preset: the call is ignored and the default target stays. Preset 4 then
    // shows that a valid number does load, since its range of 0.6 differs from the default 0.3.
    c->SetFactoryPreset(5);
    EXPECT_FLOAT_EQ(c->GetParameter(Kernel::kTargetVolumeLevel), kRow0[0]);
    c->SetFactoryPreset(4);
    EXPECT_FLOAT_EQ(c->GetParameter(Kernel::kTargetDynamicRange), 0.6f);
    kwctest::ExpectBadParameterCallsChangeNothing(*c);

    // Six channels, all levelled alike once Resume has passed the count on.
    c->SetFactoryPreset(0);
    ASSERT_TRUE(kwctest::Configure(*c, 6));
    c->Resume();
    EXPECT_EQ(c->GetEngine().GetChannels(), 6);
    const auto speech = Speech(3.0, -40, 5);
    const Channels out = kwctest::ProcessBlocks(*c, kwctest::Replicate(speech, 6), 4096);
    for (int ch = 1; ch < 6; ++ch) EXPECT_EQ(out[ch], out[0]) << ch;
    const double lag = c->GetInitialDelay() / double(kRate);
    // Both windows last 1.5 s less the delay. With a delay of 0.1 s, output from 1.6 to 3.0 s is
    // compared with input from 1.5 to 2.9 s. The 10 dB rise rules out channels that match only
    // because they were passed through unlevelled.
    EXPECT_GT(LevelDb(out[0], 1.5 + lag, 1.5 - lag), LevelDb(speech, 1.5, 1.5 - lag) + 10.0);
}

} // namespace
