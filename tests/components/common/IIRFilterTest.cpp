// The Butterworth filter measured on its output: responses at the
// frequencies that define each type, the limits on order and frequency, the
// three ways of running it, and glides that end on the new design.
#include "components/common/IIRFilter_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::CreateIIRFilter;
using kwc::components::IIRFilter;
using kwc::components::IIRFilter_impl;

constexpr double kRate = 48000.0;
constexpr std::size_t kSettle = 24000;
constexpr std::size_t kMeasure = 24000;

enum class Way { kBuffer, kCascade, kFirstSection };

std::vector<float> RunFilter(IIRFilter& f, std::vector<float> x, Way run) {
    switch (run) {
    case Way::kBuffer: f.ProcessBuffer(x.data(), static_cast<int>(x.size()), 1); break;
    case Way::kCascade:
        for (float& s : x) s = static_cast<float>(f.ProcessSampleCascade(s));
        break;
    case Way::kFirstSection:
        for (float& s : x) s = static_cast<float>(f.ProcessSample(s));
        break;
    }
    return x;
}

double GainDb(double f1, double f2, int type, int order, double hz, Way run) {
    IIRFilter_impl f;
    f.Design(f1 / kRate, f2 / kRate, type, order);
    const std::vector<float> in = kwctest::Sine(hz, kRate, kSettle + kMeasure, 0.25f);
    return kwctest::ToneGainDb(in, RunFilter(f, in, run), hz, kRate, kSettle, kMeasure);
}

std::vector<float> Designed(double f1, double f2, int type, int order, const std::vector<float>& in,
                            Way run = Way::kBuffer) {
    IIRFilter_impl f;
    f.Design(f1, f2, type, order);
    return RunFilter(f, in, run);
}

TEST(IIRFilter, ButterworthResponses) {
    struct Case {
        double f1, f2;
        int type, order;
        double hz, expectedDb, toleranceDb;
    };
    const Case cases[] = {
        // Low-pass: -3 dB at the cutoff for every order, 6 dB per octave per order beyond it.
        {1000, 0, IIRFilter::kLowPass, 1, 1000, -3.01, 0.1},
        {1000, 0, IIRFilter::kLowPass, 4, 1000, -3.01, 0.1},
        {1000, 0, IIRFilter::kLowPass, 7, 1000, -3.01, 0.1},
        {1000, 0, IIRFilter::kLowPass, 4, 100, 0.0, 0.05},
        {1000, 0, IIRFilter::kLowPass, 1, 8000, -18.6, 1.0},
        {1000, 0, IIRFilter::kLowPass, 4, 8000, -74.0, 3.0},
        // High-pass mirrors it.
        {1000, 0, IIRFilter::kHighPass, 2, 1000, -3.01, 0.1},
        {1000, 0, IIRFilter::kHighPass, 2, 10000, 0.0, 0.05},
        {1000, 0, IIRFilter::kHighPass, 3, 125, -54.2, 2.0},
        // Band-pass: unity at the geometric centre, -3 dB at the edges.
        {500, 2000, IIRFilter::kBandPass, 4, 1000, 0.0, 0.05},
        {500, 2000, IIRFilter::kBandPass, 4, 500, -3.01, 0.15},
        {500, 2000, IIRFilter::kBandPass, 4, 2000, -3.01, 0.15},
        {500, 2000, IIRFilter::kBandPass, 4, 60, -83.6, 1.0},
        // Band-stop: a deep notch in the middle, flat far away.
        {800, 1250, IIRFilter::kBandStop, 2, 1000, -60.0, 30.0},
        {800, 1250, IIRFilter::kBandStop, 2, 100, 0.0, 0.05},
        {800, 1250, IIRFilter::kBandStop, 2, 800, -3.01, 0.15},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GainDb(c.f1, c.f2, c.type, c.order, c.hz, Way::kBuffer), c.expectedDb, c.toleranceDb)
            << "type " << c.type << " order " << c.order << " at " << c.hz << " Hz";
        // The per-sample cascade takes every section as second order, which
        // only the low-pass and high-pass sections are.
        if (c.type <= IIRFilter::kHighPass) {
            EXPECT_NEAR(GainDb(c.f1, c.f2, c.type, c.order, c.hz, Way::kCascade), c.expectedDb, c.toleranceDb)
                << "cascade, type " << c.type << " order " << c.order << " at " << c.hz << " Hz";
        }
    }
}

