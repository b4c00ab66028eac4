// Pitch Shifter, measured on its output: every preset moves a tone by its
// ratio, ratio 1 keeps the level after the reported delay, values reach the
// kernel at once (also while settings load), the presets' change signal,
// the latency asked anew, and the descriptions built on the kernel's bounds.
#include "components/pitch/PitchShift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ComponentHarness.h"
#include "support/FrequencyMeter.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::PitchShift;
using ShifterPtr = boost::intrusive_ptr<PitchShift>;
using enum dsp::Stretch::Parameter;

constexpr float kRate = 48000.0f;

// Stops short of Resume, so that a test can choose its preset first: the window length is taken up
// at the start.
ShifterPtr Prepared(int channels) {
    ShifterPtr shifter(new PitchShift);
    shifter->SetSampleRate(kRate);
    kwctest::Configure(*shifter, channels);
    return shifter;
}

TEST(PitchShiftTest, EveryPresetMovesAToneByItsRatio) {
    // The middle entries map a normalized value n to 0.5 + 1.5 * n, which spans 0.5 to 2.0. They
    // come to about 0.9439 and 0.6085.
    const double ratios[] = {1.0, 2.0, 0.5 + 1.5 * 0.29593334, 0.5 + 1.5 * 0.07233333, 0.5};
    ShifterPtr probe(new PitchShift);
    ASSERT_EQ(probe->GetNumFactoryPresets(), 5);
    for (int preset = 0; preset < 5; ++preset) {
        // A fresh shifter for each preset keeps audio and settings of the one before out of the
        // measurement.
        ShifterPtr shifter = Prepared(2);
        shifter->SetFactoryPreset(preset);
        EXPECT_NEAR(kwctest::Real(*shifter, kTransposeRatio), ratios[preset], 1e-4) << "preset " << preset;
        shifter->Resume();
        const auto in = kwctest::Replicate(kwctest::Sine(440.0, kRate, 2 * static_cast<std::size_t>(kRate), 0.5f), 2);
        const auto out = kwctest::ProcessBlocks(*shifter, in, 1024);
        ASSERT_TRUE(kwctest::AllFinite(out));
        // Skips the reported delay and another quarter of a second, so the start-up does not blur
        // the frequency. The tolerance scales with the ratio: for preset 4 the tone must lie
        // within 1.1 Hz of 220 Hz.
        const std::size_t from = static_cast<std::size_t>(shifter->GetInitialDelay()) + 12000;
        for (const auto& channel : out)
            EXPECT_NEAR(kwctest::MeasureFrequency(channel, kRate, from) / 440.0, ratios[preset],
                        0.005 * ratios[preset])
                << "preset " << preset;
    }
}

TEST(PitchShiftTest, RatioOneKeepsTheLevelAfterTheReportedDelay) {
    ShifterPtr shifter = Prepared(1);
    shifter->SetFactoryPreset(0);
    shifter->Resume();
    const int delay = shifter->GetInitialDelay();
    const std::vector<float> tone = kwctest::Sine(1000.0, kRate, 2 * static_cast<std::size_t>(kRate), 0.25f);
    const auto out = kwctest::ProcessBlocks(*shifter, {tone}, 480);
    const std::size_t from = static_cast<std::size_t>(delay) + 12000;
    EXPECT_NEAR(kwctest::ToDecibels(kwctest::ToneAmplitude(out[0], 1000.0, kRate, from, 24000) / 0.25), 0.0, 0.5);
    // Compares the output with the input shifted by the reported delay. The tone's period is 48
    // frames and the correlation of equal tones falls with the cosine of their offset, so 0.99
    // leaves room for about one frame of error.
    EXPECT_GT(kwctest::Correlation(tone, out[0], 12000, 24000, delay), 0.99);
}

