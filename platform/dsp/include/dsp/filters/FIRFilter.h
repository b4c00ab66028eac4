#pragma once
// Stand-in for the sibling DSP library's linear-phase FIR filter: a
// Hamming-windowed sinc band-pass (a low-pass when the low edge is 0, a
// high-pass when the high edge is at Nyquist) of a given even order, so it
// has order + 1 taps and delays by exactly order / 2 samples. It filters in
// place and keeps its history between calls, so a stream cut into pieces of
// any length comes out exactly as if filtered in one go.
#include <vector>

namespace dsp {

class FIRFilter {
public:
    // Orders above this are limited to it.
    static constexpr int kMaxOrder = 4096;

    FIRFilter();
    ~FIRFilter();
    FIRFilter(const FIRFilter&);
    FIRFilter& operator=(const FIRFilter&);

    // Sets aside storage for filters up to `order`, so that designing one of
    // them later allocates nothing.
    void Reserve(int order);

    // Designs the filter for the band [low, high], both fractions of the
    // sample rate. The edges are limited to 0..0.5 and exchanged when low >
    // high; an odd order is rounded down to even, a negative one becomes 0.
    // Enables the filter. The history is kept when the order stays the same
    // and cleared otherwise. A band of zero width outputs silence.
    void GenerateFIRCoeffs(double low, double high, int order);

    // Filters `count` samples in place. A disabled filter leaves them alone.
    void Process(float* samples, int count);

    void Enable() { enabled_ = true; }
    void Disable() { enabled_ = false; }
    bool IsEnabled() const { return enabled_; }
    // Forgets the past input: the next sample is filtered as if preceded by silence.
    void Reset();

    int GetOrder() const { return order_; }
    // Samples by which the output lags the input.
    int GetDelay() const { return order_ / 2; }
    const std::vector<float>& GetCoefficients() const { return taps_; }

private:
    // Input is gathered in pieces of this many samples behind the history.
    static constexpr int kPiece = 256;

    int order_ = 0;
    bool enabled_ = false;
    // Taps in the order they meet the work buffer (reversed impulse response).
    std::vector<float> taps_;
    // The last `order_` input samples followed by room for one piece.
    std::vector<float> work_;
};

} // namespace dsp
