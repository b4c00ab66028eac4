/*
 * Turns audio frames into magnitude spectra and factors a set of such spectra into a few
 * non-negative templates. The small functions at the top bring record fields and counts into
 * usable ranges. MagnitudeFrame must be initialised before Analyse, which windows a frame,
 * transforms it in place and writes one row of bins. LearnTemplates takes rows like these and
 * alternates between how strongly each template sounds in each spectrum and what each template
 * looks like. Templates are kept at a sum of 1, so all loudness sits in the activations.
 */
#include "dsp/restoration/SoundTemplates.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp::dnz {

int FrameSizeOf(const DNZNONOISE& record) { return std::clamp<int>(record.FFTSize, kMinFrameSize, kMaxFrameSize); }

// frameSize must be at least 1, since std::clamp needs its lower bound not to exceed its upper
// one.
int HopOf(const DNZNONOISE& record, int frameSize) { return std::clamp<int>(record.SampleInterval, 1, frameSize); }

int TemplateCountOf(std::int32_t count) { return std::clamp<int>(count, 0, kMaxTemplates); }

int IterationCountOf(std::int32_t count) { return std::clamp<int>(count, 1, kMaxIterations); }

float PowerOf(const DNZNONOISE& record) {
    const float p = record.SpectralPower;
    // An exponent out of range falls back to 1 rather than to the nearest limit: 2.5 gives 1, not
    // 2. NaN and infinity do the same.
    return std::isfinite(p) && p >= 0.5f && p <= 2.0f ? p : 1.0f;
}

float Dot(const float* a, const float* b, int n) {
    // Eight partial sums, which the compiler keeps in vector registers.
    float s[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) s[j] += a[i + j] * b[i + j];
    float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    // The tail that fills no block of eight: for n = 19 the blocks cover 0 to 15 and this adds 16
    // to 18.
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

void AddScaled(float* v, const float* x, float a, int n) {
    for (int i = 0; i < n; ++i) v[i] += a * x[i];
}

// Scales a row to sum to 1 and returns the old sum, so that the caller can move it elsewhere: {1,
// 3} becomes {0.25, 0.75} and returns 4.
float NormaliseRow(float* row, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += row[i];
    // Written as a negation so that a NaN sum is caught too; the row is then left as it was.
    if (!(sum > 0.0)) return 0.0f;
    const auto inverse = static_cast<float>(1.0 / sum);
    for (int i = 0; i < n; ++i) row[i] *= inverse;
    return static_cast<float>(sum);
}

bool MagnitudeFrame::Init(int frameSize) {
    if (frameSize == frameSize_) return true;
    if (!fft_.Init(frameSize)) return false;
    // Set only once the transform has accepted the size, so a failed call is tried again next time
    // instead of passing for done.
    frameSize_ = frameSize;
    const auto n = static_cast<std::size_t>(frameSize);
    window_.resize(n);
    re_.assign(n, 0.0f);
    im_.assign(n, 0.0f);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // A periodic Hann window: dividing by n rather than n - 1 makes it sum to n / 2.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        window_[i] = static_cast<float>(w);
        sum += w;
    }
    // For n = 1024 the window sums to 512 and the scale is 1/256. With an unscaled forward
    // transform, a sine centred on a bin then reads as its amplitude.
    scale_ = static_cast<float>(2.0 / sum);
    return true;
}

void MagnitudeFrame::Analyse(const float* frame, float power, float* out) {
    for (int i = 0; i < frameSize_; ++i) {
        re_[static_cast<std::size_t>(i)] = frame[i] * window_[static_cast<std::size_t>(i)];
        im_[static_cast<std::size_t>(i)] = 0.0f;
    }
    Finish(power, out);
}

void MagnitudeFrame::Analyse(const double* frame, float power, float* out) {
    for (int i = 0; i < frameSize_; ++i) {
        re_[static_cast<std::size_t>(i)] = static_cast<float>(frame[i]) * window_[static_cast<std::size_t>(i)];
        im_[static_cast<std::size_t>(i)] = 0.0f;
    }
    Finish(power, out);
}

void MagnitudeFrame::Finish(float power, float* out) {
    fft_.FFT(re_.data(), im_.data(), IppFFT32::kForward);
    const int bins = GetBins();
    for (int k = 0; k < bins; ++k) {
        // The scale goes into the output only; re_ and im_ keep the unscaled spectrum, which is
        // what Inverse starts from.
        const float re = re_[static_cast<std::size_t>(k)] * scale_;
        const float im = im_[static_cast<std::size_t>(k)] * scale_;
        const float magnitude = std::sqrt(re * re + im * im);
        out[k] = power == 1.0f ? magnitude : std::pow(magnitude, power);
    }
}

