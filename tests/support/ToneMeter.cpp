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
    return 2.0 * std::hypot(re, im) / static_cast<double>(used);
}

double ToneGainDb(const std::vector<float>& input, const std::vector<float>& output, double frequency,
                  double sampleRate, std::size_t start, std::size_t frames) {
    return 20.0 * std::log10(ToneAmplitude(output, frequency, sampleRate, start, frames) /
                             ToneAmplitude(input, frequency, sampleRate, start, frames));
}

} // namespace kwctest
