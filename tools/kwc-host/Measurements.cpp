/*
 * Renders test signals through a component and reads levels in dB from what comes out. The
 * response and static curve measurements both build their input on Silence, run it through
 * RenderRealtime and look at output channel 0 only. They evaluate single frequencies with a
 * rotating phasor, while SpectrumDb uses one FFT and picks the highest bin of each band. All
 * levels end in ToDecibels, so a missing or silent output reads as minus infinity.
 */
#include "Measurements.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "AudioFile.h"
#include "Render.h"
#include "dsp/fft/IppFFT.h"

namespace kwchost {

namespace {

constexpr int kBlock = 4096;
// Long enough for the narrowest bell at 20 Hz to ring out.
constexpr double kImpulseSeconds = 2.0;
// Below full scale, so nothing limits or clips it on its way through.
constexpr double kImpulseLevel = 0.5;
constexpr double kToneHz = 1000.0;
// Every level's tone runs this long; the last quarter is measured.
constexpr double kToneSeconds = 2.0;

// A component without input channels still gets one silent channel, so the input keeps its length
// in frames.
AudioBuffer Silence(const kwc::AudioFilter& component, int rate, std::int64_t frames) {
    AudioBuffer input;
    input.sampleRate = rate;
    const int channels = std::max(1, component.GetNumberOfInputChannels());
    input.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    return input;
}

// The amplitude of the tone at `hz` in signal[from..end), Hann-windowed.
double ToneAmplitude(const std::vector<float>& signal, double hz, int rate, std::size_t from) {
    const std::size_t n = signal.size() - from;
    std::complex<double> sum = 0, phasor = 1;
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / rate);
    double weights = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        sum += w * static_cast<double>(signal[from + i]) * phasor;
        weights += w;
        phasor *= step;
        // Repeated multiplication lets the phasor's length drift through rounding, so it is
        // brought back to 1 every 1024 samples.
        if ((i & 1023) == 0) phasor /= std::abs(phasor);
    }
    // A real sine of amplitude A puts only A / 2 at its positive frequency, hence the factor 2;
    // dividing by the summed weights takes out the window's own gain.
    return weights > 0 ? 2.0 * std::abs(sum) / weights : 0.0;
}

} // namespace

// A magnitude of 0.5 gives about -6.02 dB. Zero, negative and NaN input all fail the comparison
// and give minus infinity.
double ToDecibels(double magnitude) {
    return magnitude > 0 ? 20.0 * std::log10(magnitude) : -std::numeric_limits<double>::infinity();
}

// Four points from 20 to 20000 are 20, 200, 2000 and 20000. A count of 1 gives lo alone, which
// avoids dividing by count - 1 = 0, and a count of zero or less gives an empty list.
std::vector<double> LogSpacedFrequencies(double lo, double hi, int count) {
    std::vector<double> hz(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        hz[static_cast<std::size_t>(i)] = count == 1 ? lo : lo * std::pow(hi / lo, static_cast<double>(i) / (count - 1));
    return hz;
}

std::vector<double> MeasureMagnitudeResponse(kwc::AudioFilter& component, int rate, const std::vector<double>& hz) {
    AudioBuffer input = Silence(component, rate, static_cast<std::int64_t>(kImpulseSeconds * rate));
    for (auto& channel : input.channels) channel[0] = static_cast<float>(kImpulseLevel);
    AudioBuffer output;
    RenderRealtime(component, input, output, kBlock);
    std::vector<double> db(hz.size(), -std::numeric_limits<double>::infinity());
    if (output.channels.empty()) return db;
    const std::vector<float>& h = output.channels[0];
    for (std::size_t k = 0; k < hz.size(); ++k) {
        // The transform of the impulse response at exactly this frequency.
        std::complex<double> sum = 0, phasor = 1;
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz[k] / rate);
        for (std::size_t n = 0; n < h.size(); ++n) {
            sum += static_cast<double>(h[n]) * phasor;
            phasor *= step;
            if ((n & 1023) == 0) phasor /= std::abs(phasor);
        }
        // Dividing by the impulse's level makes a component that passes its input unchanged read 0
        // dB.
        db[k] = ToDecibels(std::abs(sum) / kImpulseLevel);
    }
    return db;
}

