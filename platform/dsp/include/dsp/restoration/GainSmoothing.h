#pragma once
// Pieces the noise-print and hiss kernels share: the periodic Hann window of
// their frames, and the smoothing of per-bin gains over neighbouring bins and
// frames that keeps isolated bins from flickering (musical noise).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace dsp {

inline double FiniteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// window[0 .. n) becomes the periodic Hann window of n points; answers its sum.
inline double PeriodicHann(std::vector<double>& window, int n) {
    window.resize(static_cast<std::size_t>(n));
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        window[static_cast<std::size_t>(i)] = w;
        sum += w;
    }
    return sum;
}

// gain[k] for k in 0 .. half follows its previous value by `follow` (0..1)
// towards the mean of raw over bins k - w .. k + w, held to 0..1.
inline void SmoothGains(const std::vector<double>& raw, std::vector<double>& gain, int half, int w, double follow) {
    double windowSum = 0.0;
    int lo = 0;
    int hi = -1;
    for (int k = 0; k <= half; ++k) {
        const int from = std::max(k - w, 0);
        const int to = std::min(k + w, half);
        while (hi < to) windowSum += raw[static_cast<std::size_t>(++hi)];
        while (lo < from) windowSum -= raw[static_cast<std::size_t>(lo++)];
        const double averaged = windowSum / static_cast<double>(to - from + 1);
        auto& g = gain[static_cast<std::size_t>(k)];
        g = std::clamp(follow * g + (1.0 - follow) * averaged, 0.0, 1.0);
    }
}

} // namespace dsp
