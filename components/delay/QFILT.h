#pragma once
// The echoes' eight-band equalizer. Seven cascaded moving averages of 2, 4,
// ... 128 samples each halve the bandwidth of the one before; the differences
// between neighbouring stages are octave-wide bands, which are weighted and
// summed. With every band at 0 dB the bands add up to the input exactly, and
// the filter is switched off altogether.
namespace kwc::components {

class QFILT {
public:
    static constexpr int kStages = 7;
    static constexpr int kBands = kStages + 1;
    static constexpr int kLongestStage = 2 << (kStages - 1);
    // ProcessBlock works through longer blocks in pieces of this many samples.
    static constexpr int kBlock = 1024;

    QFILT();
    virtual ~QFILT();
    QFILT(const QFILT&) = default;
    QFILT& operator=(const QFILT&) = default;

    // decibels[0] weights the lowest band, decibels[7] the highest; overall is
    // a percentage applied to the sum.
    void SetGains(const float* decibels, float overall);
    // Clears the averages; the gains stay.
    void Reset();
    bool IsActive() const { return active_; }

    // Equalizes a block in place, as Process would sample by sample.
    void ProcessBlock(float* samples, int frames);
    float Process(float x) {
        if (active_) ProcessBlock(&x, 1);
        return x;
    }

private:
    // A moving average of 2^(k+1) samples is the product of the k + 1
    // pairwise sums y[n] = x[n] + x[n - 2^j], j = 0 .. k, scaled by
    // 2^-(k+1). Built that way the filter is the same as with a running sum,
    // but nothing can drift, silence comes out as silence, and every step
    // works on whole blocks at once. The scaling is left to the band weights.
    static constexpr int kHistoryLength = (2 << kStages) - 2 - kStages;

    // The inputs each pass still needs from earlier blocks, oldest first,
    // pass after pass.
    float history_[kHistoryLength];
    // Band gains, highest band first, then the overall gain.
    float gains_[kBands + 1];
    // The bands as weights of the input and of each stage's output:
    // g0 (x - lp0) + g1 (lp0 - lp1) + ... + g7 lp6 = g0 x + (g1 - g0) lp0 + ... + (g7 - g6) lp6.
    float weights_[kBands];
    // weights_[k + 1] over stage k's unscaled sums.
    float stageWeights_[kStages];
    bool active_ = false;
};

} // namespace kwc::components