std::vector<double> MeasureStaticCurve(kwc::AudioFilter& component, int rate, const std::vector<double>& levelsDb) {
    const auto frames = static_cast<std::int64_t>(kToneSeconds * rate);
    std::vector<double> out;
    out.reserve(levelsDb.size());
    for (double level : levelsDb) {
        AudioBuffer input = Silence(component, rate, frames);
        const double amplitude = std::pow(10.0, level / 20.0);
        for (auto& channel : input.channels)
            for (std::int64_t i = 0; i < frames; ++i)
                channel[static_cast<std::size_t>(i)] =
                    static_cast<float>(amplitude * std::sin(2.0 * M_PI * kToneHz * static_cast<double>(i) / rate));
        AudioBuffer output;
        RenderRealtime(component, input, output, kBlock);
        // Under four samples the last quarter would be empty, so the level is entered as minus
        // infinity; the result keeps one entry per input level.
        if (output.channels.empty() || output.channels[0].size() < 4) {
            out.push_back(-std::numeric_limits<double>::infinity());
            continue;
        }
        const std::vector<float>& y = output.channels[0];
        // At 48000 Hz a full output has 96000 samples, so measuring starts at 72000 and covers
        // 24000 samples, which is 500 periods of the tone.
        out.push_back(ToDecibels(ToneAmplitude(y, kToneHz, rate, y.size() - y.size() / 4)));
    }
    return out;
}

std::vector<double> SpectrumDb(const std::vector<float>& signal, int rate, const std::vector<double>& hz) {
    std::vector<double> db(hz.size(), -std::numeric_limits<double>::infinity());
    if (signal.empty() || hz.empty()) return db;
    int size = 1;
    while (size < static_cast<int>(signal.size())) size *= 2;
    // The samples past the signal's end stay zero: 48000 samples are padded to 65536, which makes
    // the bins about 0.73 Hz wide.
    std::vector<double> re(static_cast<std::size_t>(size)), im(static_cast<std::size_t>(size));
    double weights = 0;
    const double n = static_cast<double>(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / n);
        re[i] = w * signal[i];
        weights += w;
    }
    dsp::IppFFT fft(size);
    fft.FFT(re.data(), im.data(), dsp::IppFFT::kForward);
    const double binHz = static_cast<double>(rate) / size;
    for (std::size_t k = 0; k < hz.size(); ++k) {
        // The band reaches halfway to each neighbour on the log scale.
        const double lo = k > 0 ? std::sqrt(hz[k - 1] * hz[k]) : hz[k];
        // For 100, 200 and 400 Hz the middle band runs from about 141 to 283 Hz. The first and
        // last bands have no outer neighbour and stop at their own frequency.
        const double hi = k + 1 < hz.size() ? std::sqrt(hz[k] * hz[k + 1]) : hz[k];
        int first = static_cast<int>(std::ceil(lo / binHz)), last = static_cast<int>(std::floor(hi / binHz));
        // At low frequencies a band can be narrower than a bin and hold none, so the nearest bin
        // stands in for it.
        if (last < first) first = last = static_cast<int>(std::lround(hz[k] / binHz));
        double peak = 0;
        // Bins above size / 2 only mirror the lower half for real input, so they are left out; a
        // band wholly above that reads minus infinity.
        for (int b = std::max(first, 0); b <= std::min(last, size / 2); ++b)
            peak = std::max(peak, std::hypot(re[static_cast<std::size_t>(b)], im[static_cast<std::size_t>(b)]));
        db[k] = ToDecibels(2.0 * peak / weights);
    }
    return db;
}

} // namespace kwchost
