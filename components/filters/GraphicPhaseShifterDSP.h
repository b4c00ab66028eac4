#pragma once
// The Graphic Phase Shifter's engine: an all-pass FIR of L = N / 4 taps
// designed from a phase curve by frequency sampling (unit magnitude, the
// curve's phase, a Hann window centred on tap L/2), applied to a stereo pair
// by overlap-add with channel 0 in the real and channel 1 in the imaginary
// part of one complex N-point transform. A channel that is not shifted goes
// through a delay of the same latency, so both stay aligned.
//
// Each block holds hop = N − L + 1 new samples followed by L − 1 zeros, so
// the convolution never wraps around: a sample comes out hop + L/2 frames
// after it went in.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/fft/IppFFT.h"

namespace kwc::components {

class GraphicPhaseShifterDSP {
public:
    static constexpr int kSmallestSize = 32;
    static constexpr int kLargestSize = 65536;

    // Which channels the filter shifts; the others are only delayed.
    enum class Shifted { kFirst, kSecond, kBoth };

    static int LatencyFor(int size);

    // Sizes and zeroes everything for an N-point transform (clamped to
    // 32 .. 65536); silence until Design. Allocates only when N changes.
    void Allocate(int size);

    // The filter from `degreesAt(t)`, the phase in degrees at t, the design
    // bin's fraction of Nyquist (0 < t < 1); `turn` is the degrees of a full
    // turn (360 or 720). A positive angle delays. Allocates nothing.
    template <class DegreesAt>
    void Design(double turn, DegreesAt&& degreesAt) {
        if (!HasBuffers()) return;
        const int l = filterLength_;
        std::fill(designRe_.begin(), designRe_.begin() + l, 0.0);
        std::fill(designIm_.begin(), designIm_.begin() + l, 0.0);
        // Bins 1 .. (L − 1) / 2 and their mirror images; an even L also has
        // a Nyquist bin, left unshifted like 0 Hz.
        designRe_[0] = 1.0;
        if (l % 2 == 0) designRe_[static_cast<std::size_t>(l / 2)] = 1.0;
        for (int k = 1; 2 * k < l; ++k) {
            const double phase = -degreesAt(2.0 * k / static_cast<double>(l)) * kTwoPi / turn;
            const std::size_t up = static_cast<std::size_t>(k);
            const std::size_t down = static_cast<std::size_t>(l - k);
            designRe_[up] = designRe_[down] = std::cos(phase);
            designIm_[up] = std::sin(phase);
            designIm_[down] = -designIm_[up];
        }
        FinishDesign();
    }

    void Process(const float* in0, const float* in1, float* out0, float* out1, Shifted shifted, int frames);

    bool HasBuffers() const { return size_ > 0; }
    int GetSize() const { return size_; }
    int GetLatency() const { return latency_; }

private:
    static constexpr double kTwoPi = 6.283185307179586476925286766559;

    void FinishDesign();
    void ConvolveBlock();

    int size_ = 0;
    int filterLength_ = 0;
    int hop_ = 0;
    int latency_ = 0;
    int block_ = 0;
    int delay_ = 0;
    dsp::IppFFT transform_;       // N points, the blocks
    dsp::IppFFT designTransform_; // L points, the design
    std::vector<double> filterRe_, filterIm_;
    std::vector<double> inputRe_, inputIm_;
    std::vector<double> accumulatorRe_, accumulatorIm_;
    std::vector<double> spectrumRe_, spectrumIm_;
    std::vector<double> delay0_, delay1_;
    std::vector<double> designRe_, designIm_;
};

} // namespace kwc::components
