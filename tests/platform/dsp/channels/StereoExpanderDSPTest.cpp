// Width and centre pan measured on the output: width 0 is mono, the neutral
// setting is transparent, the pan moves a centred source, changes glide.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/channels/StereoExpanderDSP.h"
#include "support/Signals.h"

namespace {

using dsp::StereoExpanderDSP;
using kwctest::Rms;
using kwctest::ToDecibels;

// Process takes a long count and SetSampleRate is given this value. The glide test's bound of 480
// samples belongs to this rate, so changing one means working out the other again.
constexpr long kRate = 48000;
// 100 ms, which holds whole periods of both test tones (44 of 440 Hz, 125 of 1250 Hz), so RMS
// ratios are not skewed by a cut period. It is also ten times the 480-sample glide, so a glide
// ends well inside one block.
constexpr std::size_t kFrames = 4800;

struct Stereo {
    std::vector<float> left, right;
};

// The two sides differ in pitch and level, so both the mid and the side are non-zero and a mix-up
// of channels shows.
Stereo Tones() {
    return {kwctest::Sine(440.0, kRate, kFrames, 0.5f), kwctest::Sine(1250.0, kRate, kFrames, 0.3f)};
}

// Takes the signal by value: the in-place call overwrites this copy, and the caller's input stays
// intact for comparison. State in dsp carries over to the next call, which the glide test relies
// on.
Stereo Expand(StereoExpanderDSP& dsp, Stereo s) {
    float* channels[] = {s.left.data(), s.right.data()};
    dsp.Process(channels, channels, static_cast<long>(kFrames)); // in place, as the host may ask
    return s;
}

// Resume comes after the parameters because the callers compare from the first frame on and expect
// the setting to be in force there, not still gliding towards it.
StereoExpanderDSP& Set(StereoExpanderDSP& dsp, float pan, float width) {
    dsp.SetSampleRate(kRate);
    dsp.SetParameter(StereoExpanderDSP::kCenterPan, pan);
    dsp.SetParameter(StereoExpanderDSP::kExpansion, width);
    dsp.Resume();
    return dsp;
}

TEST(StereoExpanderDSP, NeutralSettingsAreTransparent) {
    StereoExpanderDSP dsp;
    const Stereo in = Tones();
    const Stereo out = Expand(Set(dsp, 0.0f, 100.0f), in);
    for (std::size_t f = 0; f < kFrames; ++f) {
        ASSERT_NEAR(out.left[f], in.left[f], 1e-6f);
        ASSERT_NEAR(out.right[f], in.right[f], 1e-6f);
    }
}

TEST(StereoExpanderDSP, WidthZeroGivesMonoAndWidthScalesTheSide) {
    const Stereo in = Tones();
    std::vector<float> side(kFrames);
    // With mid = (L + R) / 2 and side = (L - R) / 2, L is mid + side and R is mid - side. Width
    // should scale the side and leave the mid alone.
    for (std::size_t f = 0; f < kFrames; ++f) side[f] = 0.5f * (in.left[f] - in.right[f]);
    for (float width : {0.0f, 50.0f, 200.0f, 300.0f}) {
        // A fresh processor for each width, so no glide from the previous setting leaks into the
        // measurement.
        StereoExpanderDSP dsp;
        const Stereo out = Expand(Set(dsp, 0.0f, width), in);
        std::vector<float> outSide(kFrames), outMid(kFrames);
        for (std::size_t f = 0; f < kFrames; ++f) {
            outSide[f] = 0.5f * (out.left[f] - out.right[f]);
            outMid[f] = 0.5f * (out.left[f] + out.right[f]);
            ASSERT_NEAR(outMid[f], 0.5f * (in.left[f] + in.right[f]), 1e-6f) << "the mid is untouched";
        }
        // Width 0 leaves no side, and its level in decibels would be the logarithm of zero, so the
        // channels are compared directly. Otherwise the width is a gain in percent: 50 gives -6.02
        // dB, 200 gives +6.02 dB and 300 gives +9.54 dB.
        if (width == 0.0f)
            EXPECT_EQ(out.left, out.right) << "width 0 is mono";
        else
            EXPECT_NEAR(ToDecibels(Rms(outSide) / Rms(side)), ToDecibels(width / 100.0), 0.01) << width;
    }
}

TEST(StereoExpanderDSP, PanMovesACentredSourceTowardsOneSide) {
    const std::vector<float> mono = kwctest::Sine(440.0, kRate, kFrames, 0.5f);
    struct Case {
        float pan;
        double leftDb, rightDb; // relative to the source
    };
    // Marks a side that should be silent; expectLevel treats it apart from a finite level.
    const double minusInf = -std::numeric_limits<double>::infinity();
    // Pan -100..100 maps to an angle of 0..pi/2 with gains sqrt(2)·cos and sqrt(2)·sin. Pan 50 is
    // 0.375·pi: left 0.541 (-5.33 dB), right 1.307 (+2.32 dB). At the ends one side gets sqrt(2),
    // which is 3.0103 dB. The squared gains add up to 2 throughout.
    for (const Case c : {Case{-100.0f, 3.0103, minusInf}, Case{100.0f, minusInf, 3.0103},
                         Case{50.0f, ToDecibels(std::sqrt(2.0) * std::cos(0.375 * std::numbers::pi)),
                              ToDecibels(std::sqrt(2.0) * std::sin(0.375 * std::numbers::pi))}}) {
        StereoExpanderDSP dsp;
        const Stereo out = Expand(Set(dsp, c.pan, 100.0f), {mono, mono});
        const double left = ToDecibels(Rms(out.left) / Rms(mono));
        const double right = ToDecibels(Rms(out.right) / Rms(mono));
        // A side the centre has left entirely is silent.
        const auto expectLevel = [&](double measured, double expected) {
            // A tolerance around minus infinity would reject a tiny rounding residue, so silence
            // is taken as anything below -100 dB.
            if (std::isinf(expected)) {
                EXPECT_LT(measured, -100.0) << c.pan;
            } else {
                EXPECT_NEAR(measured, expected, 0.01) << c.pan;
            }
        };
        expectLevel(left, c.leftDb);
        expectLevel(right, c.rightDb);
    }
}

TEST(StereoExpanderDSP, AChangeGlidesWithoutSteps) {
    StereoExpanderDSP dsp;
    Set(dsp, 0.0f, 100.0f);
    const Stereo dc{std::vector<float>(kFrames, 0.5f), std::vector<float>(kFrames, 0.5f)};
    // Runs a block at the neutral setting and drops the result, so that the next change meets a
    // processor already at work.
    Expand(dsp, dc);
    // Set directly, without Resume, because the glide of a running processor is what is measured
    // here.
    dsp.SetParameter(StereoExpanderDSP::kCenterPan, 100.0f);
    const Stereo out = Expand(dsp, dc);
    // The left gain falls from 1 to 0 over 480 samples: steps of 1/480 of 0.5.
    double largest = 0.0;
    // The input is constant, so a difference between neighbouring outputs is purely a step in
    // gain.
    for (std::size_t f = 1; f < kFrames; ++f) largest = std::max(largest, double(std::fabs(out.left[f] - out.left[f - 1])));
    // One step is about 0.00104; the extra 1 % is room for float rounding.
    EXPECT_LE(largest, 0.5 / 480.0 * 1.01);
    EXPECT_NEAR(out.left.back(), 0.0f, 1e-6f);
    EXPECT_NEAR(out.right.back(), 0.5f * std::sqrt(2.0f), 1e-6f);
}

TEST(StereoExpanderDSP, ValuesAreClampedAndBadIndicesIgnored) {
    StereoExpanderDSP dsp;
    float lo, hi;
    dsp.GetBounds(0, lo, hi);
    EXPECT_EQ(lo, -100.0f);
    EXPECT_EQ(hi, 100.0f);
    dsp.GetBounds(1, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 300.0f);
    dsp.SetParameter(1, 1e9f);
    EXPECT_EQ(dsp.GetParameter(1), 300.0f);
    // A NaN that got stored would compare unequal to 0 and fail here.
    dsp.SetParameter(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(dsp.GetParameter(0), 0.0f);
    // 2 is the first index past the two parameters. GetBounds has to write zeros for it, since hi
    // still holds 300 from the call above.
    for (long bad : {-1L, 2L, 99L}) {
        dsp.SetParameter(bad, 5.0f);
        EXPECT_EQ(dsp.GetParameter(bad), 0.0f);
        dsp.GetBounds(bad, lo, hi);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 0.0f);
    }
}

} // namespace
