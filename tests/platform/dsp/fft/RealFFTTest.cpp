// The real-signal transform against the tests' own complex transform: half
// spectrum layout and sign, no scaling forward, the caller's scale back, the
// input left alone, arrays of any alignment, and refused sizes and calls.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/fft/RealFFT.h"
#include "support/ReferenceFFT.h"

namespace {

std::vector<float> RandomSignal(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x) v = unit(random);
    return x;
}

TEST(RealFFT, ForwardGivesTheHalfSpectrumOfTheCheckedTransform) {
    for (int n : {2, 6, 1000, 4096, 1 << 17}) {
        SCOPED_TRACE(n);
        const std::vector<float> x = RandomSignal(n, 7u + static_cast<unsigned>(n));
        std::vector<std::complex<double>> z(x.begin(), x.end());
        const auto want = kwctest::ReferenceDft(z, 1);
        dsp::RealFFT fft(n);
        ASSERT_EQ(fft.GetSize(), n);
        // A real signal's upper bins mirror the lower ones as conjugates, so only bins 0 to n / 2
        // are given: 4 of them for n = 6.
        const std::size_t bins = static_cast<std::size_t>(n / 2 + 1);
        // The fill of -7 makes a bin that was never written show up as an error.
        std::vector<float> re(bins, -7.0f), im(bins, -7.0f);
        const std::vector<float> before = x;
        ASSERT_TRUE(fft.Forward(x.data(), re.data(), im.data()));
        EXPECT_EQ(x, before);
        double error = 0.0, level = 0.0;
        for (std::size_t k = 0; k < bins; ++k) {
            error += std::norm(std::complex<double>(re[k], im[k]) - want[k]);
            level += std::norm(want[k]);
        }
        // This compares the energy of the error with that of the whole spectrum. -120 dB is a
        // ratio of 1e-12, or one part in a million in amplitude. An error of zero gives minus
        // infinity, which passes too.
        EXPECT_LT(10.0 * std::log10(error / level), -120.0);
    }
}

TEST(RealFFT, InverseWithOneOverNGivesTheSignalBackAtAnyAlignment) {
    const int n = 1 << 15;
    const std::vector<float> x = RandomSignal(n, 3);
    dsp::RealFFT fft(n);
    for (std::size_t offset : {0u, 1u, 3u}) {
        SCOPED_TRACE(offset);
        // Arrays one or three floats off the allocator's alignment.
        std::vector<float> in(n + offset), back(n + offset), re(n / 2 + 1 + offset), im(n / 2 + 1 + offset);
        std::copy(x.begin(), x.end(), in.begin() + static_cast<std::ptrdiff_t>(offset));
        ASSERT_TRUE(fft.Forward(in.data() + offset, re.data() + offset, im.data() + offset));
        // The inverse applies the scale it is given, so 1 / n undoes the gain of the round trip.
        // With n a power of two, that factor is exact in float.
        ASSERT_TRUE(fft.Inverse(re.data() + offset, im.data() + offset, back.data() + offset, 1.0f / n));
        double worst = 0.0;
        for (int i = 0; i < n; ++i) worst = std::max(worst, double(std::abs(back[offset + i] - x[i])));
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(RealFFT, ACosineComesBackScaledAndTheEdgeBinsImaginaryPartsDoNotCount) {
    const int n = 64;
    dsp::RealFFT fft(n);
    std::vector<float> re(n / 2 + 1, 0.0f), im(n / 2 + 1, 0.0f), x(n);
    // Bin 5 also stands for its mirror, bin 59, so together they give a cosine of amplitude 2,
    // which the scale of 0.5 brings to 1.
    re[5] = 1.0f;
    // Bins 0 and N/2 of a real signal are real: whatever their imaginary
    // parts hold is not part of the signal.
    im[0] = 100.0f;
    im[n / 2] = -100.0f;
    ASSERT_TRUE(fft.Inverse(re.data(), im.data(), x.data(), 0.5f));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], std::cos(2.0 * M_PI * 5 * i / n), 1e-5) << i;
    EXPECT_EQ(im[0], 100.0f) << "the caller's spectrum is left as it was";
}

TEST(RealFFT, RefusedSizesAndCallsChangeNothing) {
    dsp::RealFFT fft;
    std::vector<float> x(16, 1.0f), re(9), im(9);
    EXPECT_FALSE(fft.Forward(x.data(), re.data(), im.data()));
    EXPECT_FALSE(fft.Inverse(re.data(), im.data(), x.data(), 1.0f));
    // Zero, negative, odd and too large sizes are refused. Adding 2 keeps the parity of kMaxSize,
    // so the last case differs from it in size alone.
    for (int n : {0, 1, 7, -4, dsp::RealFFT::kMaxSize + 2}) EXPECT_FALSE(fft.Init(n)) << n;
    EXPECT_EQ(fft.GetSize(), 0);
    ASSERT_TRUE(fft.Init(16));
    EXPECT_FALSE(fft.Init(15));
    // A failed Init keeps the size that was set before it.
    EXPECT_EQ(fft.GetSize(), 16);
    EXPECT_FALSE(fft.Forward(nullptr, re.data(), im.data()));
    EXPECT_FALSE(fft.Inverse(re.data(), nullptr, x.data(), 1.0f));
    ASSERT_TRUE(fft.Forward(x.data(), re.data(), im.data()));
    // Sixteen ones add up to 16 in bin 0, which shows that the object still works after the
    // refused calls.
    EXPECT_FLOAT_EQ(re[0], 16.0f);
    // A working object may be given another size without being rebuilt.
    ASSERT_TRUE(fft.Init(32));
    EXPECT_EQ(fft.GetSize(), 32);
}

} // namespace