void MagnitudeFrame::Inverse() { fft_.FFT(re_.data(), im_.data(), IppFFT32::kInverse); }

void LearnTemplates(const float* spectra, int count, int bins, int templates, int iterations, bool warm,
                    std::vector<float>& w) {
    if (count < 1 || bins < 1 || templates < 1) return;
    const auto B = static_cast<std::size_t>(bins);
    const auto K = static_cast<std::size_t>(templates);
    const auto T = static_cast<std::size_t>(count);
    double total = 0.0;
    for (std::size_t i = 0; i < T * B; ++i) total += spectra[i];
    const auto meanValue = static_cast<float>(total / static_cast<double>(T * B));
    const float floor = std::max(meanValue * 1e-6f, kModelFloor);
    // A warm start needs templates of exactly this shape; with another size they are built afresh.
    if (!warm || w.size() != K * B) {
        w.assign(K * B, 0.0f);
        // Spectra spread over the set, each slightly different from a flat
        // spectrum so that no two templates start equal.
        for (std::size_t j = 0; j < K; ++j) {
            // The middle of each of K equal stretches: 10 spectra and 2 templates pick rows 2 and
            // 7. With more templates than spectra, rows repeat.
            const std::size_t t = std::min(T - 1, (2 * j + 1) * T / (2 * K));
            for (std::size_t k = 0; k < B; ++k)
                w[j * B + k] = spectra[t * B + k] + meanValue * (0.01f + 0.001f * static_cast<float>((j * 31 + k * 7) % 17));
        }
    }
    for (std::size_t j = 0; j < K; ++j)
        if (NormaliseRow(&w[j * B], bins) == 0.0f) std::fill(&w[j * B], &w[j * B] + B, 1.0f / static_cast<float>(B));
    std::vector<float> h(T * K);
    for (std::size_t t = 0; t < T; ++t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < B; ++k) sum += spectra[t * B + k];
        // Splits the spectrum's total evenly: 6 over 3 templates gives 2 each. The floor keeps a
        // silent spectrum's activations above zero.
        std::fill(&h[t * K], &h[t * K] + K, std::max(static_cast<float>(sum / static_cast<double>(K)), floor));
    }
    std::vector<float> model(B);
    std::vector<float> ratio(B);
    std::vector<float> numerator(K * B);
    std::vector<float> denominator(K);
    // Rebuilds spectrum t from the current factors and leaves measured over modelled in ratio;
    // above 1 means the model is too quiet there. Both update steps read that result, so it must
    // be called afresh for each t.
    auto fit = [&](std::size_t t) {
        std::fill(model.begin(), model.end(), kModelFloor);
        for (std::size_t j = 0; j < K; ++j) AddScaled(model.data(), &w[j * B], h[t * K + j], bins);
        for (std::size_t k = 0; k < B; ++k) ratio[k] = spectra[t * B + k] / model[k];
    };
    for (int it = 0; it < iterations; ++it) {
        // Activations, with the templates held (each template sums to 1).
        for (std::size_t t = 0; t < T; ++t) {
            fit(t);
            // The multiplicative update for Kullback-Leibler divergence. Its usual divisor, the
            // template's sum, is 1 here and so is left out.
            for (std::size_t j = 0; j < K; ++j) h[t * K + j] *= Dot(&w[j * B], ratio.data(), bins);
        }
        // Templates, with the activations held.
        std::fill(numerator.begin(), numerator.end(), 0.0f);
        std::fill(denominator.begin(), denominator.end(), 0.0f);
        for (std::size_t t = 0; t < T; ++t) {
            fit(t);
            for (std::size_t j = 0; j < K; ++j) {
                AddScaled(&numerator[j * B], ratio.data(), h[t * K + j], bins);
                denominator[j] += h[t * K + j];
            }
        }
        for (std::size_t j = 0; j < K; ++j) {
            if (!(denominator[j] > 0.0f)) continue;
            const float inverse = 1.0f / denominator[j];
            for (std::size_t k = 0; k < B; ++k) w[j * B + k] *= numerator[j * B + k] * inverse;
            const float norm = NormaliseRow(&w[j * B], bins);
            // Hands the template's lost scale to its activations, so their product, and with it
            // the model, stays the same.
            for (std::size_t t = 0; t < T; ++t) h[t * K + j] *= norm;
        }
    }
}

} // namespace dsp::dnz