TEST(PitchShiftTest, ValuesReachTheKernelAtOnceAlsoWhileSettingsLoad) {
    ShifterPtr shifter = Prepared(2);
    // The component takes normalized values and the kernel holds its own units: 1.0 arrives as the
    // ratio 2.0. No Resume has run, so the value must be passed on by the call itself.
    shifter->SetParameter(kTransposeRatio, 1.0f);
    EXPECT_FLOAT_EQ(shifter->GetKernel().GetParameter(kTransposeRatio), 2.0f);
    shifter->SetParameter(kFrequency, 0.5f);
    EXPECT_FLOAT_EQ(shifter->GetKernel().GetParameter(kFrequency), 50.5f);
    // Reading back through the component returns the normalized 0.5, not the kernel's 50.5.
    EXPECT_FLOAT_EQ(shifter->GetParameter(kFrequency), 0.5f);
    // Out-of-range and unknown values.
    shifter->SetParameter(kOverlapping, 7.0f);
    EXPECT_FLOAT_EQ(shifter->GetKernel().GetParameter(kOverlapping), 1.0f);
    // Valid indices run from 0 to 4, so 5 is the first one past the end for parameters and presets
    // alike. The ratio set above must still show afterwards.
    shifter->SetParameter(5, 0.5f);
    EXPECT_FALSE(shifter->GetParameterInfo(5));
    EXPECT_TRUE(shifter->GetFactoryPresetName(5).empty());
    EXPECT_EQ(zorcore::ToUTF8(shifter->GetParameterString(kTransposeRatio)), "2.00");
}

TEST(PitchShiftTest, PresetEmitsTheChangeSignalOnceAndLoadParamsToo) {
    ShifterPtr shifter = Prepared(2);
    int signals = 0;
    shifter->GetChangedSignal().connect([&] { ++signals; });
    // A preset sets several values but must signal only once, so listeners do not refresh for each
    // value.
    shifter->SetFactoryPreset(1);
    EXPECT_EQ(signals, 1);
    EXPECT_FLOAT_EQ(shifter->GetKernel().GetParameter(kUseDefaultSetting), 1.0f);
    // There is no preset 9, so nothing changes and the count stays at 1.
    shifter->SetFactoryPreset(9);
    EXPECT_EQ(signals, 1);
}

TEST(PitchShiftTest, LatencyFollowsTheKernelOnEveryCall) {
    ShifterPtr shifter = Prepared(2);
    shifter->SetFactoryPreset(0);  // 4 Hz: a long window
    shifter->Resume();
    const int slow = shifter->GetInitialDelay();
    // The component must report what the kernel says now. A delay remembered from the first start
    // would pass here but fail after the second preset.
    EXPECT_EQ(slow, shifter->GetKernel().GetLatency(true));
    shifter->SetFactoryPreset(4);  // 100 Hz: a short window, taken at the next start
    shifter->Resume();
    EXPECT_LT(shifter->GetInitialDelay(), slow);
    EXPECT_EQ(shifter->GetInitialDelay(), shifter->GetKernel().GetLatency(true));
}

TEST(PitchShiftTest, DescriptionsUseTheKernelsBounds) {
    // Neither sample rate nor channels are set: the bounds and descriptions must be available from
    // construction on.
    ShifterPtr shifter(new PitchShift);
    ASSERT_EQ(shifter->GetParameterCount(), 5);
    for (int index = 0; index < 5; ++index) {
        float lo = 0, hi = 0;
        shifter->GetKernel().GetBounds(index, lo, hi);
        const auto info = shifter->GetParameterInfo(index);
        ASSERT_TRUE(info);
        // Checking both ends ties each description to the kernel's range, so a bound changed in
        // only one of the two places fails here. For the ratio, 0 and 1 should give 0.5 and 2.0.
        EXPECT_FLOAT_EQ(info->FromNormalized(0.0f), lo);
        EXPECT_FLOAT_EQ(info->FromNormalized(1.0f), hi);
    }
}

} // namespace
