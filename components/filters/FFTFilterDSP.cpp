/*
 * Designs a symmetric FIR kernel from sampled gains and convolves each channel with it block by
 * block. Allocate fixes the sizes and clears the state, FinishDesign turns the gains in designRe_
 * into halfResponse_, and Process collects input until a block is full, when BlockStep filters it.
 * Output is read from accumulators that earlier blocks filled, which is where the latency comes
 * from. The channels share one pair of block positions and one set of scratch buffers, so they
 * advance in step.
 */
#include "components/filters/FFTFilterDSP.h"

#include <algorithm>

#include "dsp/core/FiniteSamples.h"
#include "dsp/fft/FFTWindow.h"

namespace kwc::components {
namespace {

// The side-lobe rejection the Kaiser window is shaped for, in dB.
constexpr double kWindowAttenuation = 140.0;
constexpr int kLastWindowType = dsp::kWindowTypeCount - 1;

// assign overwrites the old contents as well as setting the size; a plain resize would keep stale
// samples.
template <class T>
void Zero(std::vector<T>& v, int n) {
    v.assign(static_cast<std::size_t>(n), T{});
}

} // namespace

// A size of 32 gives 128; 24000 needs at least 96000 and gives 131072.
int FFTFilterDSP::TransformLengthFor(int filterSize) {
    const int m = std::clamp(filterSize, kSmallestFilterSize, kLargestFilterSize);
    int n = 1;
    while (n < 4 * m) n <<= 1;
    return n;
}

// Equals end_ as Allocate computes it: for a size of 32, 16 + 128 − 32 + 1 = 113. The two formulas
// must stay equal, or the reported delay no longer matches the sound.
int FFTFilterDSP::LatencyFor(int filterSize) {
    const int m = std::clamp(filterSize, kSmallestFilterSize, kLargestFilterSize);
    return m / 2 + TransformLengthFor(m) - m + 1;
}

FFTFilterDSP::FFTFilterDSP() = default;

void FFTFilterDSP::Allocate(int filterSize, int channels) {
    filterSize_ = std::clamp(filterSize, kSmallestFilterSize, kLargestFilterSize);
    length_ = TransformLengthFor(filterSize_);
    channels_ = std::max(channels, 0);
    blockTransform_.Init(length_);
    transform_.Init(length_);
    designTransform_.Init(filterSize_);
    const std::size_t blocks = static_cast<std::size_t>(channels_);
    input_.resize(blocks);
    for (auto& block : input_) Zero(block, length_);
    accumulator_.resize(blocks);
    for (auto& block : accumulator_) Zero(block, length_);
    const int bins = length_ / 2 + 1;
    Zero(spectrumRe_, bins);
    Zero(spectrumIm_, bins);
    Zero(filtered_, length_);
    Zero(response_, length_);
    Zero(halfResponse_, bins);
    Zero(designRe_, length_);
    Zero(designIm_, length_);
    Zero(window_, filterSize_ / 2);
    // For a size of 32 and a length of 128, start_ is 15, hop_ 98 and end_ 113, which leaves 15
    // zeros on either side. Process writes only start_ .. end_ − 1, so these margins stay zero
    // from block to block.
    start_ = filterSize_ / 2 - 1;
    hop_ = length_ - filterSize_ + 2;
    end_ = hop_ + filterSize_ / 2 - 1;
    write_ = start_;
    read_ = 0;
}

void FFTFilterDSP::FinishDesign(int windowType) {
    const int m = filterSize_;
    const int h = m / 2;
    double* re = designRe_.data();
    double* im = designIm_.data();
    std::fill(re + h + 1, re + length_, 0.0);
    std::fill(im, im + length_, 0.0);
    // Bins 0 and M/2 have no mirror image in the M-point spectrum: at half
    // weight the one-sided sum below is the real, even inverse transform of
    // the whole spectrum, and a flat curve gives a single tap of exactly 1.
    re[0] *= 0.5;
    if (m % 2 == 0) re[h] *= 0.5;
    designTransform_.FFT(re, im, dsp::IppFFT::kInverse);

    dsp::GetFFTWindow(window_.data(), h, 1.0, std::clamp(windowType, 0, kLastWindowType) + dsp::kHalfFromCentre,
                      kWindowAttenuation);
    // The one-sided sum counts every other bin once, so 2 / M normalizes it;
    // 1 / N is the block's inverse transform's.
    const double scale = 2.0 / static_cast<double>(m) / static_cast<double>(length_);
    std::fill(response_.begin(), response_.end(), 0.0);
    // Lag k goes to index k and lag −k to length_ − k, which keeps the kernel centred on index 0.
    // Lag 0 is stored once, so h values give 2h − 1 taps.
    for (int k = 0; k < h; ++k) {
        const double tap = window_[static_cast<std::size_t>(k)] * re[k] * scale;
        response_[static_cast<std::size_t>(k)] = tap;
        if (k > 0) response_[static_cast<std::size_t>(length_ - k)] = tap;
    }
    std::fill(im, im + length_, 0.0);
    // An even, real kernel has a real, even spectrum.
    transform_.FFT(response_.data(), im, dsp::IppFFT::kForward);
    // response_ held the taps until the transform and now holds their spectrum; the blocks use
    // this float copy of its first half.
    for (std::size_t k = 0; k < halfResponse_.size(); ++k) halfResponse_[k] = static_cast<float>(response_[k]);
}

void FFTFilterDSP::Process(const float* const* in, float* const* out, int channels, int frames) {
    if (!HasBuffers()) return;
    channels = std::min(channels, channels_);
    int pos = 0;
    while (pos < frames) {
        // Stops at the end of the block, so calls of whatever length fill blocks of exactly hop_
        // samples. write_ is always reset on reaching end_, so n is at least 1.
        const int n = std::min(frames - pos, end_ - write_);
        for (int c = 0; c < channels; ++c) {
            float* block = input_[static_cast<std::size_t>(c)].data() + write_;
            const float* x = in[c] + pos;
            // The input is taken before the output is written, so in[c] and out[c] may be the same
            // buffer.
            for (int i = 0; i < n; ++i) block[i] = dsp::FiniteOrSilence(x[i]);
            const double* acc = accumulator_[static_cast<std::size_t>(c)].data() + read_;
            float* y = out[c] + pos;
            for (int i = 0; i < n; ++i) y[i] = static_cast<float>(acc[i]);
        }
        write_ += n;
        read_ += n;
        pos += n;
        if (write_ == end_) {
            BlockStep();
            write_ = start_;
            read_ = 0;
        }
    }
}

void FFTFilterDSP::BlockStep() {
    const std::size_t n = static_cast<std::size_t>(length_);
    const std::size_t hop = static_cast<std::size_t>(hop_);
    const std::size_t bins = halfResponse_.size();
    const float* response = halfResponse_.data();
    float* re = spectrumRe_.data();
    float* im = spectrumIm_.data();
    const float* s = filtered_.data();
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels_); ++c) {
        blockTransform_.Forward(input_[c].data(), re, im);
        // The response is real: it scales both parts of every bin alike.
        for (std::size_t k = 0; k < bins; ++k) {
            re[k] *= response[k];
            im[k] *= response[k];
        }
        blockTransform_.Inverse(re, im, filtered_.data(), 1.0f);
        double* acc = accumulator_[c].data();
        // Moves the accumulator on by one hop and adds the new block to the tail left over, M − 2
        // samples. The hop is longer than that tail, so no value is read after being overwritten.
        for (std::size_t j = 0; j < n - hop; ++j) acc[j] = acc[j + hop] + s[j];
        std::copy(s + (n - hop), s + n, acc + (n - hop));
    }
}

} // namespace kwc::components
