// The hiss holder: parameters, curves, gain tables, computed points and curve data.
#include "components/restoration/CHissReduction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using kwc::components::nohiss::CHissReduction;
using kwc::components::nohiss::ControlPoint;
using Holder = CHissReduction;

// The curve a channel holds until it is given another: level 0.5 from end to end.
const std::vector<ControlPoint> kDefault = {{0.0, 0.5}, {1.0, 0.5}};

TEST(CHissReduction, StartsWithTwoDefaultCurvesAndFilledGainTables) {
    Holder h;
    EXPECT_EQ(h.GetNumControlPoints(0), 2);
    EXPECT_EQ(h.GetNumControlPoints(5), 0);
    EXPECT_EQ(h.GetNumControlPoints(-1), 0);
    // The single point is a marker: a call for a channel that does not exist must leave the
    // caller's vector as it was.
    std::vector<ControlPoint> curve{{0.3, 0.3}};
    h.GetControlPoints(7, curve); // out of range: nothing
    EXPECT_EQ(curve.size(), 1u);
    const auto& r = h.GetNoHissPtr();
    ASSERT_NE(r.gainTables, nullptr);
    // Level 0.5 with the 8 dB offset: -62 dB.
    EXPECT_NEAR(20.0 * std::log10(r.gainTables[1][1000]), -62.0, 1e-4);
    EXPECT_NEAR(20.0 * std::log10(r.gainTables[0][2048]), -62.0, 1e-4);
}

