// The complex transform against a checked transform of the tests' own (itself
// held to a direct evaluation of the DFT sum at small lengths), in both
// precisions: sign convention, bin layout, no scaling either way, any length,
// arrays of any alignment, and planning from several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "dsp/fft/IppFFT.h"
#include "support/ReferenceFFT.h"

namespace {

// One complex signal held as separate real and imaginary arrays, the layout the transform takes.
// Every function here that builds one gives re and im the same length, and the loops rely on it.
template <class Real>
struct Signal {
    std::vector<Real> re, im;
};

// The same n and seed give the same signal again. The draws are made in double, real part before
// imaginary part, and only then narrowed, so the float and double runs of a test work on the same
// numbers up to rounding.
template <class Real>
Signal<Real> RandomSignal(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Signal<Real> s{std::vector<Real>(n), std::vector<Real>(n)};
    for (int i = 0; i < n; ++i) {
        s.re[i] = static_cast<Real>(unit(random));
        s.im[i] = static_cast<Real>(unit(random));
    }
    return s;
}

// The DFT sum with e^(-sign * 2 pi i k n / N), in long double.
template <class Real>
Signal<Real> DirectDft(const Signal<Real>& x, int sign) {
    const int n = static_cast<int>(x.re.size());
    Signal<Real> y{std::vector<Real>(n), std::vector<Real>(n)};
    for (int k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (int t = 0; t < n; ++t) {
            // The phase repeats every n steps, so k * t is reduced modulo n before the division,
            // which keeps the angle within one turn and its rounding error small. The product is
            // formed in 64 bits. For n = 243 and k = t = 242 it is 58564, which leaves 1, so the
            // angle is -2 pi / 243 for sign 1.
            const long double angle = -sign * 2.0L * std::numbers::pi_v<long double> * ((1LL * k * t) % n) / n;
            sum += std::complex<long double>(x.re[t], x.im[t]) * std::polar(1.0L, angle);
        }
        y.re[k] = static_cast<Real>(sum.real());
        y.im[k] = static_cast<Real>(sum.imag());
    }
    return y;
}

// The same through the tests' own transform.
template <class Real>
Signal<Real> CheckedDft(const Signal<Real>& x, int sign) {
    // The work is done in double for both precisions, so a float expectation is rounded just once,
    // when the bins are narrowed at the end.
    std::vector<std::complex<double>> in(x.re.size());
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = {double(x.re[i]), double(x.im[i])};
    const std::vector<std::complex<double>> out = kwctest::ReferenceDft(in, sign);
    Signal<Real> y{std::vector<Real>(out.size()), std::vector<Real>(out.size())};
    for (std::size_t i = 0; i < out.size(); ++i) {
        y.re[i] = static_cast<Real>(out[i].real());
        y.im[i] = static_cast<Real>(out[i].imag());
    }
    return y;
}

template <class Real>
double LargestDifference(const Signal<Real>& a, const Signal<Real>& b) {
    // Real and imaginary parts are compared separately, in double, and the largest gap wins; it is
    // not the magnitude of the complex difference. The length comes from a, so b must be at least
    // as long.
    double d = 0;
    for (std::size_t i = 0; i < a.re.size(); ++i)
        d = std::max({d, std::fabs(double(a.re[i]) - b.re[i]), std::fabs(double(a.im[i]) - b.im[i])});
    return d;
}

// The tolerance grows with the square root of the length, as the bins do. For n = 4096 that is 64
// * 8 = 512 times the base figure: about 0.01 in float and 5e-10 in double. The element size tells
// the two precisions apart.
template <class Real>
class IppFFTTest : public ::testing::Test {
protected:
    // Relative to the size of the bins (about sqrt(N) for unit noise).
    static double Tolerance(int n) { return (sizeof(Real) == 4 ? 2e-5 : 1e-12) * std::sqrt(double(n)) * 8; }
};

using Precisions = ::testing::Types<float, double>;
// Each TYPED_TEST below runs once with float and once with double as its TypeParam.
TYPED_TEST_SUITE(IppFFTTest, Precisions);

// The yardstick first: lengths with every kind of factor (primes, powers,
// mixed) against the sum itself, in long double.
TEST(ReferenceDft, MatchesTheDftSumAtSmallLengths) {
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 30, 49, 97, 128, 210, 243}) {
        for (int direction : {1, -1}) {
            const Signal<double> x = RandomSignal<double>(n, 5u + n);
            // The sum costs n * n steps, which is why the lengths stay small here. Longer
            // transforms are then held to the checked transform alone.
            EXPECT_LT(LargestDifference(CheckedDft(x, direction), DirectDft(x, direction)), 1e-13 * std::sqrt(n))
                << "n " << n << ", direction " << direction;
        }
    }
}

