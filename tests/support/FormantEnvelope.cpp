/*
 * Finds resonances by fitting an all-pole model to a windowed stretch of signal and walking along
 * the model's level in steps of one hertz. The window feeds an autocorrelation, Levinson turns
 * that into a prediction polynomial, and the level is high where the polynomial is small. A start
 * beyond the signal, an order below 1 or a silent stretch gives no peaks.
 */
#include "support/FormantEnvelope.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kwctest {

namespace {

// Prediction polynomial 1 + a1 z^-1 + ... from the autocorrelation (Levinson-Durbin).
std::vector<double> Levinson(const std::vector<double>& r, int order) {
    std::vector<double> a(static_cast<std::size_t>(order) + 1, 0.0), previous;
    a[0] = 1.0;
    double error = r[0];
    for (int m = 1; m <= order && error > 0.0; ++m) {
        double acc = r[static_cast<std::size_t>(m)];
        for (int i = 1; i < m; ++i) acc += a[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(m - i)];
        // Each round adds one coefficient and shrinks the remaining error. With r = {1, 0.5}, k is
        // -0.5, a[1] becomes -0.5 and the error 0.75.
        const double k = -acc / error;
        // The update pairs a[i] with a[m - i]; without the copy, the second half would read values
        // already changed in this round.
        previous = a;
        for (int i = 1; i < m; ++i)
            a[static_cast<std::size_t>(i)] += k * previous[static_cast<std::size_t>(m - i)];
        a[static_cast<std::size_t>(m)] = k;
        error *= 1.0 - k * k;
    }
    return a;
}

} // namespace

std::vector<double> EnvelopePeaks(const std::vector<float>& signal, double sampleRate, std::size_t start,
                                  std::size_t frames, int order, double lowHz, double highHz) {
    if (start >= signal.size() || order < 1) return {};
    frames = std::min(frames, signal.size() - start);
    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = signal[start + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(frames)));
    std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
    for (std::size_t lag = 0; lag < r.size(); ++lag)
        for (std::size_t i = lag; i < frames; ++i) r[lag] += x[i] * x[i - lag];
    if (r[0] <= 0.0) return {};
    r[0] *= 1.0 + 1e-9; // a touch of white noise keeps the recursion stable
    const std::vector<double> a = Levinson(r, order);

    const auto level = [&](double hz) {
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / sampleRate);
        std::complex<double> sum = 0.0, power = 1.0;
        for (double c : a) {
            sum += c * power;
            power *= z;
        }
        // The log of the inverse squared magnitude, so peaks of the envelope are maxima here; the
        // missing gain would only shift the whole curve.
        return -std::log(std::norm(sum));
    };
    std::vector<double> peaks;
    double before = level(lowHz - 1.0), here = level(lowHz);
    for (double hz = lowHz; hz <= highHz; hz += 1.0) {
        const double after = level(hz + 1.0);
        // Strict on the left only, so a top of two equal readings is counted once.
        if (here > before && here >= after) {
            // Levels 1, 3, 2 give a bend of -3 and move the peak up by 0.17 Hz.
            const double bend = before - 2.0 * here + after;
            peaks.push_back(hz + (bend != 0.0 ? 0.5 * (before - after) / bend : 0.0));
        }
        before = here;
        here = after;
    }
    return peaks;
}

} // namespace kwctest
