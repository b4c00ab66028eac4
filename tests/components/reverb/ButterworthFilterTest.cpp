// The Butterworth filter measured on its output: -3 dB at the cutoff and the
// Butterworth fall beyond it for every order up to the largest, the limits on
// order, type and frequency, designs that cannot be made, strides and glides.
#include "components/reverb/ButterworthFilter_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::ButterworthFilter;
using kwc::components::ButterworthFilter_impl;

constexpr double kRate = 48000.0;
constexpr std::size_t kSettle = 24000;
constexpr std::size_t kMeasure = 24000;

std::vector<float> Filtered(ButterworthFilter& f, std::vector<float> x) {
    f.Process(x.data(), static_cast<int>(x.size()), 1);
    return x;
}

std::vector<float> Designed(double f1, double f2, int type, int order, const std::vector<float>& in) {
    ButterworthFilter_impl f;
    f.Design(f1, f2, type, order);
    return Filtered(f, in);
}

double GainDb(ButterworthFilter& f, double hz) {
    const std::vector<float> in = kwctest::Sine(hz, kRate, kSettle + kMeasure, 0.25f);
    return kwctest::ToneGainDb(in, Filtered(f, in), hz, kRate, kSettle, kMeasure);
}

double GainDb(double cutoffHz, double f2Hz, int type, int order, double hz) {
    ButterworthFilter_impl f;
    f.Design(cutoffHz / kRate, f2Hz / kRate, type, order);
    return GainDb(f, hz);
}

// The prewarped frequency axis the bilinear design works on: a fixed ratio
// there is a fixed number of octaves of the analog prototype.
double Warped(double hz) { return std::tan(std::numbers::pi * hz / kRate); }
double Unwarped(double w) { return std::atan(w) * kRate / std::numbers::pi; }

TEST(ButterworthFilter, ThreeDecibelsDownAtTheCutoffAndSixPerOctavePerOrderBeyond) {
    for (int order : {1, 2, 4, 8, 16, 26}) {
        for (double cutoff : {100.0, 1000.0, 10000.0}) {
            for (int type : {ButterworthFilter::kLowPass, ButterworthFilter::kHighPass}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " order " << order << " cutoff " << cutoff);
                EXPECT_NEAR(GainDb(cutoff, 0, type, order, cutoff), -3.01, 0.1);
                // Far enough beyond the cutoff for about 6 dB per order, but
                // at most 60 dB down, where the sum's rounding stays below.
                const double octaves = std::min(1.0, 10.0 / order);
                const double ratio = std::pow(2.0, octaves);
                const double hz = type == ButterworthFilter::kLowPass ? Unwarped(Warped(cutoff) * ratio)
                                                                      : Unwarped(Warped(cutoff) / ratio);
                if (hz < 20.0 || hz > 0.45 * kRate) continue;
                // The Butterworth magnitude: 6.02 dB per octave per order
                // once well beyond the cutoff.
                const double expected = -10.0 * std::log10(1.0 + std::pow(ratio, 2.0 * order));
                EXPECT_NEAR(GainDb(cutoff, 0, type, order, hz), expected, 1.0) << "at " << hz << " Hz";
                EXPECT_NEAR(expected, -6.02 * order * octaves, 1.0);
            }
        }
    }
}

TEST(ButterworthFilter, BandsAreThreeDecibelsDownAtTheirEdges) {
    struct Case {
        int type, order;
        double hz, expectedDb, toleranceDb;
    };
    const Case cases[] = {
        {ButterworthFilter::kBandPass, 4, 1000, 0.0, 0.05},  {ButterworthFilter::kBandPass, 4, 500, -3.01, 0.15},
        {ButterworthFilter::kBandPass, 4, 2000, -3.01, 0.15}, {ButterworthFilter::kBandPass, 16, 2000, -3.01, 0.15},
        {ButterworthFilter::kBandStop, 4, 500, -3.01, 0.15},
        {ButterworthFilter::kBandStop, 4, 8000, 0.0, 0.05},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GainDb(500, 2000, c.type, c.order, c.hz), c.expectedDb, c.toleranceDb)
            << "type " << c.type << " order " << c.order << " at " << c.hz;
    // The band-stop's centre is a deep notch.
    EXPECT_LT(GainDb(500, 2000, ButterworthFilter::kBandStop, 4, 1000), -60.0);
}

TEST(ButterworthFilter, OrdersAndTypesBeyondTheLimitsTakeTheNearest) {
    struct Case {
        int type, order;
        int expectedType, expectedOrder, expectedSections;
    };
    const Case cases[] = {
        {1, 30, 1, 26, 13}, {2, 25, 2, 25, 13}, {3, 20, 3, 16, 8}, {4, 15, 4, 15, 8}, {1, 0, 1, 1, 1},
        {2, -4, 2, 1, 1}, {3, 0, 3, 1, 1},    {0, 4, 1, 4, 2},   {7, 3, 1, 3, 2},   {2, 10, 2, 10, 5},
    };
    for (const Case& c : cases) {
        ButterworthFilter_impl f;
        f.Design(0.05, 0.2, c.type, c.order);
        EXPECT_EQ(f.GetType(), c.expectedType) << c.type << "/" << c.order;
        EXPECT_EQ(f.GetOrder(), c.expectedOrder) << c.type << "/" << c.order;
        EXPECT_EQ(f.GetSectionCount(), c.expectedSections) << c.type << "/" << c.order;
    }
    // A low-pass of an unknown type: passes a constant with gain 1, and the
    // high-pass removes it.
    const std::vector<float> constant(20000, 0.5f);
    EXPECT_NEAR(Designed(0.01, 0, 7, 4, constant).back(), 0.5f, 1e-4);
    EXPECT_NEAR(Designed(0.01, 0, ButterworthFilter::kHighPass, 4, constant).back(), 0.0f, 1e-4);
    // Half the sample rate is designed at 0.49.
    EXPECT_NEAR(GainDb(0.5 * kRate, 0, ButterworthFilter::kLowPass, 10, 0.49 * kRate), -3.01, 0.1);
}

