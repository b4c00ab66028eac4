#include "support/NoiseBands.h"

#include <cmath>
#include <numbers>

#include "dsp/filters/Biquad.h"

namespace kwctest {

std::vector<double> OctaveBand(const std::vector<float>& signal, double sampleRate, double centreHz) {
    constexpr int kOrder = 8;
    dsp::BiquadCoefficients sections[2 * dsp::biquad::kMaxButterworthSections];
    int count = dsp::biquad::ButterworthHighPass(sampleRate, centreHz / std::numbers::sqrt2, kOrder, sections);
    count += dsp::biquad::ButterworthLowPass(sampleRate, centreHz * std::numbers::sqrt2, kOrder, sections + count);
    dsp::BiquadState states[2 * dsp::biquad::kMaxButterworthSections];
    std::vector<double> band(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        double y = signal[i];
        for (int s = 0; s < count; ++s) y = states[s].Process(sections[s], y);
        band[i] = y;
    }
    return band;
}

double OctaveBandDensity(const std::vector<float>& signal, double sampleRate, double centreHz) {
    const double lo = centreHz / std::numbers::sqrt2;
    const double hi = centreHz * std::numbers::sqrt2;
    const std::vector<double> band = OctaveBand(signal, sampleRate, centreHz);
    // Many periods of the band's lowest frequency, so the filters have settled.
    const std::size_t settle = static_cast<std::size_t>(20.0 * sampleRate / lo);
    double energy = 0.0;
    std::size_t used = 0;
    for (std::size_t i = settle; i < band.size(); ++i) {
        energy += band[i] * band[i];
        ++used;
    }
    if (used == 0) return 0.0;
    return energy / static_cast<double>(used) / (hi - lo);
}

double SpectralSlopeDbPerOctave(const std::vector<float>& signal, double sampleRate, double lowestHz, int octaves) {
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int k = 0; k < octaves; ++k) {
        const double y = 10.0 * std::log10(OctaveBandDensity(signal, sampleRate, lowestHz * std::exp2(k)));
        sx += k;
        sy += y;
        sxx += static_cast<double>(k) * k;
        sxy += k * y;
    }
    const double n = octaves;
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace kwctest
