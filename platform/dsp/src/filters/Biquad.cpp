/*
 * Designs second-order and first-order digital filter sections from a sample rate, a frequency and
 * a gain or Q, and evaluates their response. Each design clamps its frequency, computes raw
 * coefficients through the bilinear transform and passes them to Normalized, which divides out a0.
 * The Butterworth functions build higher orders as a series of these sections, written to the
 * caller's array.
 */
#include "dsp/filters/Biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace dsp {

// Evaluates the transfer function on the unit circle, where z1 is a delay of one sample. The
// denominator adds a1 and a2, so a filter using these coefficients must subtract its feedback
// terms.
double BiquadCoefficients::Magnitude(double hz, double rate) const {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = b0 + b1 * z1 + b2 * z2;
    const std::complex<double> den = 1.0 + a1 * z1 + a2 * z2;
    return std::abs(num) / std::abs(den);
}

namespace biquad {
namespace {

BiquadCoefficients Normalized(double b0, double b1, double b2, double a0, double a1, double a2) {
    BiquadCoefficients c;
    c.b0 = b0 / a0;
    c.b1 = b1 / a0;
    c.b2 = b2 / a0;
    c.a1 = a1 / a0;
    c.a2 = a2 / a0;
    return c;
}

double Omega(double rate, double hz) { return 2.0 * std::numbers::pi * ClampDesignFrequency(rate, hz) / rate; }
double Prewarp(double rate, double hz) { return std::tan(std::numbers::pi * ClampDesignFrequency(rate, hz) / rate); }

// The cookbook's shelf term sqrt((A + 1/A)(1/S - 1) + 2): sqrt(2) at slope 1.
double ShelfSlopeTerm(double a, double slope) {
    constexpr double kGentlestShelfSlope = 1e-3;
    // The lower bound keeps 1 / s finite, and a NaN slope also lands on it because the comparison
    // fails. For a = 2 and slope 0.5 the term is sqrt(2.5 * 1 + 2), about 2.12.
    const double s = slope > kGentlestShelfSlope ? std::min(slope, kSteepestShelfSlope) : kGentlestShelfSlope;
    return std::sqrt((a + 1.0 / a) * (1.0 / s - 1.0) + 2.0);
}

} // namespace

double ClampDesignFrequency(double rate, double hz) {
    const double lowest = rate * 1e-6;
    const double highest = rate * 0.49;
    // Written as a negation so that NaN, like zero and negative values, gives the lowest
    // frequency. At 48000 Hz the range is 0.048 to 23520 Hz.
    if (!(hz > lowest)) return lowest;
    return std::min(hz, highest);
}

BiquadCoefficients Peaking(double rate, double hz, double gainDb, double q) {
    // The square root of the linear gain: the numerator takes a and the denominator 1 / a, so the
    // peak reaches a * a. At 12 dB a is about 2 and the peak about 4. Negating gainDb swaps
    // numerator and denominator, so a cut exactly undoes the equal boost. q must not be zero.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = Omega(rate, hz);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosw = std::cos(w0);
    return Normalized(1.0 + alpha * a, -2.0 * cosw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosw, 1.0 - alpha / a);
}

BiquadCoefficients LowShelf(double rate, double hz, double gainDb, double slope) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = Omega(rate, hz);
    const double cosw = std::cos(w0);
    // The slope term stands where 1 / Q would in alpha. At DC the section's gain works out to a *
    // a, the full shelf gain, and at half the rate to 1.
    const double twoSqrtAAlpha = 2.0 * std::sqrt(a) * std::sin(w0) * ShelfSlopeTerm(a, slope) / 2.0;
    return Normalized(a * ((a + 1.0) - (a - 1.0) * cosw + twoSqrtAAlpha), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosw),
                      a * ((a + 1.0) - (a - 1.0) * cosw - twoSqrtAAlpha), (a + 1.0) + (a - 1.0) * cosw + twoSqrtAAlpha,
                      -2.0 * ((a - 1.0) + (a + 1.0) * cosw), (a + 1.0) + (a - 1.0) * cosw - twoSqrtAAlpha);
}