TEST(CHissReduction, ParametersAreStoredAsTheirFieldsKeepThem) {
    Holder h;
    // One holder runs through all cases, so values accumulate. Whole-number fields drop the
    // fraction, and kParameter3 also keeps only a signed 16-bit value: 70000.7 becomes 70000, then
    // 4464. The log flag needs the full 1.0, as 0.99 reads back as 0.
    const struct {
        long index;
        float value;
        float stored;
    } cases[] = {
        {Holder::kOutputMode, 1.5f, 1.0f}, {Holder::kOutputMode, 1.6f, 2.0f}, {Holder::kOutputMode, 0.0f, 1.0f},
        {Holder::kParameter3, 70000.7f, 70000 - 65536}, {Holder::kLogCurveData, 0.99f, 0.0f},
        {Holder::kLogCurveData, 1.0f, 1.0f}, {Holder::kSampleRate, 44100.7f, 44100.0f},
        {Holder::kBandCount, 7.9f, 7.0f}, {Holder::kGainOffset, 3.5f, 3.5f},
    };
    for (const auto& c : cases) {
        h.SetParameter(c.index, c.value);
        EXPECT_EQ(h.GetParameter(c.index), c.stored) << c.index << " " << c.value;
    }
    // The last case left the offset at 3.5, and the table must already reflect it: 3.5 + 140 * 0.5
    // - 140 = -66.5 dB.
    EXPECT_NEAR(20.0 * std::log10(h.GetNoHissPtr().gainTables[0][10]), 3.5 - 70.0, 1e-4);
    // Sizes that would give no usable arrays are ignored, like NaN.
    for (float bad : {0.0f, -4096.0f, 15.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
        h.SetParameter(Holder::kFFTSize, bad);
        // 15 is in the list as a bad FFT size, so the channel count gets 33 in that round instead.
        h.SetParameter(Holder::kChannelCount, bad == 15.0f ? 33.0f : bad);
    }
    EXPECT_EQ(h.GetParameter(Holder::kFFTSize), 4096.0f);
    EXPECT_EQ(h.GetParameter(Holder::kChannelCount), 2.0f);
    EXPECT_EQ(h.GetParameter(11), 0.0f);
    h.SetParameter(11, 5.0f);
    h.SetParameter(-3, 5.0f);
}

TEST(CHissReduction, AChannelCountChangeKeepsTheCurvesThatStay) {
    Holder h;
    const std::vector<ControlPoint> curve = {{0.0, 0.1}, {0.4, 0.9}, {1.0, 0.2}};
    h.SetControlPoints(1, curve);
    // Growing from two to three channels keeps the curve of channel 1, while the new channel 2
    // starts on the default.
    h.SetParameter(Holder::kChannelCount, 3.0f);
    std::vector<ControlPoint> got;
    h.GetControlPoints(1, got);
    EXPECT_EQ(got, curve);
    h.GetControlPoints(2, got);
    EXPECT_EQ(got, kDefault);
    EXPECT_EQ(h.GetNoHissPtr().allocatedChannels, 3);
    h.SetParameter(Holder::kFFTSize, 8192.0f);
    EXPECT_EQ(h.GetNoHissPtr().allocatedFFTSize, 8192);
    // The table follows the curve: level 0.9 at 0.4 of the way.
    EXPECT_NEAR(20.0 * std::log10(h.GetNoHissPtr().gainTables[1][1638]), 8.0 + 140.0 * 0.9 - 140.0, 0.5);
}

TEST(CHissReduction, CurveDataSamplesTheCurve) {
    Holder h;
    h.SetControlPoints(0, {{0.0, 0.0}, {1.0, 1.0}});
    // The 9.0 is a marker that shows whether a rejected request touched the output.
    std::vector<double> out = {9.0};
    h.GetCurveData(0, 0, out);
    EXPECT_EQ(out, std::vector<double>{9.0});
    h.GetCurveData(2, 5, out); // no such channel
    EXPECT_EQ(out, std::vector<double>{9.0});
    // A single sample sits at the start of the curve; the usual spacing of i / (count - 1) would
    // divide by zero.
    h.GetCurveData(0, 1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 0.0);
    h.GetCurveData(0, 5, out);
    ASSERT_EQ(out.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[static_cast<std::size_t>(i)], i / 4.0, 1e-6) << i;
    h.SetParameter(Holder::kLogCurveData, 1.0f);
    h.GetCurveData(0, 3, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[2], 1.0, 1e-6);
    EXPECT_LT(out[1], 0.1); // halfway along ten octaves: 1/32 of the way
    // Ten octaves below the end is 1/1024, about 0.00098, which just fits under this bound.
    EXPECT_LT(out[0], 0.001);
}

TEST(CHissReduction, ComputedPointsOnSilenceAndBadBandCountsTerminate) {
    Holder h;
    h.ComputeControlPoints({1, 1}); // the floor is all zeros
    EXPECT_EQ(h.GetNumControlPoints(0), 15);
    std::vector<ControlPoint> curve;
    h.GetControlPoints(0, curve);
    for (const ControlPoint& p : curve) EXPECT_EQ(p.level, 0.0);
    // A position is a bin divided by half the FFT size: bin 146 of 2048, about 0.0713.
    EXPECT_EQ(curve[1].position, 2.0 * 146 / 4096);

    Holder other;
    other.SetControlPoints(1, {{0.0, 0.3}, {1.0, 0.3}});
    // Zero, negative and far too large band counts all leave the default two-point curve in place,
    // and the call must still return.
    for (float bands : {0.0f, -3.0f, 2000.0f, 5000.0f}) {
        other.SetParameter(Holder::kBandCount, bands);
        other.ComputeControlPoints({1, 1});
        EXPECT_EQ(other.GetNumControlPoints(0), 2) << bands;
    }
    other.SetParameter(Holder::kBandCount, 14.0f);
    other.ComputeControlPoints({1}); // the mask misses channel 1: it keeps its curve
    other.GetControlPoints(1, curve);
    EXPECT_EQ(curve, (std::vector<ControlPoint>{{0.0, 0.3}, {1.0, 0.3}}));
    // Channel 0 is in the mask, and 14 bands give it 15 points.
    EXPECT_EQ(other.GetNumControlPoints(0), 15);
}

TEST(CHissReduction, ACopyOwnsItsArraysAndCurves) {
    auto copy = std::make_unique<Holder>();
    std::unique_ptr<Holder> original = std::make_unique<Holder>();
    original->SetControlPoints(0, {{0.0, 0.7}, {1.0, 0.1}});
    original->SetParameter(Holder::kGainOffset, 2.0f);
    copy = std::make_unique<Holder>(*original);
    EXPECT_NE(copy->GetNoHissPtr().gainTables, original->GetNoHissPtr().gainTables);
    // The entry is read before the original is destroyed. If the copy shared its arrays, the check
    // after the reset would read freed memory.
    const float entry = original->GetNoHissPtr().gainTables[0][100];
    original.reset();
    EXPECT_EQ(copy->GetNoHissPtr().gainTables[0][100], entry);
    EXPECT_EQ(copy->GetParameter(Holder::kGainOffset), 2.0f);
    EXPECT_EQ(copy->GetNumControlPoints(0), 2);
}

} // namespace
