/*
 * Measures a single sine frequency in two ways. ToneAmplitude correlates the signal with a cosine
 * and a sine over whole periods, and ToneGainDb compares two such readings. SpuriousLevelDb
 * instead fits the tone and a constant by least squares, subtracts them and rates what remains, so
 * it does not depend on whole periods. The functions clip the requested range to the end of the
 * signal.
 */
#include "support/ToneMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kwctest {

double ToneAmplitude(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
                     std::size_t frames) {
    if (start >= signal.size()) return 0.0;
    frames = std::min(frames, signal.size() - start);
    const double periods = std::floor(frames * frequency / sampleRate);
    // With 1000 frames of 100 Hz at 48000 Hz, 2 full periods fit and 960 samples are used. When
    // not even one period fits, all the frames are used and the reading is less exact.
    const std::size_t n = periods >= 1.0 ? static_cast<std::size_t>(std::lround(periods * sampleRate / frequency))
                                         : frames;
    const std::size_t used = std::min(n, frames);
    if (used == 0) return 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < used; ++i) {
        re += signal[start + i] * std::cos(w * i);
        im += signal[start + i] * std::sin(w * i);
    }
    // A tone of amplitude A gives sums whose combined length is about A * used / 2 at any phase,
    // hence the factor 2 / used.
    return 2.0 * std::hypot(re, im) / static_cast<double>(used);
}

double ToneGainDb(const std::vector<float>& input, const std::vector<float>& output, double frequency,
                  double sampleRate, std::size_t start, std::size_t frames) {
    // Silence in the output gives -inf, in the input +inf, and in both NaN.
    return 20.0 * std::log10(ToneAmplitude(output, frequency, sampleRate, start, frames) /
                             ToneAmplitude(input, frequency, sampleRate, start, frames));
}

double SpuriousLevelDb(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
                       std::size_t frames) {
    if (start >= signal.size()) return 0.0;
    frames = std::min(frames, signal.size() - start);
    // Three unknowns need at least three samples.
    if (frames < 3) return 0.0;
    // Normal equations of the fit x[i] ~ a cos(wi) + b sin(wi) + c.
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    // The left three columns collect products of the basis functions with each other, the fourth
    // their products with the signal.
    double m[3][4] = {};
    for (std::size_t i = 0; i < frames; ++i) {
        const double basis[3] = {std::cos(w * double(i)), std::sin(w * double(i)), 1.0};
        const double x = signal[start + i];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * x;
        }
    }
    for (int k = 0; k < 3; ++k) { // Gauss-Jordan; the matrix is well conditioned
        for (int r = 0; r < 3; ++r) {
            // A zero pivot is skipped and its coefficient becomes 0 below. At frequency 0, for
            // example, the sine is zero throughout and the cosine equals the constant, leaving
            // only the first pivot.
            if (r == k || m[k][k] == 0.0) continue;
            const double f = m[r][k] / m[k][k];
            for (int c = k; c < 4; ++c) m[r][c] -= f * m[k][c];
        }
    }
    // Elimination has left one unknown per row, so each takes a single division.
    const double a = m[0][0] != 0.0 ? m[0][3] / m[0][0] : 0.0;
    const double b = m[1][1] != 0.0 ? m[1][3] / m[1][1] : 0.0;
    const double offset = m[2][2] != 0.0 ? m[2][3] / m[2][2] : 0.0;
    double residual = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double fit = a * std::cos(w * double(i)) + b * std::sin(w * double(i)) + offset;
        const double e = signal[start + i] - fit;
        residual += e * e;
    }
    // A sine's RMS is its amplitude over sqrt 2. An amplitude of 1.414 gives about 1, and a
    // residual RMS of 0.01 then reads as -40 dB. The fitted offset counts on neither side.
    const double toneRms = std::hypot(a, b) / std::sqrt(2.0);
    if (toneRms == 0.0) return 0.0;
    return 20.0 * std::log10(std::sqrt(residual / double(frames)) / toneRms);
}

} // namespace kwctest
