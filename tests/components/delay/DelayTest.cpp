// Delay, measured on its output: the latency it reports and shows, where the
// delayed copy of each side lands (also ahead of the undelayed signal), its
// inversion and mix, the parameter tables and presets, and setting changes
// that fade without a step.
#include "components/delay/Delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "framework/ComponentIDs.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::Delay;
using DelayPtr = boost::intrusive_ptr<Delay>;

using enum Delay::Parameter;

using kwctest::Real;
using kwctest::SetReal;

// One side's settings in real units. The mix is the copy's share and the undelayed signal gets the
// rest: 30 % inverted gives 0.7 of the input and -0.3 of the copy.
struct Side {
    float delayMs;
    float mixPercent;
    bool invert;
};

// Delay and mix go through SetReal in milliseconds and percent, while the switches take normalized
// 0 or 1 directly.
void Apply(Delay& delay, const Side& left, const Side& right) {
    SetReal(delay, kDelayLeft, left.delayMs);
    SetReal(delay, kMixLeft, left.mixPercent);
    delay.SetParameterAutomated(kInvertLeft, left.invert ? 1.0f : 0.0f);
    SetReal(delay, kDelayRight, right.delayMs);
    SetReal(delay, kMixRight, right.mixPercent);
    delay.SetParameterAutomated(kInvertRight, right.invert ? 1.0f : 0.0f);
}

// Sets the rate and the channel layout but leaves Resume to the caller, so a test can apply
// settings or read the latency before processing starts.
DelayPtr Prepared(float rate, int channels) {
    DelayPtr delay(new Delay);
    delay->SetSampleRate(rate);
    kwctest::Configure(*delay, channels);
    return delay;
}

// The output keeps the input's length with the latency still in front. A test must therefore feed
// at least latency more frames than the moment it wants to hear, and add the latency to each index
// it checks.
kwctest::Channels Play(Delay& delay, const kwctest::Channels& in, int block = 512) {
    return kwctest::ProcessBlocks(delay, in, block);
}

// Frames between the undelayed output and the copy for a delay in ms.
long CopyOffset(float ms, float rate) { return std::lround(ms / 1000.0 * rate); }

TEST(Delay, ReportsTheLatencyItsOutputShows) {
    // Half of a line of rate + 200 samples, known before the first block.
    struct Case {
        float rate;
        int latency;
    };
    // At 48 kHz the line has 48200 samples and half of it is 24100; at rate 0 only the extra 200
    // remain, which gives 100. The half equals 500 ms plus 100 frames, so a copy 500 ms ahead of
    // the undelayed signal still finds its input.
    for (const Case& c : {Case{48000.0f, 24100}, Case{44100.0f, 22150}, Case{8000.0f, 4100}, Case{0.0f, 100}}) {
        DelayPtr delay = Prepared(c.rate, 2);
        EXPECT_EQ(delay->GetInitialDelay(), c.latency) << c.rate;
    }
    // At mix 0 % the output is the input, that much later, on every channel
    // and whatever the block size.
    for (int block : {1, 333, 4096}) {
        DelayPtr delay = Prepared(48000.0f, 2);
        // Delay and inversion are set although the mix is 0 %, so any trace of the copy would
        // break the exact comparison below.
        Apply(*delay, {-250.0f, 0.0f, false}, {400.0f, 0.0f, true});
        delay->Resume();
        const std::size_t latency = static_cast<std::size_t>(delay->GetInitialDelay());
        // 60000 frames are more than the line's 48200 samples, so the comparison runs on after its
        // first contents have been replaced.
        const kwctest::Channels in{kwctest::WhiteNoise(60000, 0.5f, 3), kwctest::WhiteNoise(60000, 0.5f, 4)};
        const kwctest::Channels out = Play(*delay, in, block);
        for (int ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < latency; ++i) ASSERT_EQ(out[ch][i], 0.0f) << "block " << block;
            for (std::size_t i = latency; i < in[ch].size(); ++i)
                ASSERT_EQ(out[ch][i], in[ch][i - latency]) << "block " << block << ", channel " << ch << ", " << i;
        }
    }
    // A new rate shows in the latency before the block that lays it out.
    DelayPtr delay = Prepared(44100.0f, 2);
    delay->Resume();
    delay->SetSampleRate(96000.0f);
    // No block has been processed since the rate changed, and the latency is already (96000 + 200)
    // / 2 = 48100.
    EXPECT_EQ(delay->GetInitialDelay(), 48100);
}

