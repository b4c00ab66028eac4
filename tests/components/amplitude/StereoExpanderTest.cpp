// Stereo Expander as the host drives it: presets that narrow, widen and pan
// as their names say, fixed stereo buses, one change signal per preset or
// loaded list, and the duration handed to the kernel on Resume.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "components/amplitude/StereoExpander.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::StereoExpander;
using enum StereoExpander::Parameter;
using kwctest::Channels;
using kwctest::Rms;
using kwctest::ToDecibels;

// Known signals go through the expander and the levels that come out are measured. At 0.2 s, 440
// Hz makes 88 whole cycles and 1250 Hz makes 250, so RMS values are exact and the two sines do not
// correlate. The level tests prepare a component, change it, call Resume again before the first
// block and compare the result with the input.
constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 9600;

// The component comes back resumed at 48 kHz with its parameters untouched: pan in the middle at
// 0.5 and width at a third of its range, which reads as 100.00.
boost::intrusive_ptr<StereoExpander> Prepared() {
    boost::intrusive_ptr<StereoExpander> e(new StereoExpander);
    e->SetSampleRate(static_cast<float>(kRate));
    e->Resume();
    return e;
}

Channels Stereo() { return {kwctest::Sine(440.0, kRate, kFrames, 0.5f), kwctest::Sine(1250.0, kRate, kFrames, 0.3f)}; }

// Half the difference of left and right, the part a width control scales; what both channels share
// cancels. For Stereo() its RMS is 0.5 * sqrt(0.125 + 0.045), about 0.206.
std::vector<float> Side(const Channels& s) {
    std::vector<float> side(s[0].size());
    for (std::size_t f = 0; f < side.size(); ++f) side[f] = 0.5f * (s[0][f] - s[1][f]);
    return side;
}

TEST(StereoExpander, PresetsSetTheWidthTheirNamesSay) {
    struct Case {
        int preset;
        double width; // side level relative to the input's
    };
    const Channels in = Stereo();
    // Levels are compared in decibels: width 0.5 must lower the side by 6.02 dB and width 3 raise
    // it by 9.54 dB.
    for (const Case c : {Case{0, 1.0}, Case{3, 0.75}, Case{4, 0.5}, Case{5, 2.0}, Case{6, 3.0}}) {
        auto e = Prepared();
        e->SetFactoryPreset(c.preset);
        e->Resume();
        const Channels out = kwctest::ProcessBlocks(*e, in, 1000);
        EXPECT_NEAR(ToDecibels(Rms(Side(out)) / Rms(Side(in))), ToDecibels(c.width), 0.01) << "preset " << c.preset;
    }
}

TEST(StereoExpander, WidthZeroGivesMono) {
    auto e = Prepared();
    e->SetParameter(kExpansion, 0.0f);
    e->Resume();
    const Channels out = kwctest::ProcessBlocks(*e, Stereo(), 1000);
    EXPECT_EQ(out[0], out[1]);
    // Two silent channels would be equal too, so the level is checked as well.
    EXPECT_GT(Rms(out[0]), 0.1);
}

TEST(StereoExpander, PanMovesTheCentreTowardsOneSide) {
    const auto mono = kwctest::Sine(440.0, kRate, kFrames, 0.5f);
    struct Case {
        float pan; // normalized
        bool leftLouder;
    };
    for (const Case c : {Case{0.0f, true}, Case{0.25f, true}, Case{0.75f, false}, Case{1.0f, false}}) {
        auto e = Prepared();
        e->SetParameter(kCenterPan, c.pan);
        e->Resume();
        const Channels out = kwctest::ProcessBlocks(*e, {mono, mono}, 1000);
        const double balance = ToDecibels(Rms(out[0]) / Rms(out[1]));
        if (c.leftLouder)
            EXPECT_GT(balance, 3.0) << "pan " << c.pan;
        else
            EXPECT_LT(balance, -3.0) << "pan " << c.pan;
        // Constant power: the centre keeps its energy wherever it sits.
        const double power = Rms(out[0]) * Rms(out[0]) + Rms(out[1]) * Rms(out[1]);
        // The input has 0.354 RMS in both channels, a summed power of 0.25. Panned fully left at
        // constant power, the left must reach 0.5 RMS and the right 0: sqrt(0.25 / 2) is 0.354
        // again, hence 0 dB.
        EXPECT_NEAR(ToDecibels(std::sqrt(power / 2.0) / Rms(mono)), 0.0, 0.01) << "pan " << c.pan;
    }
}