TEST(IIRFilter, DesignsBeyondTheLimitsTakeTheNearestThatFits) {
    const std::vector<float> noise = kwctest::WhiteNoise(4000, 0.5f, 11);
    struct Same {
        double f1, f2;
        int type, order;
        double f1b, f2b;
        int typeb, orderb;
    };
    const Same same[] = {
        {0.05, 0, 1, 30, 0.05, 0, 1, 26},    // too many sections
        {0.05, 0.2, 3, 20, 0.05, 0.2, 3, 16}, // too many band sections
        {0.05, 0, 1, -7, 0.05, 0, 1, 26},    // a negative order takes the largest
        {0.05, 0, 1, 0, 0.05, 0, 1, 1},      // at least first order
        {0.6, 0, 1, 4, 0.49, 0, 1, 4},       // cutoff at most 0.49
        {0.05, 0, 0, 4, 0.05, 0, 1, 4},      // an unknown type is a low-pass
        {0.05, 0, 5, 4, 0.05, 0, 1, 4},
        {0.1, 0.7, 3, 4, 0.1, 0.49, 3, 4},   // band edges at most 0.49 too
        {0.2, 0.1, 3, 4, 0.1, 0.2, 3, 4},    // band edges in either order
    };
    for (const Same& s : same)
        EXPECT_EQ(Designed(s.f1, s.f2, s.type, s.order, noise), Designed(s.f1b, s.f2b, s.typeb, s.orderb, noise))
            << "type " << s.type << " order " << s.order << " f " << s.f1 << ", " << s.f2;

    IIRFilter_impl f;
    f.Design(0.05, 0, IIRFilter::kLowPass, 30);
    EXPECT_EQ(f.GetPrototypeOrder(), 26);
    EXPECT_EQ(f.GetSectionCount(), 13);
    f.Design(0.05, 0.2, IIRFilter::kBandPass, 20);
    EXPECT_EQ(f.GetPrototypeOrder(), 16);
    EXPECT_EQ(f.GetSectionCount(), 8);

    // Frequencies at or below 0 and not-a-number still give a stable filter.
    for (double bad : {0.0, -0.3, std::numeric_limits<double>::quiet_NaN()})
        for (int type = 1; type <= 4; ++type)
            EXPECT_TRUE(kwctest::AllFinite(Designed(bad, bad, type, 4, noise))) << "type " << type << " at " << bad;
}

TEST(IIRFilter, ProcessSampleRunsTheFirstSectionOnly) {
    // The first pole pair of a sixth-order Butterworth is the least damped:
    // alone (Q = 1.93) it peaks 6 dB near the cutoff, where the whole cascade
    // is 3 dB down.
    EXPECT_NEAR(GainDb(1000, 0, IIRFilter::kLowPass, 6, 1000, Way::kCascade), -3.01, 0.1);
    double peak = -100.0;
    for (double hz = 700; hz <= 1100; hz += 25)
        peak = std::max(peak, GainDb(1000, 0, IIRFilter::kLowPass, 6, hz, Way::kFirstSection));
    EXPECT_NEAR(peak, 6.02, 0.2);
    // For a single section the two runs agree.
    const std::vector<float> noise = kwctest::WhiteNoise(2000, 0.5f, 2);
    const auto a = Designed(0.02, 0, IIRFilter::kLowPass, 2, noise, Way::kFirstSection);
    const auto b = Designed(0.02, 0, IIRFilter::kLowPass, 2, noise, Way::kCascade);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << i;
}