TEST(Delay, TheCopyLandsTheOffsetAwayFromTheDryPath) {
    constexpr float kRate = 48000.0f;
    const float offsets[] = {-500.0f, -250.0f, 0.0f, 250.0f, 500.0f};
    for (float left : offsets) {
        for (bool invert : {false, true}) {
            // The right side takes the mirrored offset, so both sides move.
            const float right = -left;
            DelayPtr delay = Prepared(kRate, 2);
            // The two sides differ in both offset and inversion, so settings applied to the wrong
            // side would show.
            Apply(*delay, {left, 50.0f, invert}, {right, 50.0f, !invert});
            delay->Resume();
            const long latency = delay->GetInitialDelay();
            // The undelayed impulse comes out at 30000 + 24100 = 54100. The earliest copy lies
            // 24000 frames before it, at 30100, and the latest 24000 after it, at 78100, which the
            // 25000 frames at the end still cover.
            const std::size_t at = 30000, frames = at + static_cast<std::size_t>(latency) + 25000;
            const kwctest::Channels out = Play(*delay, kwctest::Replicate(kwctest::Impulse(frames, at), 2));
            const float sideOffsets[2] = {left, right};
            const bool inverted[2] = {invert, !invert};
            for (int ch = 0; ch < 2; ++ch) {
                const std::string what = "offset " + std::to_string(sideOffsets[ch]) + " ms, channel " + std::to_string(ch);
                const long dry = static_cast<long>(at) + latency;
                const long copy = dry + CopyOffset(sideOffsets[ch], kRate);
                if (sideOffsets[ch] == 0.0f) {
                    // Dry and copy coincide: they add, or cancel when inverted.
                    EXPECT_NEAR(out[ch][dry], inverted[ch] ? 0.0f : 1.0f, 1e-6f) << what;
                    // The checks below expect two separate impulses; coinciding ones have an
                    // energy of 1 or 0, not 0.5, so this side is finished here.
                    continue;
                }
                EXPECT_NEAR(out[ch][dry], 0.5f, 1e-6f) << what;
                // Within one frame of the offset, inverted when asked.
                float found = 0.0f;
                // Summing three neighbouring frames accepts a copy that lands one frame off the
                // rounded offset.
                for (long f = copy - 1; f <= copy + 1; ++f) found += out[ch][static_cast<std::size_t>(f)];
                EXPECT_NEAR(found, inverted[ch] ? -0.5f : 0.5f, 1e-6f) << what;
                // Two single impulses of 0.5 give 0.25 + 0.25 = 0.5. A copy spread over several
                // frames could pass the sum above but would have less energy, and any extra sound
                // would add to it.
                double energy = 0.0;
                for (float s : out[ch]) energy += s * s;
                EXPECT_NEAR(energy, 0.5, 1e-6) << what << ": nothing else is heard";
            }
        }
    }
}

