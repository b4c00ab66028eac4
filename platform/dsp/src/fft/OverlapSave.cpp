/*
 * Turns a stream of any block length into overlapping frames and adds the processed frames back
 * into a stream. Process collects hop_ new samples at the end of input_ while it plays the hop_
 * finished ones from ready_; when the frame is full, RunFrame hands a copy to ProcessFrame and
 * adds the result to sum_.
 */
#include "dsp/fft/OverlapSave.h"

#include <algorithm>
#include <cmath>

namespace dsp {

void OverlapSave::SetFrame(int frameSize, int hop) {
    frameSize = std::max(frameSize, 1);
    hop = std::clamp(hop, 1, frameSize);
    // Unchanged settings return early and keep the signal in flight; a real change clears it.
    if (frameSize == frameSize_ && hop == hop_) return;
    const auto n = static_cast<std::size_t>(frameSize);
    input_.assign(n, 0.0);
    frame_.assign(n, 0.0);
    sum_.assign(n, 0.0);
    ready_.assign(static_cast<std::size_t>(hop), 0.0);
    frameSize_ = frameSize;
    hop_ = hop;
    ClearFrames();
}

void OverlapSave::ClearFrames() {
    std::fill(input_.begin(), input_.end(), 0.0);
    std::fill(sum_.begin(), sum_.end(), 0.0);
    std::fill(ready_.begin(), ready_.end(), 0.0);
    position_ = frameSize_ - hop_;
}

void OverlapSave::Process(const float* in, float* out, int frames) {
    if (frames <= 0 || !out) return;
    if (frameSize_ < 1) {
        std::fill(out, out + frames, 0.0f);
        return;
    }
    // With a frame of 8 and a hop of 2, position_ runs over 6 and 7 and ready_ is read at 0 and 1.
    // A sample comes out 8 samples, one frame, after it went in.
    const int start = frameSize_ - hop_;
    for (int i = 0; i < frames; ++i) {
        const float x = in ? in[i] : 0.0f;
        // A NaN or infinity becomes silence here, since it would otherwise stay in input_ for each
        // frame that covers it.
        input_[static_cast<std::size_t>(position_)] = std::isfinite(x) ? x : 0.0;
        out[i] = static_cast<float>(ready_[static_cast<std::size_t>(position_ - start)]);
        if (++position_ == frameSize_) RunFrame();
    }
}

void OverlapSave::RunFrame() {
    std::copy(input_.begin(), input_.end(), frame_.begin());
    ProcessFrame(frame_.data());
    const auto n = static_cast<std::size_t>(frameSize_);
    const auto h = static_cast<std::size_t>(hop_);
    for (std::size_t i = 0; i < n; ++i) sum_[i] += frame_[i];
    // The oldest H samples have seen every frame that covers them.
    std::copy(sum_.begin(), sum_.begin() + static_cast<std::ptrdiff_t>(h), ready_.begin());
    std::copy(sum_.begin() + static_cast<std::ptrdiff_t>(h), sum_.end(), sum_.begin());
    std::fill(sum_.end() - static_cast<std::ptrdiff_t>(h), sum_.end(), 0.0);
    std::copy(input_.begin() + static_cast<std::ptrdiff_t>(h), input_.end(), input_.begin());
    position_ = frameSize_ - hop_;
}

} // namespace dsp