TEST(StereoExpander, BusesStayStereoWhateverTheHostAsks) {
    auto e = Prepared();
    for (int channels : {1, 6}) {
        // A refused request must leave the bus counts and the kernel in agreement at two channels.
        EXPECT_FALSE(kwctest::Configure(*e, channels));
        EXPECT_EQ(e->GetNumberOfInputChannels(), 2);
        EXPECT_EQ(e->GetNumberOfOutputChannels(), 2);
        EXPECT_EQ(e->GetKernel().GetChannels(), 2);
    }
    EXPECT_EQ(zorcore::ToUTF8(e->GetInputBuses()[0].GetName()), "Stereo In");
    EXPECT_EQ(zorcore::ToUTF8(e->GetOutputBuses()[0].GetName()), "Stereo Out");
}

TEST(StereoExpander, APresetOrLoadedListSignalsOnceAfterBothValuesAreSet) {
    auto e = Prepared();
    std::vector<std::pair<float, float>> seen;
    // The handler reads both parameters while the signal is being sent. A signal sent after the
    // pan alone would record the old width of 1/3 beside the new pan.
    e->GetChangedSignal().connect([&] { seen.emplace_back(e->GetParameter(kCenterPan), e->GetParameter(kExpansion)); });
    e->SetFactoryPreset(2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].first, 1.0f, 1e-6);
    EXPECT_NEAR(seen[0].second, 1.0f, 1e-6);
    e->SetFactoryPreset(7);
    EXPECT_EQ(seen.size(), 1u) << "an unknown preset changes nothing";

    kwc::PresetData list;
    list.SetParamList({0.25f, 0.5f});
    EXPECT_TRUE(e->LoadParams(list));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[1].first, 0.25f, 1e-6);
    EXPECT_NEAR(seen[1].second, 0.5f, 1e-6);
}

TEST(StereoExpander, KernelLearnsTheRateAndTheDuration) {
    StereoExpander e;
    EXPECT_EQ(e.GetKernel().GetChannels(), 2);
    e.SetSampleRate(96000.0f);
    EXPECT_EQ(e.GetKernel().GetSampleRate(), 96000);
    // The kernel holds the duration as an integer: the fraction is cut off, not rounded, and
    // infinity, which no integer can hold, becomes 0.
    e.SetCurrentDuration(123456.9);
    e.Resume();
    EXPECT_EQ(e.GetKernel().GetDuration(), 123456);
    e.SetCurrentDuration(std::numeric_limits<double>::infinity());
    e.Resume();
    EXPECT_EQ(e.GetKernel().GetDuration(), 0);
}

TEST(StereoExpander, ParametersComeFromTheKernelAndBadIndicesAreIgnored) {
    auto e = Prepared();
    EXPECT_EQ(e->GetParameterCount(), 2);
    EXPECT_EQ(zorcore::ToUTF8(e->GetParameterInfo(kCenterPan)->GetName()), "Center Channel Pan");
    EXPECT_EQ(zorcore::ToUTF8(e->GetParameterInfo(kExpansion)->GetName()), "Stereo Expander");
    EXPECT_EQ(zorcore::ToUTF8(e->GetParameterString(kExpansion)), "100.00");
    EXPECT_NEAR(e->GetParameter(kCenterPan), 0.5f, 1e-6);
    EXPECT_NEAR(e->GetParameter(kExpansion), 1.0f / 3.0f, 1e-6);
    kwctest::ExpectBadParameterCallsChangeNothing(*e);
    for (int index : {-1, 2, 100}) EXPECT_EQ(e->GetParameter(index), 0.0f);
    e->SetParameter(kCenterPan, 50.0f);
    EXPECT_EQ(e->GetParameter(kCenterPan), 1.0f) << "beyond 1 stops at the end of the range";
    EXPECT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*e, Stereo(), 1000)));
}

} // namespace
