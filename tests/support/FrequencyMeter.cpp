/*
 * Reads a signal's frequency in two ways: by timing its rising zero crossings, or by searching for
 * the tone with the largest amplitude. The first needs a waveform that crosses zero once per
 * period; the second costs one ToneAmplitude call per candidate.
 */
#include "support/FrequencyMeter.h"

#include <algorithm>

#include "support/ToneMeter.h"

namespace kwctest {

double MeasureFrequency(const std::vector<float>& signal, double sampleRate, std::size_t start, std::size_t frames) {
    if (start >= signal.size()) return 0.0;
    const std::size_t end = start + std::min(frames, signal.size() - start);
    double first = -1.0, last = -1.0;
    std::size_t crossings = 0;
    for (std::size_t i = start + 1; i < end; ++i) {
        const double a = signal[i - 1], b = signal[i];
        if (a < 0.0 && b >= 0.0) {
            // The straight line between the two samples gives the fraction: a = -1 and b = 3 cross
            // a quarter of a sample after i - 1.
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // Three crossings at 10, 110 and 210 span two periods in 200 samples, which is 480 Hz at
    // 48000.
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

double StrongestFrequency(const std::vector<float>& signal, double sampleRate, double lowest, double highest,
                          std::size_t start, std::size_t frames) {
    double best = lowest, strongest = -1.0;
    // A coarse scan finds the peak's lobe, finer ones close in on its top.
    for (double step : {1.0, 0.1, 0.02}) {
        // The first pass covers the whole range; the next ones search 0.5 Hz and then 0.1 Hz
        // either side of the best so far.
        const double from = strongest < 0.0 ? lowest : best - 5.0 * step;
        const double to = strongest < 0.0 ? highest : best + 5.0 * step;
        for (double f = from; f <= to; f += step) {
            const double a = ToneAmplitude(signal, f, sampleRate, start, frames);
            if (a > strongest) {
                strongest = a;
                best = f;
            }
        }
    }
    return best;
}

} // namespace kwctest
