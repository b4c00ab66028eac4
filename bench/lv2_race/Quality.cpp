/*
 * Reduces recorded output to decibel figures, computing in double from float samples. ThdN stands
 * alone: it fits and removes a sine, then weighs the remainder. The equalizer and convolver
 * comparisons both hand a pair of frequency-to-dB functions to CompareOverAudioBand, which samples
 * them at the same points and keeps the largest and RMS difference. ResponseDb supplies the curve
 * of recorded samples, DesignedDb the curve computed from settings. CompareImpulse adds a
 * sample-by-sample subtraction, which also sees timing and phase.
 */
#include "Quality.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kwcrace {

double ThdN(const float* y, std::size_t n, double hz, double rate) {
    // Normal equations of y ~ a sin + b cos + c, solved by Cramer's rule.
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, ys = 0, yc = 0, y1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = std::sin(w * static_cast<double>(i));
        const double c = std::cos(w * static_cast<double>(i));
        const double v = y[i];
        ss += s * s;
        sc += s * c;
        s1 += s;
        cc += c * c;
        c1 += c;
        ys += v * s;
        yc += v * c;
        y1 += v;
    }
    const double count = static_cast<double>(n);
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double k) {
        return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    };
    // The cross sums stay in because the window need not hold whole periods. When it does they
    // nearly vanish: 48000 samples of 1 kHz at 48 kHz give ss = cc = 24000. An empty window makes
    // the determinant zero and returns 0 dB.
    const double d = det3(ss, sc, s1, sc, cc, c1, s1, c1, count);
    if (d == 0.0) return 0.0;
    const double a = det3(ys, sc, s1, yc, cc, c1, y1, c1, count) / d;
    const double b = det3(ss, ys, s1, sc, yc, c1, s1, y1, count) / d;
    const double c = det3(ss, sc, ys, sc, cc, yc, s1, c1, y1) / d;
    double fundamental = 0.0, residual = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = a * std::sin(w * static_cast<double>(i)) + b * std::cos(w * static_cast<double>(i));
        // The offset c leaves the residual but is not added to the fundamental, so DC changes
        // neither side of the ratio.
        const double r = y[i] - f - c;
        fundamental += f * f;
        residual += r * r;
    }
    if (fundamental <= 0.0) return 0.0;
    // Below the float format's own noise a figure means nothing.
    return std::max(10.0 * std::log10(residual / fundamental + 1e-30), -200.0);
}

double ResponseDb(const float* h, std::size_t n, double hz, double rate, double height) {
    // Sums the Fourier transform directly at one frequency, so hz need not fall on an FFT bin;
    // each call walks all n samples.
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> phase = 1.0, sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(h[i]) * phase;
        phase *= step;
        // Renormalised now and then: a long product drifts off the unit circle.
        if ((i & 1023) == 1023) phase /= std::abs(phase);
    }
    // Height must not be zero. The tiny addend keeps silence finite, at -6000 dB for a height of
    // 1.
    return 20.0 * std::log10(std::abs(sum) / height + 1e-300);
}

namespace {

std::complex<double> Analog(const Section& section, double hz) {
    const std::complex<double> s(0.0, hz / section.hz);
    // A is the square root of the linear gain, hence 40. At the bell's centre s * s + 1 vanishes
    // and A / (1 / A) = A * A remains: +6 dB gives A = 1.41 and a gain of 2.
    const double A = std::pow(10.0, section.gainDb / 40.0);
    switch (section.kind) {
    case Section::kBell:
        return (s * s + s * (A / section.q) + 1.0) / (s * s + s / (A * section.q) + 1.0);
    case Section::kLowShelf: {
        const double k = std::sqrt(A) * std::numbers::sqrt2;
        // Tends to A * A far below section.hz and to 1 far above; at section.hz the magnitude is
        // A, half the gain in dB.
        return A * (s * s + k * s + A) / (A * s * s + k * s + 1.0);
    }
    case Section::kHighShelf: {
        const double k = std::sqrt(A) * std::numbers::sqrt2;
        return A * (A * s * s + k * s + 1.0) / (s * s + k * s + A);
    }
    case Section::kNotch:
        return (s * s + s * (A * A / section.q) + 1.0) / (s * s + s / section.q + 1.0);
    }
    return 1.0;
}

} // namespace

double DesignedDb(const std::vector<Section>& sections, double hz) {
    double db = 0.0;
    // Sections in series multiply, so their decibels add; an empty list is flat at 0 dB.
    for (const Section& s : sections) db += 20.0 * std::log10(std::abs(Analog(s, hz)));
    return db;
}

namespace {

// The largest and the RMS of |measured(hz) - wanted(hz)| in dB over 20 Hz ..
// 20 kHz at twelve points per octave.
template <typename Measured, typename Wanted>
ResponseError CompareOverAudioBand(Measured measured, Wanted wanted) {
    ResponseError e;
    double sum = 0.0;
    int count = 0;
    // Steps by ratio, giving 120 points, the last near 19.3 kHz.
    for (double hz = 20.0; hz <= 20000.0 * 1.0001; hz *= std::pow(2.0, 1.0 / 12.0)) {
        const double error = std::abs(measured(hz) - wanted(hz));
        e.maxDb = std::max(e.maxDb, error);
        sum += error * error;
        ++count;
    }
    e.rmsDb = count ? std::sqrt(sum / count) : 0.0;
    return e;
}

} // namespace

ResponseError CompareResponse(const float* h, std::size_t n, double rate, double height,
                              const std::vector<Section>& sections) {
    return CompareOverAudioBand([&](double hz) { return ResponseDb(h, n, hz, rate, height); },
                                [&](double hz) { return DesignedDb(sections, hz); });
}

ImpulseError CompareImpulse(const float* y, std::size_t n, const float* h, std::size_t hn, double rate,
                            double height) {
    const ResponseError response =
        CompareOverAudioBand([&](double hz) { return ResponseDb(y, n, hz, rate, height); },
                             [&](double hz) { return ResponseDb(h, hn, hz, rate, 1.0); });
    double wanted = 0.0, residual = 0.0;
    // Runs to the longer length with zeros past either end, so both a truncated tail and surplus
    // output count as error.
    for (std::size_t i = 0; i < std::max(n, hn); ++i) {
        const double target = i < hn ? height * h[i] : 0.0;
        const double error = (i < n ? y[i] : 0.0) - target;
        wanted += target * target;
        residual += error * error;
    }
    // A response 1% too loud leaves -40 dB; silence leaves 0 dB.
    const double residualDb = wanted > 0.0 ? std::max(10.0 * std::log10(residual / wanted + 1e-30), -200.0) : 0.0;
    return {response.maxDb, response.rmsDb, residualDb};
}

} // namespace kwcrace