TEST(Delay, MixAndInversionWeighTheTwoSamples) {
    // At 44.1 kHz the copies of -500 and +500 ms trail the input by 101 and
    // 44200 frames.
    DelayPtr delay = Prepared(44100.0f, 2);
    // The latency is 22150 frames and 500 ms are 22050. The late copy trails by 22150 + 22050 =
    // 44200, while the early one trails by 101, a frame more than the plain difference of 100. At
    // 100 % the undelayed signal is silent, so the peak is the copy itself.
    Apply(*delay, {-500.0f, 100.0f, false}, {500.0f, 100.0f, true});
    delay->Resume();
    const kwctest::Channels out = Play(*delay, kwctest::Replicate(kwctest::Impulse(50000, 100), 2));
    EXPECT_EQ(kwctest::PeakIndex(out[0]), 100u + 101u);
    EXPECT_FLOAT_EQ(out[0][201], 1.0f);
    EXPECT_EQ(kwctest::PeakIndex(out[1]), 100u + 44200u);
    EXPECT_FLOAT_EQ(out[1][44300], -1.0f);

    // Mix 100 %, inverted, no delay: the negated input after the latency.
    DelayPtr negate = Prepared(48000.0f, 1);
    // A single channel follows the left settings. At 100 % only the copy is heard, and at offset 0
    // it sits where the undelayed signal would be.
    Apply(*negate, {0.0f, 100.0f, true}, {0.0f, 0.0f, false});
    negate->Resume();
    const std::vector<float> noise = kwctest::WhiteNoise(30000, 0.5f, 9);
    const kwctest::Channels negated = Play(*negate, {noise}, 1000);
    for (std::size_t i = 24100; i < noise.size(); ++i) ASSERT_EQ(negated[0][i], -noise[i - 24100]) << i;
}

TEST(Delay, ChannelCountsOtherThanTwoHearTheLeftSettings) {
    constexpr float kRate = 8000.0f;
    for (int channels : {1, 6}) {
        DelayPtr delay = Prepared(kRate, channels);
        ASSERT_EQ(delay->GetNumberOfInputChannels(), channels);
        // The right side gets clearly different settings, which would give 0.1 and 0.9 at another
        // place if a channel used them. With the left ones, 100 ms at 8 kHz puts the copy 800
        // frames after the undelayed impulse.
        Apply(*delay, {100.0f, 30.0f, true}, {-400.0f, 90.0f, false});
        delay->Resume();
        const long latency = delay->GetInitialDelay();
        const kwctest::Channels out = Play(*delay, kwctest::Replicate(kwctest::Impulse(12000, 10), channels));
        for (int ch = 0; ch < channels; ++ch) {
            EXPECT_NEAR(out[ch][static_cast<std::size_t>(10 + latency)], 0.7f, 1e-6f) << channels << "/" << ch;
            EXPECT_NEAR(out[ch][static_cast<std::size_t>(10 + latency + 800)], -0.3f, 1e-6f) << channels << "/" << ch;
        }
    }
}

TEST(Delay, SettingChangesFadeWithoutAStep) {
    constexpr float kRate = 48000.0f;
    constexpr double kHz = 200.0;
    struct Change {
        int index;
        float value;
    };
    const Change changes[] = {{kDelayLeft, -480.0f}, {kDelayLeft, 7.0f}, {kMixLeft, 100.0f},
                              {kMixLeft, 0.0f},      {kInvertLeft, 1.0f}};
    for (const Change& change : changes) {
        DelayPtr delay = Prepared(kRate, 1);
        // 123 ms is no whole number of periods: dry and copy differ.
        Apply(*delay, {123.0f, 60.0f, false}, {0.0f, 0.0f, false});
        delay->Resume();
        const std::size_t latency = static_cast<std::size_t>(delay->GetInitialDelay());
        const std::size_t frames = latency + static_cast<std::size_t>(kRate);
        // The change reaches the output on a crest of the sine, where a step
        // would be largest.
        const std::size_t split = latency + frames / 4 + static_cast<std::size_t>(kRate / kHz / 4);
        const std::vector<float> in = kwctest::Sine(kHz, kRate, frames, 0.2f);
        // Ending the first run at split puts the change between two blocks, so it takes effect
        // from exactly that frame. Both runs use the same filter, whose line carries over.
        kwctest::Channels out = Play(*delay, {std::vector<float>(in.begin(), in.begin() + split)}, 480);
        SetReal(*delay, change.index, change.value);
        const kwctest::Channels rest = Play(*delay, {std::vector<float>(in.begin() + split, in.end())}, 480);
        out[0].insert(out[0].end(), rest[0].begin(), rest[0].end());
        // A 200 Hz signal of peak P steps by at most P * 2 pi f / rate from
        // one sample to the next.
        const double sineStep = 0.2 * 2.0 * std::numbers::pi * kHz / kRate;
        const std::string what = "parameter " + std::to_string(change.index) + " to " + std::to_string(change.value);
        // The bound is about 0.0052 per frame. Old and new output differ by at most 0.4, and
        // spread evenly over 4800 frames that adds less than 0.0001 per frame, which the 5 %
        // margin covers; an immediate switch could exceed it.
        EXPECT_LT(kwctest::LargestStep(out[0], split - 2000, split + 10000), 1.05 * sineStep) << what;
        // After sample rate / 10 frames the new setting is heard alone.
        DelayPtr settled = Prepared(kRate, 1);
        // The reference has the new setting from the start and plays the same whole input, so both
        // outputs must agree once the fade is over.
        Apply(*settled, {123.0f, 60.0f, false}, {0.0f, 0.0f, false});
        SetReal(*settled, change.index, change.value);
        settled->Resume();
        const kwctest::Channels target = Play(*settled, {in}, 480);
        const std::size_t fadeEnd = split + static_cast<std::size_t>(kRate / 10);
        for (std::size_t i = fadeEnd; i < frames; ++i) ASSERT_NEAR(out[0][i], target[0][i], 1e-6f) << what << ", " << i;
        // Halfway through the fade the output must still differ from the reference, which rules
        // out a change that takes effect at once.
        EXPECT_GT(std::fabs(out[0][fadeEnd - 2400] - target[0][fadeEnd - 2400]), 1e-4f) << what << ": no fade";
    }
}

