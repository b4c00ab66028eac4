#pragma once
// How long a reverb rings, as an acoustician measures it from an impulse
// response.
#include <cstddef>
#include <vector>

namespace kwctest {

// Seconds for the energy of `response` (from sample `from` on) to fall by
// 60 dB: Schroeder's backward integration gives the decay curve, and the
// least-squares line through it from 5 to 35 dB below its start (T30) is
// extended to 60 dB. 0 when the curve never falls 35 dB.
double DecayTime(const std::vector<float>& response, double sampleRate, std::size_t from = 0);

// The same for the octave band of `response` centred on centreHz (an
// eighth-order Butterworth band-pass from centre / sqrt 2 to centre * sqrt 2).
double BandDecayTime(const std::vector<float>& response, double sampleRate, double centreHz, std::size_t from = 0);

} // namespace kwctest