TYPED_TEST(IppFFTTest, BothDirectionsMatchTheCheckedTransformForAnyLength) {
    using Real = TypeParam;
    // The lengths mix powers of two, the prime 97, products such as 1000 and 6000, and the single
    // point, where the bin is the sample itself.
    for (int n : {1, 2, 3, 5, 8, 12, 97, 512, 1000, 2048, 4096, 6000, 32768}) {
        dsp::BasicIppFFT<Real> fft(n);
        ASSERT_EQ(fft.GetSize(), n);
        for (int direction : {1, -1}) {
            Signal<Real> x = RandomSignal<Real>(n, 3u + n);
            // The expectation has to be taken first, since the call below overwrites x with its
            // bins.
            const Signal<Real> expected = CheckedDft(x, direction);
            ASSERT_EQ(fft.FFT(x.re.data(), x.im.data(), direction), dsp::IppFFT::kOk);
            EXPECT_LT(LargestDifference(x, expected), this->Tolerance(n)) << "n " << n << ", direction " << direction;
        }
    }
}

TYPED_TEST(IppFFTTest, ForwardThenInverseMultipliesByTheLength) {
    using Real = TypeParam;
    for (int n : {7, 4096, 32768}) {
        dsp::BasicIppFFT<Real> fft(n);
        const Signal<Real> original = RandomSignal<Real>(n, 17);
        Signal<Real> x = original;
        fft.FFT(x.re.data(), x.im.data(), 1);
        // Neither direction scales, so after this call x holds n times the original, and the loop
        // below divides that out.
        fft.FFT(x.re.data(), x.im.data(), -1);
        for (int i = 0; i < n; ++i) {
            x.re[i] /= static_cast<Real>(n);
            x.im[i] /= static_cast<Real>(n);
        }
        // Dividing by n shrinks the error along with the signal. The bound loses its square root
        // and becomes the same for each length: 1.6e-4 in float, 8e-12 in double.
        EXPECT_LT(LargestDifference(x, original), this->Tolerance(n) / std::sqrt(double(n))) << "n " << n;
    }
}

TYPED_TEST(IppFFTTest, ACosineLandsInBinKAndBinNMinusK) {
    using Real = TypeParam;
    const int n = 1024, k = 37;
    dsp::BasicIppFFT<Real> fft(n);
    std::vector<Real> re(n), im(n, 0);
    for (int i = 0; i < n; ++i) re[i] = static_cast<Real>(std::cos(2 * std::numbers::pi * k * i / n));
    fft.FFT(re.data(), im.data(), 1);
    for (int bin = 0; bin < n; ++bin) {
        // A cosine is half the sum of two opposite rotations, and each half adds up to n / 2 = 512
        // in its own bin, here 37 and 987. With a whole number of cycles in the array, nothing
        // leaks into the other bins.
        const double expected = (bin == k || bin == n - k) ? n / 2.0 : 0.0;
        EXPECT_NEAR(re[bin], expected, 1e-2) << "bin " << bin;
        EXPECT_NEAR(im[bin], 0.0, 1e-2) << "bin " << bin;
    }
}

TYPED_TEST(IppFFTTest, MisalignedAndOutOfPlaceArraysGiveTheSameBins) {
    using Real = TypeParam;
    const int n = 1536;
    dsp::BasicIppFFT<Real> fft(n);
    const Signal<Real> x = RandomSignal<Real>(n, 5);
    Signal<Real> reference = x;
    fft.FFT(reference.re.data(), reference.im.data(), 1);

    // One element off the allocator's alignment.
    std::vector<Real> re(n + 1), im(n + 1);
    std::copy(x.re.begin(), x.re.end(), re.begin() + 1);
    std::copy(x.im.begin(), x.im.end(), im.begin() + 1);
    fft.FFT(re.data() + 1, im.data() + 1, 1);
    // The copies drop the unused first element, so that index i means the same bin as in the
    // reference.
    Signal<Real> shifted{std::vector<Real>(re.begin() + 1, re.end()), std::vector<Real>(im.begin() + 1, im.end())};
    // A difference of exactly zero is asked for: alignment may not change even the rounding of a
    // bin.
    EXPECT_EQ(LargestDifference(shifted, reference), 0.0);

    Signal<Real> out{std::vector<Real>(n), std::vector<Real>(n)};
    // This overload takes the two inputs first, then the two outputs. The input x is const, so the
    // bins can only go to out.
    ASSERT_EQ(fft.FFT(x.re.data(), x.im.data(), out.re.data(), out.im.data(), 1), dsp::IppFFT::kOk);
    EXPECT_EQ(LargestDifference(out, reference), 0.0);
}