TEST(IIRFilter, ProcessBufferWithAStrideLeavesTheOtherChannel) {
    const std::vector<float> left = kwctest::WhiteNoise(1000, 0.5f, 4);
    const std::vector<float> right = kwctest::WhiteNoise(1000, 0.5f, 8);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    IIRFilter_impl f;
    f.Design(0.05, 0, IIRFilter::kLowPass, 4);
    f.ProcessBuffer(interleaved.data(), 1000, 2);
    const std::vector<float> expected = Designed(0.05, 0, IIRFilter::kLowPass, 4, left, Way::kBuffer);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(interleaved[2 * i], expected[i]) << i;
        ASSERT_EQ(interleaved[2 * i + 1], right[i]) << i;
    }
}

TEST(IIRFilter, UndesignedAndDisabledFiltersPassThrough) {
    std::unique_ptr<IIRFilter> f(CreateIIRFilter());
    ASSERT_TRUE(f);
    const std::vector<float> noise = kwctest::WhiteNoise(500, 1.0f, 6);
    for (Way run : {Way::kBuffer, Way::kCascade, Way::kFirstSection})
        EXPECT_EQ(RunFilter(*f, noise, run), noise) << "never designed";

    // Disabling freezes the state: enabled again, the filter carries on
    // exactly where it stopped.
    IIRFilter_impl paused, straight;
    paused.Design(0.01, 0, IIRFilter::kLowPass, 4);
    straight.Design(0.01, 0, IIRFilter::kLowPass, 4);
    const std::vector<float> first(noise.begin(), noise.begin() + 250), second(noise.begin() + 250, noise.end());
    (void)RunFilter(paused, first, Way::kCascade);
    paused.Disable();
    EXPECT_EQ(RunFilter(paused, noise, Way::kCascade), noise);
    paused.Enable();
    (void)RunFilter(straight, first, Way::kCascade);
    EXPECT_EQ(RunFilter(paused, second, Way::kCascade), RunFilter(straight, second, Way::kCascade));
}

TEST(IIRFilter, AGlideEndsExactlyOnTheNewDesign) {
    const std::vector<float> noise = kwctest::WhiteNoise(3000, 0.5f, 12);
    for (Way run : {Way::kBuffer, Way::kCascade}) {
        for (int type : {IIRFilter::kLowPass, IIRFilter::kBandPass}) {
            if (run == Way::kCascade && type == IIRFilter::kBandPass) continue;
            IIRFilter_impl glided, direct;
            glided.Design(0.01, 0.05, type, 4);
            direct.Design(0.1, 0.2, type, 4);
            glided.SetFrequencies(0.1, 0.2, true, 1000);
            EXPECT_TRUE(glided.IsRamping());
            // Long after the glide the coefficients have not drifted on.
            for (int round = 0; round < 20; ++round) (void)RunFilter(glided, noise, run);
            EXPECT_FALSE(glided.IsRamping());
            glided.Reset();
            EXPECT_EQ(RunFilter(glided, noise, run), RunFilter(direct, noise, run)) << "type " << type;
        }
    }
    // No glide, or one of no length, changes at once and keeps the state.
    for (int length : {0, -5}) {
        IIRFilter_impl changed, direct;
        changed.Design(0.01, 0, IIRFilter::kLowPass, 2);
        changed.SetFrequencies(0.1, 0, true, length);
        EXPECT_FALSE(changed.IsRamping());
        direct.Design(0.1, 0, IIRFilter::kLowPass, 2);
        EXPECT_EQ(RunFilter(changed, noise, Way::kBuffer), RunFilter(direct, noise, Way::kBuffer));
    }
    // SetFrequencies on a filter never designed designs one and enables it.
    IIRFilter_impl fresh;
    fresh.SetFrequencies(0.1, 0, false, 0);
    EXPECT_TRUE(fresh.IsEnabled());
    EXPECT_EQ(RunFilter(fresh, noise, Way::kBuffer), Designed(0.1, 0, IIRFilter::kLowPass, 1, noise));
}

} // namespace
