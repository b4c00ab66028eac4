/*
 * Turns a designed phase spectrum into a windowed FIR and runs a stereo pair through it by fast
 * convolution. Allocate has to come first: without buffers Process returns and leaves the outputs
 * unwritten. FinishDesign makes the filter spectrum; Process collects input while it plays the
 * result of the block before, and calls ConvolveBlock when a block is full. The delay lines run
 * beside this with a position of their own.
 */
#include "components/filters/GraphicPhaseShifterDSP.h"

#include "dsp/core/FiniteSamples.h"

namespace kwc::components {
namespace {

void Zero(std::vector<double>& v, int n) { v.assign(static_cast<std::size_t>(n), 0.0); }

} // namespace

// Repeats the sizes Allocate derives, so the latency is known before buffers exist; the two must
// stay in step. For 4096, L is 1024, hop 3073 and the latency 3073 + 512 = 3585.
int GraphicPhaseShifterDSP::LatencyFor(int size) {
    const int n = std::clamp(size, kSmallestSize, kLargestSize);
    const int l = n / 4;
    return n - l + 1 + l / 2;
}

void GraphicPhaseShifterDSP::Allocate(int size) {
    size_ = std::clamp(size, kSmallestSize, kLargestSize);
    filterLength_ = size_ / 4;
    transform_.Init(size_);
    designTransform_.Init(filterLength_);
    hop_ = size_ - filterLength_ + 1;
    latency_ = hop_ + filterLength_ / 2;
    block_ = 0;
    delay_ = 0;
    // This also clears the tail of the input blocks: Process writes only their first hop_ entries,
    // so the L − 1 entries behind stay zero.
    for (auto* v : {&filterRe_, &filterIm_, &inputRe_, &inputIm_, &accumulatorRe_, &accumulatorIm_, &spectrumRe_,
                    &spectrumIm_, &designRe_, &designIm_})
        Zero(*v, size_);
    Zero(delay0_, latency_);
    Zero(delay1_, latency_);
}

void GraphicPhaseShifterDSP::FinishDesign() {
    const int l = filterLength_;
    const int h = l / 2;
    designTransform_.FFT(designRe_.data(), designIm_.data(), dsp::IppFFT::kInverse);
    // Lag 0 moves to tap h, the centre of a Hann window that is 1 there
    // (for odd L too) and also divides by L, the inverse transform's scale.
    std::fill(filterRe_.begin(), filterRe_.end(), 0.0);
    std::fill(filterIm_.begin(), filterIm_.end(), 0.0);
    for (int n = 0; n < l; ++n) {
        const double w = 0.5 * (1.0 + std::cos(kTwoPi * static_cast<double>(n - h) / static_cast<double>(l))) /
                         static_cast<double>(l);
        // With L = 8 and h = 4, tap 4 takes lag 0 with weight 1/8, tap 3 takes lag 7 (that is, −1)
        // and tap 0 takes lag 4 with weight 0.
        const std::size_t lag = static_cast<std::size_t>((n + l - h) % l);
        filterRe_[static_cast<std::size_t>(n)] = w * designRe_[lag];
        filterIm_[static_cast<std::size_t>(n)] = w * designIm_[lag];
    }
    transform_.FFT(filterRe_.data(), filterIm_.data(), dsp::IppFFT::kForward);
}

void GraphicPhaseShifterDSP::Process(const float* in0, const float* in1, float* out0, float* out1,
                                     Shifted shifted, int frames) {
    if (!HasBuffers()) return;
    int pos = 0;
    while (pos < frames) {
        // A run stops at the end of the frames, the block or the delay line, whichever is nearest,
        // so the inner loop never wraps. At N = 32 the block wraps after 25 samples, the delay
        // after 29.
        const int n = std::min({frames - pos, hop_ - block_, latency_ - delay_});
        const double* shifted0 = accumulatorRe_.data() + block_;
        const double* shifted1 = accumulatorIm_.data() + block_;
        double* late0 = delay0_.data() + delay_;
        double* late1 = delay1_.data() + delay_;
        double* block0 = inputRe_.data() + block_;
        double* block1 = inputIm_.data() + block_;
        for (int i = 0; i < n; ++i) {
            // Both inputs are read before either output is written: the
            // host may hand the same buffers in and out.
            const double x0 = dsp::FiniteOrSilence(in0[pos + i]);
            const double x1 = dsp::FiniteOrSilence(in1[pos + i]);
            const double o0 = shifted == Shifted::kSecond ? late0[i] : shifted0[i];
            const double o1 = shifted == Shifted::kFirst ? late1[i] : shifted1[i];
            // The delayed samples were read above, before this overwrites them, which gives a
            // delay of exactly latency_ samples.
            block0[i] = late0[i] = x0;
            block1[i] = late1[i] = x1;
            out0[pos + i] = static_cast<float>(o0);
            out1[pos + i] = static_cast<float>(o1);
        }
        pos += n;
        block_ += n;
        delay_ += n;
        if (block_ == hop_) {
            ConvolveBlock();
            block_ = 0;
        }
        if (delay_ == latency_) delay_ = 0;
    }
}

void GraphicPhaseShifterDSP::ConvolveBlock() {
    const std::size_t n = static_cast<std::size_t>(size_);
    const std::size_t hop = static_cast<std::size_t>(hop_);
    double* sr = spectrumRe_.data();
    double* si = spectrumIm_.data();
    transform_.FFT(inputRe_.data(), inputIm_.data(), sr, si, dsp::IppFFT::kForward);
    for (std::size_t k = 0; k < n; ++k) {
        const double hr = filterRe_[k];
        const double hi = filterIm_[k];
        const double r = hr * sr[k] - hi * si[k];
        si[k] = hr * si[k] + hi * sr[k];
        sr[k] = r;
    }
    transform_.FFT(sr, si, dsp::IppFFT::kInverse);
    // The taps are real, so the real part carries channel 0 and the
    // imaginary part channel 1.
    const double scale = 1.0 / static_cast<double>(n);
    for (auto [acc, result] : {std::pair{accumulatorRe_.data(), sr}, std::pair{accumulatorIm_.data(), si}}) {
        // The previous result's last L − 1 values start at acc[hop]; they must be added to the
        // front before the second loop overwrites them.
        for (std::size_t i = 0; i < n - hop; ++i) acc[i] = result[i] * scale + acc[i + hop];
        for (std::size_t i = n - hop; i < n; ++i) acc[i] = result[i] * scale;
    }
}

} // namespace kwc::components