BiquadCoefficients HighShelf(double rate, double hz, double gainDb, double slope) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = Omega(rate, hz);
    const double cosw = std::cos(w0);
    const double twoSqrtAAlpha = 2.0 * std::sqrt(a) * std::sin(w0) * ShelfSlopeTerm(a, slope) / 2.0;
    return Normalized(a * ((a + 1.0) + (a - 1.0) * cosw + twoSqrtAAlpha), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosw),
                      a * ((a + 1.0) + (a - 1.0) * cosw - twoSqrtAAlpha), (a + 1.0) - (a - 1.0) * cosw + twoSqrtAAlpha,
                      2.0 * ((a - 1.0) - (a + 1.0) * cosw), (a + 1.0) - (a - 1.0) * cosw - twoSqrtAAlpha);
}

// Analog prototype (s + sqrt(V)) / (s + 1 / sqrt(V)) with the corner at hz:
// V at DC, 1 at high frequencies, sqrt(V) at hz, for boost and cut alike.
BiquadCoefficients FirstOrderLowShelf(double rate, double hz, double gainDb) {
    const double root = std::pow(10.0, gainDb / 40.0);
    // Substituting s = (1 - z1) / (k * (1 + z1)) into the prototype gives the coefficients below.
    // b2 and a2 stay zero, so the result runs as an ordinary biquad.
    const double k = Prewarp(rate, hz);
    return Normalized(1.0 + root * k, root * k - 1.0, 0.0, 1.0 + k / root, k / root - 1.0, 0.0);
}

// V times the low shelf of 1 / V: 1 at DC, V at high frequencies.
BiquadCoefficients FirstOrderHighShelf(double rate, double hz, double gainDb) {
    const double v = std::pow(10.0, gainDb / 20.0);
    const double root = std::sqrt(v);
    const double k = Prewarp(rate, hz);
    return Normalized(v * (1.0 + k / root), v * (k / root - 1.0), 0.0, 1.0 + root * k, root * k - 1.0, 0.0);
}

BiquadCoefficients LowPass(double rate, double hz, double q) {
    const double w0 = Omega(rate, hz);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosw = std::cos(w0);
    // Unity gain at DC, a double zero at half the rate and a gain of q at hz, so q = 0.7071 puts
    // hz at -3 dB.
    return Normalized((1.0 - cosw) / 2.0, 1.0 - cosw, (1.0 - cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

BiquadCoefficients HighPass(double rate, double hz, double q) {
    const double w0 = Omega(rate, hz);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosw = std::cos(w0);
    return Normalized((1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

BiquadCoefficients FirstOrderLowPass(double rate, double hz) {
    const double k = Prewarp(rate, hz);
    return Normalized(k, k, 0.0, 1.0 + k, k - 1.0, 0.0);
}

BiquadCoefficients FirstOrderHighPass(double rate, double hz) {
    const double k = Prewarp(rate, hz);
    // Shares its denominator with FirstOrderLowPass, and the two numerators add up to it, so at
    // the same hz the two outputs sum to the input.
    return Normalized(1.0, -1.0, 0.0, 1.0 + k, k - 1.0, 0.0);
}

namespace {

// The pole pairs of an order-n Butterworth filter as section Q values, and a
// first-order section for odd orders.
template <typename Second, typename First>
int Butterworth(int order, BiquadCoefficients* sections, Second second, First first) {
    // Orders outside the range are clamped, so order 0 still writes one section. The caller's
    // array needs room for (n + 1) / 2 sections.
    const int n = std::clamp(order, 1, kMaxButterworthOrder);
    int count = 0;
    for (int k = 0; k < n / 2; ++k) {
        // Order 4 gives angles of 22.5 and 67.5 degrees and Q values of about 1.31 and 0.54. Their
        // product is 0.7071, so the whole series is at -3 dB at the corner.
        const double theta = std::numbers::pi * (2.0 * k + 1.0) / (2.0 * n);
        sections[count++] = second(1.0 / (2.0 * std::sin(theta)));
    }
    if (n % 2) sections[count++] = first();
    return count;
}

} // namespace

int ButterworthLowPass(double rate, double hz, int order, BiquadCoefficients* sections) {
    return Butterworth(
        order, sections, [&](double q) { return LowPass(rate, hz, q); }, [&] { return FirstOrderLowPass(rate, hz); });
}

int ButterworthHighPass(double rate, double hz, int order, BiquadCoefficients* sections) {
    return Butterworth(
        order, sections, [&](double q) { return HighPass(rate, hz, q); }, [&] { return FirstOrderHighPass(rate, hz); });
}

} // namespace biquad
} // namespace dsp
