#include "support/FrequencyMeter.h"

#include <algorithm>

namespace kwctest {

double MeasureFrequency(const std::vector<float>& signal, double sampleRate, std::size_t start, std::size_t frames) {
    if (start >= signal.size()) return 0.0;
    const std::size_t end = start + std::min(frames, signal.size() - start);
    double first = -1.0, last = -1.0;
    std::size_t crossings = 0;
    for (std::size_t i = start + 1; i < end; ++i) {
        const double a = signal[i - 1], b = signal[i];
        if (a < 0.0 && b >= 0.0) {
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

} // namespace kwctest
