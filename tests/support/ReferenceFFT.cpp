#include "support/ReferenceFFT.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace kwctest {

namespace {

using Complex = std::complex<double>;

// The plain product, without the checks for infinite parts that the
// library's operator makes.
Complex Multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

std::size_t SmallestFactor(std::size_t n) {
    for (std::size_t p = 2; p * p <= n; ++p)
        if (n % p == 0) return p;
    return n;
}

// The n-point transform of in[0], in[stride], ...; roots[j * rootStride] is
// e^(-sign 2 pi i j / n).
void Transform(const Complex* in, std::size_t stride, std::size_t n, Complex* out, const std::vector<Complex>& roots,
               std::size_t rootStride) {
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    const std::size_t p = SmallestFactor(n);
    const auto root = [&](std::size_t j) { return roots[(j % n) * rootStride]; };
    if (p == n) {
        for (std::size_t k = 0; k < n; ++k) {
            Complex sum = 0.0;
            for (std::size_t t = 0; t < n; ++t) sum += Multiply(in[t * stride], root(k * t));
            out[k] = sum;
        }
        return;
    }
    // Decimation in time: p interleaved sequences of m points each.
    const std::size_t m = n / p;
    std::vector<Complex> parts(n);
    for (std::size_t r = 0; r < p; ++r) Transform(in + r * stride, stride * p, m, parts.data() + r * m, roots, rootStride * p);
    for (std::size_t q = 0; q < p; ++q)
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t bin = k + q * m;
            Complex sum = 0.0;
            for (std::size_t r = 0; r < p; ++r) sum += Multiply(root(r * bin), parts[r * m + k]);
            out[bin] = sum;
        }
}

bool PowerOfTwo(std::size_t n) { return (n & (n - 1)) == 0; }

// In place, iterative radix 2 (bit-reversed order, then butterflies); the
// same roots as the mixed-radix path.
void TransformPowerOfTwo(std::vector<Complex>& x, const std::vector<Complex>& roots) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2, rootStride = n / length;
        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < half; ++k) {
                const Complex odd = Multiply(roots[k * rootStride], x[start + k + half]);
                x[start + k + half] = x[start + k] - odd;
                x[start + k] += odd;
            }
    }
}

} // namespace

std::vector<Complex> ReferenceDft(const std::vector<Complex>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    if (n == 0) return out;
    // The roots of the last length asked for, kept: the meters transform
    // many segments of one length.
    thread_local std::vector<Complex> roots;
    thread_local int rootsSign = 0;
    if (roots.size() != n || rootsSign != sign) {
        roots.resize(n);
        rootsSign = sign;
        for (std::size_t j = 0; j < n; ++j) {
            const long double angle = -sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(j) /
                                      static_cast<long double>(n);
            roots[j] = Complex(static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle)));
        }
    }
    if (PowerOfTwo(n)) {
        out = x;
        TransformPowerOfTwo(out, roots);
    } else {
        Transform(x.data(), 1, n, out.data(), roots, 1);
    }
    return out;
}

} // namespace kwctest
