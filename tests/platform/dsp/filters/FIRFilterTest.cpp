// The linear-phase FIR stand-in measured on its output: the delay it
// promises, the bands it passes and stops, and a stream that comes out the
// same however it is cut.
#include "dsp/filters/FIRFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using dsp::FIRFilter;

// Drives the FIR filter with impulses, steady tones and noise, and judges it by what comes out.
// Filter runs a whole buffer through a filter object whose history lives on between calls, which
// the streaming, reset and redesign checks depend on. GainDb builds a new filter for each
// measurement, so its tones do not affect one another.
constexpr double kRate = 48000.0;

// The buffer is taken by value because Process overwrites it; the caller keeps its input for
// comparison.
std::vector<float> Filter(FIRFilter& f, std::vector<float> x) {
    f.Process(x.data(), static_cast<int>(x.size()));
    return x;
}

double GainDb(double low, double high, int order, double hz) {
    FIRFilter f;
    // Band edges are passed as fractions of the sample rate, so Nyquist is 0.5 and 4000 Hz becomes
    // about 0.083.
    f.GenerateFIRCoeffs(low / kRate, high / kRate, order);
    const std::vector<float> in = kwctest::Sine(hz, kRate, 24000, 0.5f);
    const std::vector<float> out = Filter(f, in);
    // Skipping the first `order` samples leaves out the start-up, while the history still holds
    // silence.
    return kwctest::ToneGainDb(in, out, hz, kRate, static_cast<std::size_t>(order), 12000);
}

TEST(FIRFilter, AnImpulseComesOutHalfTheOrderLateAndSymmetric) {
    for (int order : {0, 6, 32, 100, 512}) {
        FIRFilter f;
        f.GenerateFIRCoeffs(1000.0 / kRate, 8000.0 / kRate, order);
        EXPECT_EQ(f.GetDelay(), order / 2);
        const std::vector<float> out = Filter(f, kwctest::Impulse(order + 64, 10));
        if (order > 0) {
            EXPECT_EQ(kwctest::PeakIndex(out), static_cast<std::size_t>(10 + order / 2)) << order;
        }
        // For order 6 the impulse at 10 peaks at 13, and out[10] must match out[16], out[11] match
        // out[15], and so on.
        for (int i = 0; i <= order; ++i) EXPECT_FLOAT_EQ(out[10 + i], out[10 + order - i]) << order << " tap " << i;
    }
}

TEST(FIRFilter, PassesItsBandAndStopsTheRest) {
    struct Case {
        double low, high, hz, minDb, maxDb;
    };
    const Case cases[] = {
        {0, 4000, 500, -0.5, 0.5},       // low-pass: passband
        {0, 4000, 12000, -200, -35},     // ... stopband
        {2000, 8000, 4500, -0.5, 0.5},   // band-pass: centre
        {2000, 8000, 200, -200, -30},    // ... below
        {2000, 8000, 18000, -200, -35},  // ... above
        {4000, 24000, 100, -200, -35},   // high edge at Nyquist: a high-pass
        {4000, 24000, 15000, -0.5, 0.5}, // ... its passband
    };
    for (const Case& c : cases) {
        const double db = GainDb(c.low, c.high, 128, c.hz);
        EXPECT_GE(db, c.minDb) << c.low << ".." << c.high << " at " << c.hz;
        EXPECT_LE(db, c.maxDb) << c.low << ".." << c.high << " at " << c.hz;
    }
}

TEST(FIRFilter, AStreamInPiecesEqualsTheWholeAndInPlaceKeepsHistory) {
    const std::vector<float> in = kwctest::WhiteNoise(5000, 0.5f, 3);
    FIRFilter whole;
    whole.GenerateFIRCoeffs(0.05, 0.2, 300);
    const std::vector<float> expected = Filter(whole, in);

    FIRFilter pieces;
    pieces.GenerateFIRCoeffs(0.05, 0.2, 300);
    std::vector<float> got = in;
    // The lengths run from one sample to well past the order of 300, so some calls are shorter
    // than the filter's history and others longer.
    const int lengths[] = {1, 7, 255, 256, 257, 1000, 3};
    std::size_t at = 0;
    for (int i = 0; at < got.size(); ++i) {
        const int n = std::min<int>(lengths[i % 7], static_cast<int>(got.size() - at));
        pieces.Process(got.data() + at, n);
        at += static_cast<std::size_t>(n);
    }
    // The comparison is exact, so a cut may not change even the rounding of a sample.
    EXPECT_EQ(got, expected);
}

TEST(FIRFilter, DisableResetAndRedesign) {
    FIRFilter f;
    f.GenerateFIRCoeffs(0.0, 0.1, 40);
    const std::vector<float> noise = kwctest::WhiteNoise(400, 1.0f, 5);
    f.Disable();
    EXPECT_EQ(Filter(f, noise), noise) << "a disabled filter changes nothing";

    f.Enable();
    (void)Filter(f, noise);
    f.Reset();
    std::vector<float> silence(100, 0.0f);
    EXPECT_EQ(Filter(f, silence), silence) << "after Reset the past input is gone";

    // A redesign of the same order keeps the stream going: the filter's
    // output carries on from the history rather than starting from silence.
    (void)Filter(f, noise);
    f.GenerateFIRCoeffs(0.0, 0.2, 40);
    // Twenty samples of silence are fewer than the order of 40, so the old noise is still within
    // the filter's reach. A redesign that cleared the history would give a peak of zero.
    EXPECT_GT(kwctest::Peak(Filter(f, std::vector<float>(20, 0.0f))), 0.0);
}

TEST(FIRFilter, HostileArgumentsGiveAWorkingFilter) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double low, high;
        int order;
        int expectedOrder;
    };
    // Beyond NaN and reversed edges, these pin the order rules: an odd 21 becomes 20, a negative
    // order becomes 0, and a huge one stops at kMaxOrder.
    const Case cases[] = {
        {nan, nan, 20, 20}, {0.3, 0.1, 21, 20}, {-1.0, 7.0, -5, 0}, {0.0, 0.5, 1 << 30, FIRFilter::kMaxOrder},
        {0.2, 0.2, 30, 30},
    };
    for (const Case& c : cases) {
        FIRFilter f;
        f.GenerateFIRCoeffs(c.low, c.high, c.order);
        EXPECT_EQ(f.GetOrder(), c.expectedOrder);
        const std::vector<float> out = Filter(f, kwctest::WhiteNoise(2000, 1.0f, 9));
        EXPECT_TRUE(kwctest::AllFinite(out));
        EXPECT_LE(kwctest::Peak(out), 4.0);
    }
    // A band of no width lets nothing through.
    FIRFilter none;
    none.GenerateFIRCoeffs(0.2, 0.2, 30);
    EXPECT_LT(kwctest::Peak(Filter(none, kwctest::WhiteNoise(500))), 1e-6);
}

} // namespace
