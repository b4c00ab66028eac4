#include "support/ToneMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kwctest {

namespace {

// The sine at `frequency` in [start, start + used): its cosine and sine
// amplitudes over the whole periods that fit, and how many samples that is.
struct Fit {
    double cosine = 0.0, sine = 0.0;
    std::size_t used = 0;
};

Fit FitTone(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
            std::size_t frames) {
    Fit fit;
    if (start >= signal.size()) return fit;
    frames = std::min(frames, signal.size() - start);
    const double periods = std::floor(frames * frequency / sampleRate);
    const std::size_t n = periods >= 1.0 ? static_cast<std::size_t>(std::lround(periods * sampleRate / frequency))
                                         : frames;
    fit.used = std::min(n, frames);
    if (fit.used == 0) return fit;
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < fit.used; ++i) {
        re += signal[start + i] * std::cos(w * i);
        im += signal[start + i] * std::sin(w * i);
    }
    fit.cosine = 2.0 * re / static_cast<double>(fit.used);
    fit.sine = 2.0 * im / static_cast<double>(fit.used);
    return fit;
}

} // namespace

double ToneAmplitude(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
                     std::size_t frames) {
    const Fit fit = FitTone(signal, frequency, sampleRate, start, frames);
    return std::hypot(fit.cosine, fit.sine);
}

double ThdPlusNoiseDb(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
                      std::size_t frames) {
    const Fit fit = FitTone(signal, frequency, sampleRate, start, frames);
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    double total = 0.0, rest = 0.0;
    for (std::size_t i = 0; i < fit.used; ++i) {
        const double s = signal[start + i];
        const double r = s - fit.cosine * std::cos(w * i) - fit.sine * std::sin(w * i);
        total += s * s;
        rest += r * r;
    }
    return total > 0.0 ? 10.0 * std::log10(std::max(rest, 1e-30) / total) : 0.0;
}

double ToneGainDb(const std::vector<float>& input, const std::vector<float>& output, double frequency,
                  double sampleRate, std::size_t start, std::size_t frames) {
    return 20.0 * std::log10(ToneAmplitude(output, frequency, sampleRate, start, frames) /
                             ToneAmplitude(input, frequency, sampleRate, start, frames));
}

} // namespace kwctest
