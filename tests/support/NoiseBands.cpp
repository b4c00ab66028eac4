/*
 * Measures noise per octave, either as a filtered signal over time or as power density from
 * averaged spectra. OctaveBands does the costly transform once in its constructor, and Density
 * then only sums bins, so several bands of one signal should share an object. The slope function
 * does this and fits a straight line through the band levels in dB.
 */
#include "support/NoiseBands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/filters/Biquad.h"
#include "support/ReferenceFFT.h"

namespace kwctest {

namespace {
constexpr std::size_t kSegment = 16384;
} // namespace

std::vector<double> OctaveBand(const std::vector<float>& signal, double sampleRate, double centreHz) {
    constexpr int kOrder = 8;
    dsp::BiquadCoefficients sections[2 * dsp::biquad::kMaxButterworthSections];
    // The low-pass sections are appended behind the high-pass ones and `count` covers both. A
    // centre of 1000 Hz gives edges near 707 and 1414 Hz.
    int count = dsp::biquad::ButterworthHighPass(sampleRate, centreHz / std::numbers::sqrt2, kOrder, sections);
    count += dsp::biquad::ButterworthLowPass(sampleRate, centreHz * std::numbers::sqrt2, kOrder, sections + count);
    dsp::BiquadState states[2 * dsp::biquad::kMaxButterworthSections];
    std::vector<double> band(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        double y = signal[i];
        // The sections run in series, and each keeps its own state from sample to sample.
        for (int s = 0; s < count; ++s) y = states[s].Process(sections[s], y);
        band[i] = y;
    }
    return band;
}

OctaveBands::OctaveBands(const std::vector<float>& signal, double sampleRate) : binHz_(sampleRate / kSegment) {
    const std::size_t n = std::min(kSegment, signal.size());
    density_.assign(n / 2 + 1, 0.0);
    // Too short for a spectrum: the single zero bin stays and the density reads 0.
    if (n < 2) return;
    std::vector<double> window(n);
    double windowPower = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        windowPower += window[i] * window[i];
    }
    binHz_ = sampleRate / static_cast<double>(n);
    // Two real segments at once: one as the real part, the other as the
    // imaginary part, told apart by the symmetry of their spectra.
    std::vector<std::size_t> starts;
    // Only whole segments are used: 40000 samples give starts 0, 8192 and 16384, and the last one
    // goes unpaired. A signal shorter than a segment is one segment of its own length.
    for (std::size_t start = 0; start + n <= signal.size(); start += n / 2) starts.push_back(start);
    for (std::size_t s = 0; s < starts.size(); s += 2) {
        const bool pair = s + 1 < starts.size();
        std::vector<std::complex<double>> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = {window[i] * signal[starts[s] + i], pair ? window[i] * signal[starts[s + 1] + i] : 0.0};
        const std::vector<std::complex<double>> spectrum = ReferenceDft(x, 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            // A real signal's spectrum equals its mirrored conjugate, so the sum keeps the first
            // segment and the difference the second. The modulo maps bin 0 onto itself.
            const std::complex<double> mirror = std::conj(spectrum[(n - k) % n]);
            const std::complex<double> first = 0.5 * (spectrum[k] + mirror);
            const std::complex<double> second = std::complex<double>(0.0, -0.5) * (spectrum[k] - mirror);
            density_[k] += std::norm(first) + (pair ? std::norm(second) : 0.0);
        }
    }
    // Both halves of the spectrum in the one-sided density, except at DC
    // and Nyquist.
    const double scale = 1.0 / (static_cast<double>(starts.size()) * windowPower * sampleRate);
    // An odd n has no Nyquist bin, so only DC is left undoubled then.
    for (std::size_t k = 0; k < density_.size(); ++k)
        density_[k] *= (k == 0 || 2 * k == n ? 1.0 : 2.0) * scale;
}

double OctaveBands::Density(double centreHz) const {
    const double lo = centreHz / std::numbers::sqrt2, hi = centreHz * std::numbers::sqrt2;
    double power = 0.0;
    for (std::size_t k = 0; k < density_.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz_;
        // The upper edge is excluded so that neighbouring octaves do not both count a bin on their
        // border. A band reaching beyond Nyquist is still divided by its full width and reads low.
        if (hz >= lo && hz < hi) power += density_[k] * binHz_;
    }
    return power / (hi - lo);
}

double OctaveBandDensity(const std::vector<float>& signal, double sampleRate, double centreHz) {
    return OctaveBands(signal, sampleRate).Density(centreHz);
}

double SpectralSlopeDbPerOctave(const std::vector<float>& signal, double sampleRate, double lowestHz, int octaves) {
    const OctaveBands bands(signal, sampleRate);
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int k = 0; k < octaves; ++k) {
        // A band without power gives minus infinity here and spoils the fit, so every octave must
        // hold some signal.
        const double y = 10.0 * std::log10(bands.Density(lowestHz * std::exp2(k)));
        sx += k;
        sy += y;
        sxx += static_cast<double>(k) * k;
        sxy += k * y;
    }
    const double n = octaves;
    // At least two octaves are needed, or the divisor is zero. Levels 0, -3, -6 give (-45 + 27) /
    // 6 = -3 dB per octave.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace kwctest
