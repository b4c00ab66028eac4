#pragma once
// How the power of a noise is spread over frequency, measured in octave bands.
#include <vector>

namespace kwctest {

// `signal` through an eighth-order Butterworth band-pass from centreHz / sqrt 2
// to centreHz * sqrt 2.
std::vector<double> OctaveBand(const std::vector<float>& signal, double sampleRate, double centreHz);

// Power per hertz in the octave band centred on centreHz: the mean square of
// the OctaveBand signal (its settling left out), divided by the band's width.
double OctaveBandDensity(const std::vector<float>& signal, double sampleRate, double centreHz);

// The least-squares slope, in dB per octave, of the band densities of the
// `octaves` octave bands from lowestHz up.
double SpectralSlopeDbPerOctave(const std::vector<float>& signal, double sampleRate, double lowestHz, int octaves);

} // namespace kwctest
