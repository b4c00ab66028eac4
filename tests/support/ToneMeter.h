#pragma once
// Level of one sine frequency in a signal, as a spectrum analyser tuned to it
// would read it: other frequencies, and a partial last period, barely count.
#include <cstddef>
#include <vector>

namespace kwctest {

// Amplitude of the component at `frequency` in samples [start, start + frames),
// measured over the whole number of periods that fit.
double ToneAmplitude(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
                     std::size_t frames);

// Gain in dB of `output` over `input` at `frequency`, both measured over the
// same samples.
double ToneGainDb(const std::vector<float>& input, const std::vector<float>& output, double frequency,
                  double sampleRate, std::size_t start, std::size_t frames);

// THD+N in dB: the power of everything but the sine at `frequency` (its
// harmonics, noise and hum) against the whole signal's power, in samples
// [start, start + frames) cut to whole periods.
double ThdPlusNoiseDb(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
                      std::size_t frames);

} // namespace kwctest