TYPED_TEST(IppFFTTest, RefusedCallsChangeNothing) {
    using Real = TypeParam;
    dsp::BasicIppFFT<Real> fft;
    std::vector<Real> re(8, 1), im(8, 0);
    EXPECT_EQ(fft.GetSize(), 0);
    EXPECT_EQ(fft.FFT(re.data(), im.data(), 1), dsp::IppFFT::kNotInitialized);
    // A transform of these eight ones would have put 8 in bin 0, so a 1 here shows that nothing
    // ran.
    EXPECT_EQ(re[0], 1);

    ASSERT_TRUE(fft.Init(8));
    for (int n : {0, -4, dsp::IppFFT::kMaxSize + 1}) {
        EXPECT_FALSE(fft.Init(n)) << n;
        EXPECT_FALSE(fft.Prepare(n)) << n;
    }
    // A refused Init or Prepare leaves the earlier plan in force, so the object still has size 8.
    EXPECT_EQ(fft.GetSize(), 8);
    for (int direction : {0, 2, -2}) EXPECT_EQ(fft.FFT(re.data(), im.data(), direction), dsp::IppFFT::kBadArgument);
    EXPECT_EQ(fft.FFT(nullptr, im.data(), 1), dsp::IppFFT::kBadArgument);
    EXPECT_EQ(fft.FFT(re.data(), im.data(), nullptr, im.data(), 1), dsp::IppFFT::kBadArgument);
    EXPECT_EQ(re[0], 1);
}

TYPED_TEST(IppFFTTest, PreparedSizesAreSwitchedBetween) {
    using Real = TypeParam;
    dsp::BasicIppFFT<Real> fft;
    for (int n : {512, 1024, 2048}) ASSERT_TRUE(fft.Prepare(n));
    // Prepare does not select a size: the object stays without one until Init is called.
    EXPECT_EQ(fft.GetSize(), 0);
    // The sizes are selected in another order than they were prepared in, so the right bins can't
    // come from simply using the latest plan.
    for (int n : {2048, 512, 1024}) {
        EXPECT_TRUE(fft.IsPrepared(n));
        ASSERT_TRUE(fft.Init(n));
        EXPECT_EQ(fft.GetSize(), n);
        Signal<Real> x = RandomSignal<Real>(n, 9);
        const Signal<Real> expected = CheckedDft(x, 1);
        fft.FFT(x.re.data(), x.im.data(), 1);
        EXPECT_LT(LargestDifference(x, expected), this->Tolerance(n)) << "n " << n;
    }
    EXPECT_FALSE(fft.IsPrepared(4096));
}

TEST(IppFFT, ObjectsPlannedAndRunOnManyThreadsAtOnce) {
    const int n = 4096;
    const Signal<double> x = RandomSignal<double>(n, 21);
    Signal<double> reference = x;
    dsp::IppFFT(n).FFT(reference.re.data(), reference.im.data(), 1);

    // Errors start at -1, which the final check for 0 rejects, so a thread that never stored its
    // result would fail the test.
    std::vector<double> errors(8, -1.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The index t is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before those locals go
        // away.
        threads.emplace_back([&, t] {
            double worst = 0;
            for (int round = 0; round < 10; ++round) {
                dsp::IppFFT fft(n);
                dsp::IppFFT32 other(n / 2 + t); // plans of another precision and size meanwhile
                Signal<double> y = x;
                fft.FFT(y.re.data(), y.im.data(), 1);
                worst = std::max(worst, LargestDifference(y, reference));
            }
            // Each thread writes its own element, and the elements are read only after the joins,
            // so no lock is needed.
            errors[t] = worst;
        });
    }
    for (auto& thread : threads) thread.join();
    for (double e : errors) EXPECT_EQ(e, 0.0);
}

} // namespace
