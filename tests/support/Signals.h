#pragma once
// Test signals and the measurements a listener would make of them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kwctest {

std::vector<float> Sine(double frequency, double sampleRate, std::size_t frames, float amplitude = 1.0f,
                        double phase = 0.0);
std::vector<float> WhiteNoise(std::size_t frames, float amplitude = 1.0f, std::uint32_t seed = 1);
// White noise through Paul Kellet's economy pink filter (-3 dB per octave),
// scaled to `rms`.
std::vector<float> PinkNoise(std::size_t frames, float rms, std::uint32_t seed = 1);
// `signal` faded in over its first `frames` samples (raised cosine), as a
// recording starts, so that the start is no step.
std::vector<float> FadedIn(std::vector<float> signal, std::size_t frames);
std::vector<float> Impulse(std::size_t frames, std::size_t position = 0, float amplitude = 1.0f);

double Rms(const float* samples, std::size_t frames);
inline double Rms(const std::vector<float>& v) { return Rms(v.data(), v.size()); }
double Peak(const float* samples, std::size_t frames);
inline double Peak(const std::vector<float>& v) { return Peak(v.data(), v.size()); }
inline double ToDecibels(double ratio) { return 20.0 * std::log10(ratio); }
bool AllFinite(const float* samples, std::size_t frames);
inline bool AllFinite(const std::vector<float>& v) { return AllFinite(v.data(), v.size()); }
// The largest difference between neighbouring samples in [from, to): how
// far the signal jumps at once, as a click would.
double LargestStep(const std::vector<float>& v, std::size_t from, std::size_t to);
// Index of the largest magnitude.
std::size_t PeakIndex(const std::vector<float>& v);
// Correlation coefficient (-1 to 1) of a[i] and b[i + lag] for i in
// [start, start + frames); 0 when either is silent there.
double Correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t start, std::size_t frames,
                   std::ptrdiff_t lag = 0);

} // namespace kwctest
