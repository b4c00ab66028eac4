#pragma once
// How the power of a noise is spread over frequency, measured in octave bands.
#include <vector>

namespace kwctest {

// `signal` through an eighth-order Butterworth band-pass from centreHz / sqrt 2
// to centreHz * sqrt 2: the band as it unfolds in time, for meters that need
// its envelope (a decay time). The densities below do not use it.
std::vector<double> OctaveBand(const std::vector<float>& signal, double sampleRate, double centreHz);

// The spectrum of a signal read in octave bands: the Welch average of
// Hann-windowed periodograms (segments of 16384 samples, half overlapping)
// as a one-sided power per hertz. The bins come from the tests' own
// transform, not from the library's filters.
class OctaveBands {
public:
    OctaveBands(const std::vector<float>& signal, double sampleRate);
    // Power per hertz in the octave band centred on centreHz (centre / sqrt 2
    // to centre * sqrt 2): the power of the bins inside it over its width.
    double Density(double centreHz) const;

private:
    double binHz_;
    std::vector<double> density_;
};

// One band of a signal's spectrum; OctaveBands reads several at the cost of one.
double OctaveBandDensity(const std::vector<float>& signal, double sampleRate, double centreHz);

// The least-squares slope, in dB per octave, of the band densities of the
// `octaves` octave bands from lowestHz up.
double SpectralSlopeDbPerOctave(const std::vector<float>& signal, double sampleRate, double lowestHz, int octaves);

} // namespace kwctest