TEST(Delay, AChangeDuringAFadeWaitsForItsEnd) {
    constexpr float kRate = 10000.0f;
    DelayPtr delay = Prepared(kRate, 1);
    // The rate of 10000 makes the fade 1000 frames long, so frame numbers below read directly as
    // parts of it.
    Apply(*delay, {0.0f, 0.0f, false}, {0.0f, 0.0f, false});
    delay->Resume();
    const std::vector<float> ones(8000, 1.0f);
    // Mix 0 % to 100 % inverted: the output glides from +1 to -1 over the
    // 1000-frame fade; a second change halfway waits, then glides back.
    Play(*delay, {std::vector<float>(ones.begin(), ones.begin() + 6000)}, 100);
    SetReal(*delay, kMixLeft, 100.0f);
    delay->SetParameterAutomated(kInvertLeft, 1.0f);
    kwctest::Channels first = Play(*delay, {std::vector<float>(500, 1.0f)}, 100);
    // Only 500 of the first fade's 1000 frames have played. If this change cut in at once, the
    // output would turn back at 0 and never reach -1 at frame 999; waiting puts the second fade at
    // frames 1000 to 2000, with 0 again at 1500.
    SetReal(*delay, kMixLeft, 0.0f);
    const kwctest::Channels rest = Play(*delay, {std::vector<float>(2000, 1.0f)}, 100);
    first[0].insert(first[0].end(), rest[0].begin(), rest[0].end());
    EXPECT_NEAR(first[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(first[0][500], 0.0f, 2e-3f);
    EXPECT_NEAR(first[0][999], -1.0f, 2e-3f);
    EXPECT_NEAR(first[0][1500], 0.0f, 2e-3f);
    EXPECT_NEAR(first[0][2499], 1.0f, 1e-6f);
}

TEST(Delay, ParameterTablesFollowTheChannelCount) {
    DelayPtr delay(new Delay);
    ASSERT_EQ(delay->GetParameterCount(), 8);
    auto name = [&](int index) { return zorcore::ToUTF8(delay->GetParameterInfo(index)->GetName()); };
    EXPECT_EQ(name(kDelayLeft), "Left Channel Delay Time");
    EXPECT_EQ(name(kInvertRight), "Invert Right Channel");
    EXPECT_EQ(zorcore::ToUTF8(delay->GetParameterInfo(kMixLeft)->GetUnitLabel()), "%");
    EXPECT_EQ(zorcore::ToUTF8(delay->GetParameterString(kDelayLeft)), "120.00");
    EXPECT_FALSE(delay->GetParameterInfo(kTimeUnit)->IsExposed());
    // Channel counts are normalized by 32, so stereo is 2 / 32. A delay spans -500 to 500 ms, so
    // the right default of 180 ms is (180 + 500) / 1000 = 0.68.
    EXPECT_FLOAT_EQ(delay->GetParameter(kChannelCount), 0.0625f);
    EXPECT_FLOAT_EQ(delay->GetParameter(kDelayRight), 0.68f);

    ASSERT_TRUE(kwctest::Configure(*delay, 1));
    EXPECT_EQ(name(kDelayLeft), "Delay Time");
    EXPECT_EQ(name(kInvertLeft), "Invert All Channels");
    EXPECT_EQ(name(kMixLeft), "Mix");
    EXPECT_FALSE(delay->GetParameterInfo(kDelayRight)->IsExposed());
    EXPECT_FALSE(delay->GetParameterInfo(kMixRight)->IsExposed());
    // An on/off switch that cannot be automated stays visible.
    EXPECT_FALSE(delay->GetParameterInfo(kInvertRight)->CanBeAutomated());
    EXPECT_TRUE(delay->GetParameterInfo(kInvertRight)->IsExposed());
    EXPECT_FLOAT_EQ(delay->GetParameter(kChannelCount), 1.0f / 32.0f);
    // The new table changes names and visibility but not the setting, which stays at the default
    // of 120 ms.
    EXPECT_NEAR(Real(*delay, kDelayLeft), 120.0f, 1e-3f);
    // Back in stereo the table of the other counts stands.
    ASSERT_TRUE(kwctest::Configure(*delay, 2));
    EXPECT_EQ(name(kDelayLeft), "Delay Time");

    // Index 8 is one past the last parameter. Such an index yields 0, no info or an empty string,
    // so a caller can tell it by the missing info.
    EXPECT_EQ(delay->GetParameter(8), 0.0f);
    EXPECT_FALSE(delay->GetParameterInfo(8));
    EXPECT_TRUE(delay->GetParameterString(-1).empty());
}

TEST(Delay, PresetsSetEveryParameter) {
    DelayPtr delay(new Delay);
    ASSERT_EQ(delay->GetNumFactoryPresets(), 14);
    EXPECT_EQ(zorcore::ToUTF8(delay->GetFactoryPresetName(0)), "(Default)");
    EXPECT_EQ(zorcore::ToUTF8(delay->GetFactoryPresetName(3)), "Dueling Drunk Drummers");
    EXPECT_TRUE(delay->GetFactoryPresetName(14).empty());
    // Loading the last preset first moves the delays away from their defaults, so the return to
    // preset 0 below has something to restore.
    delay->SetFactoryPreset(13); // Wide Max Delay
    EXPECT_NEAR(Real(*delay, kDelayLeft), -500.0f, 1e-3f);
    EXPECT_EQ(delay->GetParameter(kInvertLeft), 1.0f);
    EXPECT_NEAR(Real(*delay, kDelayRight), 500.0f, 1e-3f);
    EXPECT_NEAR(Real(*delay, kMixRight), 50.0f, 1e-3f);
    delay->SetFactoryPreset(0);
    const float defaults[] = {120.0f, 0.0f, 75.0f, 180.0f, 0.0f, 65.0f};
    // The index runs over the first six parameters in the order delay, inversion, mix, first for
    // the left side and then for the right; the table above depends on that order.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(Real(*delay, i), defaults[i], 1e-3f) << i;
    // Presets run from 0 to 13, so neither of these calls may change a setting.
    delay->SetFactoryPreset(14);
    delay->SetFactoryPreset(-1);
    EXPECT_NEAR(Real(*delay, kDelayLeft), 120.0f, 1e-3f);
}

TEST(Delay, BadValuesAndInputAreContained) {
    constexpr float kRate = 8000.0f;
    DelayPtr delay = Prepared(kRate, 2);
    // Normalized values beyond 0..1 are held at the ends of the range.
    delay->SetParameterAutomated(kDelayLeft, 1.7f);
    delay->SetParameterAutomated(kDelayRight, -3.0f);
    // Unlike a value beyond the range, not-a-number has no nearest end to be held at, so the mix
    // keeps its default of 75 %.
    delay->SetParameterAutomated(kMixLeft, std::nanf(""));
    delay->SetParameterAutomated(kMixRight, 9.0f);
    EXPECT_NEAR(Real(*delay, kDelayLeft), 500.0f, 1e-3f);
    EXPECT_NEAR(Real(*delay, kDelayRight), -500.0f, 1e-3f);
    EXPECT_NEAR(Real(*delay, kMixLeft), 75.0f, 1e-3f);
    EXPECT_NEAR(Real(*delay, kMixRight), 100.0f, 1e-3f);
    delay->Resume();
    const long latency = delay->GetInitialDelay();
    const kwctest::Channels out = Play(*delay, kwctest::Replicate(kwctest::Impulse(10000, 0), 2));
    // 500 ms at 8 kHz are 4000 frames. The left copy comes that long after the latency at the
    // default mix of 0.75; the right one comes 101 frames after the input at full level.
    EXPECT_NEAR(out[0][static_cast<std::size_t>(latency + 4000)], 0.75f, 1e-6f);
    EXPECT_NEAR(out[1][static_cast<std::size_t>(latency - 3999)], 1.0f, 1e-6f);

    for (float rate : {-5.0f, std::nanf(""), 1e9f}) {
        delay->SetSampleRate(rate);
        // A negative, not-a-number or far too large rate is refused, and the rate set before stays
        // in force.
        EXPECT_EQ(delay->GetSampleRate(), kRate);
    }

    // A NaN or infinite sample is silence: nothing of it comes out, before or
    // after a Resume.
    std::vector<float> poisoned = kwctest::WhiteNoise(20000, 0.5f, 5);
    poisoned[100] = std::nanf("");
    poisoned[200] = INFINITY;
    poisoned[300] = -INFINITY;
    EXPECT_TRUE(kwctest::AllFinite(Play(*delay, kwctest::Replicate(poisoned, 2))));
    delay->Suspend();
    delay->Resume();
    const std::vector<float> clean = kwctest::WhiteNoise(20000, 0.5f, 6);
    const kwctest::Channels after = Play(*delay, kwctest::Replicate(clean, 2));
    ASSERT_TRUE(kwctest::AllFinite(after));
    // The right side is still at -500 ms and 100 %, so its output is the input 101 frames earlier:
    // frame 4110 must repeat input frame 4009.
    EXPECT_NEAR(after[1][static_cast<std::size_t>(latency + 10)], clean[static_cast<std::size_t>(latency + 10 - 101)],
                1e-6f);
}

TEST(Delay, SettingsCanChangeWhileAudioRuns) {
    DelayPtr delay = Prepared(48000.0f, 2);
    delay->Resume();
    // The settings change with no ordering against the blocks, so the exact output cannot be
    // predicted. The audio loop can only require that every sample stays finite while delay, mix
    // and inversion move together.
    std::thread control([&] {
        for (int round = 0; round < 2000; ++round) {
            SetReal(*delay, kDelayLeft, static_cast<float>(round % 1000 - 500));
            delay->SetParameterAutomated(kMixRight, (round % 7) / 7.0f);
            delay->SetParameterAutomated(kInvertLeft, static_cast<float>(round % 2));
        }
    });
    const kwctest::Channels in = kwctest::Replicate(kwctest::WhiteNoise(512, 0.5f), 2);
    for (int block = 0; block < 400; ++block) ASSERT_TRUE(kwctest::AllFinite(Play(*delay, in, 128)));
    control.join();
}

TEST(Delay, IsRegisteredUnderItsIdentifier) {
    // Created through the identifier rather than with new, so the test fails if the component is
    // not registered under it.
    kwc::AudioFilterPtr delay = kwctest::Create(kwc::components::kDelayComponentID);
    ASSERT_TRUE(delay);
    EXPECT_EQ(zorcore::ToUTF8(delay->GetDisplayName()), "Delay");
    EXPECT_EQ(zorcore::ToUTF8(kwc::components::kDelayComponentID), "5e85f068-b39d-4c63-9912-2030f6f0041e");
}

} // namespace
