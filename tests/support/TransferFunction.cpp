/*
 * Estimates how a system scales each frequency from recordings of its input and output, then finds
 * the first notch in the result. The measurement sums windowed spectra over the chosen span and
 * returns fftSize / 2 + 1 magnitudes. The dip search takes that whole vector, because it works out
 * the bin width from its size and the sample rate. No state is kept between calls.
 */
#include "support/TransferFunction.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/fft/IppFFT.h"

namespace kwctest {

std::vector<double> TransferMagnitude(const std::vector<float>& input, const std::vector<float>& output,
                                      std::size_t start, std::size_t frames, int fftSize) {
    const auto n = static_cast<std::size_t>(fftSize);
    const std::size_t bins = n / 2 + 1;
    std::vector<double> window(n);
    // Dividing by n rather than n - 1 makes the window periodic, so copies shifted by n / 2 add up
    // to exactly 1.
    for (std::size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    dsp::IppFFT fft(fftSize);
    std::vector<double> xr(n), xi(n), yr(n), yi(n);
    std::vector<std::complex<double>> cross(bins);
    std::vector<double> power(bins, 0.0);
    const std::size_t end = std::min({start + frames, input.size(), output.size()});
    // Segments from `start` on, the last one reaching `end` or beyond.
    for (std::size_t at = start;; at += n / 2) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = at + i;
            xr[i] = k < end ? window[i] * input[k] : 0.0;
            yr[i] = k < end ? window[i] * output[k] : 0.0;
            xi[i] = yi[i] = 0.0;
        }
        fft.FFT(xr.data(), xi.data(), dsp::IppFFT::kForward);
        fft.FFT(yr.data(), yi.data(), dsp::IppFFT::kForward);
        for (std::size_t b = 0; b < bins; ++b) {
            const std::complex<double> x(xr[b], xi[b]);
            const std::complex<double> y(yr[b], yi[b]);
            // Keeping the phase lets output parts unrelated to the input average out over the
            // segments. Both sums cover the same segments, so their ratio needs no division by the
            // count.
            cross[b] += y * std::conj(x);
            power[b] += std::norm(x);
        }
        // With start 0, end 1000 and n 512 the segments begin at 0, 256 and 512, and the last is
        // padded with zeros from sample 1000.
        if (at + n >= end) break;
    }
    std::vector<double> magnitude(bins, 0.0);
    for (std::size_t b = 0; b < bins; ++b)
        magnitude[b] = power[b] > 0.0 ? std::abs(cross[b]) / power[b] : 0.0;
    return magnitude;
}

double FirstDipHz(const std::vector<double>& magnitude, double sampleRate, double loHz, double belowDb) {
    if (magnitude.size() < 3) return 0.0;
    const double binHz = sampleRate / (2.0 * static_cast<double>(magnitude.size() - 1));
    auto db = [&](std::size_t b) { return 20.0 * std::log10(magnitude[b] + 1e-12); };
    // Starting at bin 1 or later guarantees the left neighbour that the parabola reads.
    std::size_t b = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(loHz / binHz)));
    while (b + 1 < magnitude.size() && db(b) >= belowDb) ++b;
    if (b + 1 >= magnitude.size()) return 0.0;
    while (b + 2 < magnitude.size() && magnitude[b + 1] < magnitude[b]) ++b;
    const double a = db(b - 1), m = db(b), c = db(b + 1);
    // Values of -20, -30 and -26 dB give a curve of 14 and a shift of 0.5 * 6 / 14, about 0.21
    // bins towards the lower right side.
    const double curve = a - 2.0 * m + c;
    const double shift = curve > 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
    return (static_cast<double>(b) + shift) * binHz;
}

} // namespace kwctest
