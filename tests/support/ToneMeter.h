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

// Everything in samples [start, start + frames) that is not the tone at
// `frequency` (aliases, images, distortion, noise), relative to the tone, in
// dB: the RMS left after a least-squares fit of the tone and an offset is
// taken away, over the tone's own RMS. -inf for a pure tone; 0 with no tone.
double SpuriousLevelDb(const std::vector<float>& signal, double frequency, double sampleRate, std::size_t start,
                       std::size_t frames);

} // namespace kwctest
