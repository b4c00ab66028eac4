#pragma once
// The FFT Filter's engine: a linear-phase FIR of M − 1 taps (M even; M − 2
// for odd M) designed from a gain curve by frequency sampling, applied to
// every channel by FFT overlap-add, each channel through a real transform
// to its half spectrum and back.
//
// Each block holds hop = N − M + 2 new samples between M/2 − 1 zeros on
// either side (N = the smallest power of two not below 4·M), so the kernel,
// centred on lag 0, never wraps around the block: a sample comes out
// hop + M/2 − 1 frames after it went in.
#include <vector>

#include "dsp/fft/IppFFT.h"
#include "dsp/fft/RealFFT.h"

namespace kwc::components {

class FFTFilterDSP {
public:
    static constexpr int kSmallestFilterSize = 32;
    static constexpr int kLargestFilterSize = 24000;

    // The smallest power of two not below 4·M.
    static int TransformLengthFor(int filterSize);
    static int LatencyFor(int filterSize);

    FFTFilterDSP();

    // Sizes and zeroes the blocks, accumulators and the response (all zero:
    // silence until Design) for `filterSize` (clamped to 32 .. 24000) and
    // `channels`. Allocates only when a size changes.
    void Allocate(int filterSize, int channels);

    // The response from `gainAt(x)`, the linear gain at x (a fraction of
    // Nyquist), read at x = k / (h − 1) · lastX for the h + 1 bins
    // k = 0 .. h = M/2 of an M-point spectrum; the kernel is shaped by the
    // half window `windowType` (0 .. 8, see dsp::FFTWindowType). Allocates
    // nothing.
    template <class GainAt>
    void Design(double lastX, int windowType, GainAt&& gainAt) {
        if (!HasBuffers()) return;
        const int h = filterSize_ / 2;
        for (int k = 0; k <= h; ++k)
            designRe_[static_cast<std::size_t>(k)] =
                gainAt(static_cast<double>(k) / static_cast<double>(h - 1) * lastX);
        FinishDesign(windowType);
    }

    // Filters `frames` frames of `channels` channels (at most the channels
    // allocated); a non-finite sample counts as silence. Nothing before the
    // first Allocate.
    void Process(const float* const* in, float* const* out, int channels, int frames);

    bool HasBuffers() const { return !response_.empty(); }
    int GetChannelCount() const { return channels_; }
    int GetFilterSize() const { return filterSize_; }
    int GetTransformLength() const { return length_; }
    int GetLatency() const { return end_; }
    // The response the blocks are multiplied by, bin by bin (scaled by 1 / N).
    const std::vector<double>& GetResponse() const { return response_; }

private:
    void FinishDesign(int windowType);
    void BlockStep();

    int filterSize_ = 0;
    int length_ = 0;
    int channels_ = 0;
    int hop_ = 0;
    int start_ = 0; // first input position written in a block
    int end_ = 0;   // one past the last
    int write_ = 0;
    int read_ = 0;

    dsp::RealFFT blockTransform_; // N points, the blocks
    dsp::IppFFT transform_;       // N points, the response
    dsp::IppFFT designTransform_; // M points, the design
    // One per channel.
    std::vector<std::vector<float>> input_;
    std::vector<std::vector<double>> accumulator_;
    // Scratch of one block: its half spectrum and its filtered samples.
    std::vector<float> spectrumRe_;
    std::vector<float> spectrumIm_;
    std::vector<float> filtered_;
    std::vector<double> response_;
    std::vector<float> halfResponse_; // bins 0 .. N/2 of response_
    std::vector<double> designRe_;
    std::vector<double> designIm_;
    std::vector<double> window_;
};

} // namespace kwc::components