TEST(ButterworthFilter, DesignsThatCannotBeMadeOutputSilence) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double f, f2;
        int type;
    };
    const Case cases[] = {
        {0.0, 0.0, 1}, {-0.1, 0.0, 2}, {nan, 0.0, 1}, {0.1, 0.1, 3}, {0.1, 0.05, 4}, {0.1, 0.6, 3}, {0.1, nan, 4},
    };
    const std::vector<float> noise = kwctest::WhiteNoise(2000, 0.5f, 3);
    for (const Case& c : cases) {
        ButterworthFilter_impl f;
        f.Design(c.f, c.f2, c.type, 4);
        EXPECT_TRUE(f.IsSilent());
        EXPECT_EQ(kwctest::Peak(Filtered(f, noise)), 0.0) << c.f << ", " << c.f2 << " type " << c.type;
        EXPECT_EQ(f.ProcessSample(0.5), 0.0);
        // A later redesign that can be made brings the sound back.
        f.Redesign(0.2, 0.3, false, 0);
        EXPECT_FALSE(f.IsSilent());
        EXPECT_GT(kwctest::Peak(Filtered(f, noise)), 0.01);
    }
    // A redesign that cannot be made keeps the design in force.
    ButterworthFilter_impl kept, reference;
    kept.Design(0.1, 0, ButterworthFilter::kLowPass, 4);
    reference.Design(0.1, 0, ButterworthFilter::kLowPass, 4);
    kept.Redesign(-1.0, 0, false, 0);
    EXPECT_EQ(Filtered(kept, noise), Filtered(reference, noise));
}

TEST(ButterworthFilter, UndesignedFiltersAndEmptyBlocksLeaveSamplesAlone) {
    std::unique_ptr<ButterworthFilter> f(ButterworthFilter::Create());
    ASSERT_TRUE(f);
    const std::vector<float> noise = kwctest::WhiteNoise(500, 0.5f, 5);
    EXPECT_EQ(Filtered(*f, noise), noise);
    f->Redesign(0.1, 0, false, 0); // nothing designed yet to take new frequencies
    EXPECT_EQ(Filtered(*f, noise), noise);
    f->Design(0.1, 0, ButterworthFilter::kHighPass, 4);
    std::vector<float> x = noise;
    f->Process(x.data(), 0, 1);
    f->Process(x.data(), -3, 1);
    EXPECT_EQ(x, noise);
}

TEST(ButterworthFilter, AStrideTouchesOnlyItsOwnPlaces) {
    std::vector<float> x(8, 1.0f);
    ButterworthFilter_impl f;
    f.Design(0.1, 0, ButterworthFilter::kHighPass, 10);
    f.Process(x.data(), 4, 2);
    for (int i : {1, 3, 5, 7}) EXPECT_EQ(x[i], 1.0f) << i;
    for (int i : {0, 2, 4, 6}) EXPECT_NE(x[i], 1.0f) << i;
    // The filtered places hear exactly what a packed buffer would.
    std::vector<float> packed(4, 1.0f);
    ButterworthFilter_impl g;
    g.Design(0.1, 0, ButterworthFilter::kHighPass, 10);
    g.Process(packed.data(), 4, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x[2 * i], packed[i]);
}

TEST(ButterworthFilter, ARampedRedesignArrivesAtTheNewCutoffAndStaysThere) {
    ButterworthFilter_impl f;
    f.Design(2000 / kRate, 0, ButterworthFilter::kLowPass, 2);
    f.Redesign(500 / kRate, 0, true, 4800);
    // Long past the ramp the coefficients have not run on beyond the design.
    const std::vector<float> noise = kwctest::WhiteNoise(48000, 0.25f, 9);
    (void)Filtered(f, noise);
    EXPECT_NEAR(GainDb(f, 500), -3.01, 0.1);
    EXPECT_NEAR(GainDb(f, 2000), -24.1, 1.0);
    // And a single sample through the first section is the same filter.
    ButterworthFilter_impl one;
    one.Design(500 / kRate, 0, ButterworthFilter::kLowPass, 2);
    const std::vector<float> in = kwctest::WhiteNoise(1000, 0.5f, 13);
    const std::vector<float> packed = Filtered(one, in);
    ButterworthFilter_impl single;
    single.Design(500 / kRate, 0, ButterworthFilter::kLowPass, 2);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(single.ProcessSample(in[i]), packed[i], 1e-6) << i;
}

} // namespace
