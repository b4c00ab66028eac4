/*
 * Generates repeatable test signals and measures levels, jumps, peaks and similarity in sample
 * buffers. The generators return new vectors and keep no state between calls, so equal arguments
 * give equal signals. PinkNoise builds on WhiteNoise and uses Rms to set its level. Sums are
 * accumulated in double, so that long buffers lose little precision.
 */
#include "support/Signals.h"

#include <algorithm>
#include <numbers>

namespace kwctest {

std::vector<float> Sine(double frequency, double sampleRate, std::size_t frames, float amplitude, double phase) {
    std::vector<float> out(frames);
    // The angle comes from the index each time, so no rounding error builds up over a long signal.
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate + phase));
    return out;
}

std::vector<float> WhiteNoise(std::size_t frames, float amplitude, std::uint32_t seed) {
    std::vector<float> out(frames);
    // A xorshift state of 0 would stay 0 for good, so seed 0 gives the same noise as seed 1.
    std::uint32_t state = seed ? seed : 1;
    for (auto& s : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state to -1..1 before scaling: 3221225472 / 2147483648 is 1.5, which
        // becomes 0.5.
        s = amplitude * (static_cast<float>(state) / 2147483648.0f - 1.0f);
    }
    return out;
}

std::vector<float> PinkNoise(std::size_t frames, float rms, std::uint32_t seed) {
    std::vector<float> out = WhiteNoise(frames, 1.0f, seed);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (float& s : out) {
        b0 = 0.99765 * b0 + s * 0.0990460;
        b1 = 0.96300 * b1 + s * 0.2965164;
        b2 = 0.57000 * b2 + s * 1.0526913;
        s = static_cast<float>(b0 + b1 + b2 + s * 0.1848);
    }
    // The filter's gain is not known beforehand, so the level is measured and corrected; the test
    // below avoids dividing by zero for an empty signal.
    const double measured = Rms(out);
    if (measured > 0.0)
        for (float& s : out) s = static_cast<float>(s * rms / measured);
    return out;
}

std::vector<float> Impulse(std::size_t frames, std::size_t position, float amplitude) {
    std::vector<float> out(frames, 0.0f);
    if (position < frames) out[position] = amplitude;
    return out;
}

double Rms(const float* samples, std::size_t frames) {
    if (frames == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / frames);
}

double Peak(const float* samples, std::size_t frames) {
    double peak = 0.0;
    // A NaN sample leaves the peak as it was, because comparisons with NaN are false; AllFinite is
    // the function that detects one.
    for (std::size_t i = 0; i < frames; ++i) peak = std::max(peak, double(std::fabs(samples[i])));
    return peak;
}

bool AllFinite(const float* samples, std::size_t frames) {
    return std::all_of(samples, samples + frames, [](float s) { return std::isfinite(s); });
}

double LargestStep(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double step = 0.0;
    // Sample 0 has no predecessor, so the loop starts at 1 or later. With from = 10 the first step
    // measured is the one from sample 9 to 10.
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, v.size()); ++i)
        step = std::max(step, static_cast<double>(std::fabs(v[i] - v[i - 1])));
    return step;
}

std::size_t PeakIndex(const std::vector<float>& v) {
    std::size_t best = 0;
    // The strict comparison keeps the earliest of equal peaks; an empty vector gives 0.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    return best;
}

double Correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t start, std::size_t frames,
                   std::ptrdiff_t lag) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = start; i < start + frames && i < a.size(); ++i) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + lag;
        // Pairs that fall outside `b` are left out of all three sums, so the energies cover the
        // same samples as the product.
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(b.size())) continue;
        ab += double(a[i]) * b[j];
        aa += double(a[i]) * a[i];
        bb += double(b[j]) * b[j];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

std::vector<float> FadedIn(std::vector<float> signal, std::size_t frames) {
    // Over 4 frames the gains are 0, 0.146, 0.5 and 0.854, and sample 4 is the first left
    // unchanged.
    frames = std::min(frames, signal.size());
    for (std::size_t i = 0; i < frames; ++i)
        signal[i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                                             static_cast<double>(frames)));
    return signal;
}

} // namespace kwctest
