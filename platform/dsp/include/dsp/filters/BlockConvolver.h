#pragma once
// Long FIR filters on whole blocks by FFT overlap-save: each call convolves
// up to `block` new frames of every channel with the impulse response, the
// last taps - 1 frames of the stream before them kept from call to call, so
// the output is the direct convolution's (to rounding) however the stream is
// cut. Two real channels share one complex transform. Setup plans and
// allocates; Process does neither.
#include <vector>

#include "dsp/fft/IppFFT.h"

namespace dsp {

class BlockConvolver {
public:
    // `impulse` is h[0], h[1], ...; false when the sizes cannot be planned.
    bool Setup(const std::vector<float>& impulse, int block, int channels);
    // The next frame is filtered as if preceded by silence.
    void Reset();
    // y[n] = sum_k h[k] x[n - k] over `frames` <= block frames of each of the
    // first `channels` (at most the set-up count) buffers, in place.
    void Process(float* const* buffers, int channels, int frames);

    int GetBlock() const { return block_; }

private:
    // One transform's worth of frames of channel c (and c + 1 with `pair`).
    void Segment(float* const* buffers, int c, bool pair, int offset, int frames);

    int taps_ = 0;
    int block_ = 0;
    int size_ = 0; // FFT points
    int channels_ = 0;
    IppFFT fft_;
    std::vector<double> responseRe_, responseIm_; // the impulse's transform, scaled by 1 / size
    std::vector<double> re_, im_;
    std::vector<std::vector<float>> history_; // the last taps - 1 input frames per channel
};

} // namespace dsp
