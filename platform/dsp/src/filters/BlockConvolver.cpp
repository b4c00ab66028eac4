/*
 * Filters blocks of audio in place by overlap-save convolution with an impulse response. Setup
 * picks a transform size and stores the response's spectrum, Process cuts a block into steps and
 * pairs up channels, and Segment filters one step of one pair. The last taps_ - 1 input frames of
 * a channel stay in history_, which joins segments and calls into one stream, so they have to come
 * in time order; Reset forgets them.
 */
#include "dsp/filters/BlockConvolver.h"

#include <algorithm>

namespace dsp {

bool BlockConvolver::Setup(const std::vector<float>& impulse, int block, int channels) {
    if (impulse.empty() || block < 1 || channels < 0) return false;
    // About four times the response: the fewest operations per frame; never
    // more than one block needs.
    const int taps = static_cast<int>(impulse.size());
    // With 100 taps and blocks of 512 the size grows until it reaches 400, giving 512; with blocks
    // of 64 it stops at 256, the first size to hold 64 + 99 frames.
    int size = 64;
    while (size < 4 * taps && size < block + taps - 1) size *= 2;
    while (size < taps) size *= 2;
    if (!fft_.Init(size)) return false;
    taps_ = static_cast<int>(impulse.size());
    block_ = block;
    size_ = size;
    channels_ = channels;
    responseRe_.assign(static_cast<std::size_t>(size), 0.0);
    responseIm_.assign(static_cast<std::size_t>(size), 0.0);
    for (int k = 0; k < taps_; ++k) responseRe_[static_cast<std::size_t>(k)] = impulse[static_cast<std::size_t>(k)];
    fft_.FFT(responseRe_.data(), responseIm_.data(), IppFFT::kForward);
    // A forward and an inverse transform together scale by size; dividing the response once here
    // spares Segment a scaling pass.
    for (int k = 0; k < size; ++k) {
        responseRe_[static_cast<std::size_t>(k)] /= size;
        responseIm_[static_cast<std::size_t>(k)] /= size;
    }
    re_.assign(static_cast<std::size_t>(size), 0.0);
    im_.assign(static_cast<std::size_t>(size), 0.0);
    history_.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(taps_ - 1), 0.0f));
    return true;
}

void BlockConvolver::Reset() {
    for (auto& h : history_) std::fill(h.begin(), h.end(), 0.0f);
}

void BlockConvolver::Process(float* const* buffers, int channels, int frames) {
    channels = std::min(channels, channels_);
    frames = std::min(frames, block_);
    if (!buffers || frames <= 0 || size_ == 0) return;
    // A transform yields size_ - (taps_ - 1) valid frames: size 512 with 100 taps gives 413, so a
    // block of 512 runs as 413 and then 99.
    const int step = size_ - (taps_ - 1);
    for (int c = 0; c < channels; c += 2)
        for (int done = 0; done < frames; done += step) Segment(buffers, c, c + 1 < channels, done, std::min(step, frames - done));
}

// Circular convolution wraps its tail onto the first `past` places, where the kept frames lie, so
// output is read from index `past` on.
void BlockConvolver::Segment(float* const* buffers, int c, bool pair, int offset, int frames) {
    const int past = taps_ - 1;
    // The segment: the kept frames, then the new ones, then silence.
    auto load = [&](std::vector<double>& to, int channel) {
        const std::vector<float>& h = history_[static_cast<std::size_t>(channel)];
        std::copy(h.begin(), h.end(), to.begin());
        std::copy(buffers[channel] + offset, buffers[channel] + offset + frames, to.begin() + past);
        std::fill(to.begin() + past + frames, to.end(), 0.0);
    };
    load(re_, c);
    if (pair)
        load(im_, c + 1);
    else
        std::fill(im_.begin(), im_.end(), 0.0);
    fft_.FFT(re_.data(), im_.data(), IppFFT::kForward);
    // A real response filters the real and the imaginary channel alike.
    for (int k = 0; k < size_; ++k) {
        const double a = re_[static_cast<std::size_t>(k)], b = im_[static_cast<std::size_t>(k)];
        const double hr = responseRe_[static_cast<std::size_t>(k)], hi = responseIm_[static_cast<std::size_t>(k)];
        re_[static_cast<std::size_t>(k)] = a * hr - b * hi;
        im_[static_cast<std::size_t>(k)] = a * hi + b * hr;
    }
    fft_.FFT(re_.data(), im_.data(), IppFFT::kInverse);
    // The new history, the last `past` frames of kept and new, before the
    // new frames are overwritten.
    auto keep = [&](int channel) {
        std::vector<float>& h = history_[static_cast<std::size_t>(channel)];
        const float* x = buffers[channel] + offset;
        if (frames >= past) {
            std::copy(x + frames - past, x + frames, h.begin());
        } else {
            // A short step slides the history: with past 99 and 40 new frames, entries 40 to 98
            // move to 0 to 58 and the new ones fill 59 to 98.
            std::copy(h.begin() + frames, h.end(), h.begin());
            std::copy(x, x + frames, h.end() - frames);
        }
    };
    keep(c);
    for (int i = 0; i < frames; ++i) buffers[c][offset + i] = static_cast<float>(re_[static_cast<std::size_t>(past + i)]);
    if (pair) {
        keep(c + 1);
        for (int i = 0; i < frames; ++i)
            buffers[c + 1][offset + i] = static_cast<float>(im_[static_cast<std::size_t>(past + i)]);
    }
}

} // namespace dsp
