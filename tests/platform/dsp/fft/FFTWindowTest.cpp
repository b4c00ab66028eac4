// The FFT windows as a filter designer uses them: each half window starts at
// its peak and tapers towards the edge, and the full window it describes has
// the side lobes its type is known for, so a filter built with it has the
// stop band the type promises.
#include "dsp/fft/FFTWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "support/ReferenceFFT.h"

namespace {

constexpr int kHalf = 64;
constexpr int kPadded = 8192;

std::vector<double> Half(int type, int length = kHalf, double peak = 1.0) {
    std::vector<double> half(static_cast<std::size_t>(length), -1.0);
    EXPECT_TRUE(dsp::GetFFTWindow(half.data(), length, peak, type + dsp::kHalfFromCentre, 140.0)) << type;
    return half;
}

// The highest side lobe of the full symmetric window, in dB under its main
// lobe: the spectrum past the main lobe's first null.
double HighestSideLobeDb(const std::vector<double>& half) {
    const std::size_t l = half.size();
    std::vector<std::complex<double>> x(kPadded);
    for (std::size_t k = 0; k < l; ++k) {
        x[l - 1 + k] = half[k];
        x[l - 1 - k] = half[k];
    }
    const auto spectrum = kwctest::ReferenceDft(x, 1);
    std::size_t k = 1;
    while (k + 1 < kPadded / 2 && std::abs(spectrum[k + 1]) < std::abs(spectrum[k])) ++k;
    double side = 0.0;
    for (; k < kPadded / 2; ++k) side = std::max(side, std::abs(spectrum[k]));
    return 20.0 * std::log10(side / std::abs(spectrum[0]));
}

TEST(FFTWindow, EveryTypeHasTheSideLobesItIsKnownFor) {
    struct Case {
        int type;
        double lowestDb; // side lobes lie between these two
        double highestDb;
    };
    const Case cases[] = {
        {dsp::kWindowKaiser, -115.0, -105.0},  {dsp::kWindowBlackmanHarris, -93.0, -91.0},
        {dsp::kWindowBlackman, -59.0, -57.0},  {dsp::kWindowHann, -32.5, -30.5},
        {dsp::kWindowHamming, -44.0, -41.0},   {dsp::kWindowBartlett, -27.5, -25.5},
        {dsp::kWindowWelch, -22.5, -20.5},     {dsp::kWindowSine, -24.0, -22.0},
        {dsp::kWindowRectangular, -14.0, -12.5},
    };
    for (const Case& c : cases) {
        const double side = HighestSideLobeDb(Half(c.type));
        EXPECT_GE(side, c.lowestDb) << "type " << c.type;
        EXPECT_LE(side, c.highestDb) << "type " << c.type;
    }
}

TEST(FFTWindow, AHalfWindowStartsAtItsPeakAndFallsTowardsTheEdge) {
    for (int type = 0; type < dsp::kWindowTypeCount; ++type) {
        const std::vector<double> half = Half(type, 37, 2.5);
        EXPECT_DOUBLE_EQ(half[0], 2.5) << type;
        for (std::size_t k = 1; k < half.size(); ++k) {
            EXPECT_LE(half[k], half[k - 1] + 1e-12) << "type " << type << " at " << k;
            EXPECT_GT(half[k], 0.0) << "type " << type << " at " << k << ": no tap may weigh nothing";
        }
    }
    EXPECT_DOUBLE_EQ(Half(dsp::kWindowRectangular, 5)[4], 1.0);
    EXPECT_DOUBLE_EQ(Half(dsp::kWindowHann, 1)[0], 1.0);
}

TEST(FFTWindow, RequestsItCannotServeWriteNothing) {
    std::vector<double> buffer(8, -1.0);
    EXPECT_FALSE(dsp::GetFFTWindow(nullptr, 8, 1.0, 512, 140.0));
    EXPECT_FALSE(dsp::GetFFTWindow(buffer.data(), 0, 1.0, 512, 140.0));
    EXPECT_FALSE(dsp::GetFFTWindow(buffer.data(), 8, 1.0, 9 + 512, 140.0));
    EXPECT_FALSE(dsp::GetFFTWindow(buffer.data(), 8, 1.0, 3, 140.0)) << "only half windows are written";
    EXPECT_FALSE(dsp::GetFFTWindow(buffer.data(), 8, std::nan(""), 512, 140.0));
    EXPECT_FALSE(dsp::GetFFTWindow(buffer.data(), 8, 1.0, 512, INFINITY));
    for (double v : buffer) EXPECT_EQ(v, -1.0);
}

} // namespace
