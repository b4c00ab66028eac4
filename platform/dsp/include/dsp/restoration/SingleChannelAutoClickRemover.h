#pragma once
// Streaming click removal for one channel.
//
// The input is analysed in blocks of kBlock samples, each seen together with
// kHistory samples before it (already repaired) and kLookahead after it. For
// every block an autoregressive model of the surrounding sound is fitted
// (Hann-windowed autocorrelation, Levinson-Durbin). A click is an impulsive
// excess of the model's prediction error over the error's robust level in
// the analysis window (1.4826 x its median magnitude): where the forward
// error first exceeds Threshold-dependent multiples of that level a click
// starts, where the backward error last does it ends. The damaged samples
// (one more on each side) are then replaced by least-squares AR
// interpolation, the values that make the model's prediction error over the
// gap and its neighbourhood smallest. Samples outside a repair are passed
// through untouched, kLatency samples late.
//
// Parameters, in the units GetBounds gives:
//   kThreshold    1..100: detection at (2 + Threshold / 10) times the level;
//                 higher values find fewer, louder clicks.
//   kComplexity   1..100: how long and how complex a click may be; sets the
//                 longest repaired gap (3 to 128 samples) and the model order
//                 (8 to 32).
//   kIsProcessing 0..1: at 0.5 and above clicks are repaired, below the input
//                 passes unchanged with the same latency.
//   kReset        0..1: a value of 0.5 or more clears the stream (as Resume
//                 does) before the next block; the value itself is kept.
// Non-finite values are ignored, others clamped. SetParameter may be called
// from any thread: the values are taken at the start of each analysis block.
// Process neither allocates nor waits; a non-finite input sample is silence.
#include <array>
#include <atomic>
#include <vector>

namespace dsp {

class SingleChannelAutoClickRemover {
public:
    enum Index : int { kThreshold = 0, kComplexity = 1, kIsProcessing = 2, kReset = 3, kParameterCount = 4 };

    static constexpr int kBlock = 512;
    static constexpr int kHistory = 512;
    static constexpr int kLookahead = 256;
    static constexpr int kLatency = kBlock + kLookahead;
    static constexpr int kMaxOrder = 32;
    static constexpr int kMaxGap = 128;
    // Repairs per block at most, which bounds the work of a block.
    static constexpr int kMaxRepairsPerBlock = 32;

    SingleChannelAutoClickRemover();
    ~SingleChannelAutoClickRemover();
    SingleChannelAutoClickRemover(const SingleChannelAutoClickRemover&) = delete;
    SingleChannelAutoClickRemover& operator=(const SingleChannelAutoClickRemover&) = delete;

    // 0..0 for an unknown index.
    void GetBounds(int index, float& lo, float& hi) const;
    void SetParameter(int index, float value);
    // 0 for an unknown index.
    float GetParameter(int index) const;
    void SetSampleRate(int rate);
    int GetLatency() const { return kLatency; }
    void Suspend() {}
    // Starts the stream again from silence.
    void Resume();
    // in and out may be the same buffer.
    void Process(const float* in, float* out, int frames);

    // Clicks repaired since construction or the last Resume.
    long GetRepairCount() const { return repairs_.load(std::memory_order_relaxed); }

private:
    static constexpr int kWindow = kHistory + kBlock + kLookahead;
    static constexpr int kMaxRegion = kMaxGap + 2;

    struct Settings {
        double factor = 5.0;
        int order = 12;
        int longestGap = 22;
        bool processing = true;
    };

    Settings TakeSettings();
    void Clear();
    void RunBlock();
    void FitModel(int order);
    void ForwardErrors(int from, int to);
    void BackwardErrors(int from, int to);
    double RobustLevel();
    void Repair(int first, int last);
    bool SolveGap(int first, int count);

    std::array<std::atomic<float>, kParameterCount> values_;
    std::atomic<bool> resetPending_{false};
    std::atomic<long> repairs_{0};
    int sampleRate_ = 44100;
    int order_ = 12;
    int fill_ = 0;

    std::vector<double> window_;  // analysis window for the model fit
    std::vector<double> buffer_;  // [history | block | lookahead]
    std::vector<float> ready_;    // the finished block being read out
    std::vector<double> forward_; // forward prediction error per buffer sample
    std::vector<double> backward_;
    std::vector<double> scratch_; // magnitudes for the median, and the fit's windowed input
    std::array<double, kMaxOrder + 1> coefficients_{};
    std::array<double, kMaxOrder + 1> correlation_{};
    std::array<double, kMaxOrder + 1> reflection_{};
    std::array<double, kMaxOrder + 1> modelCorrelation_{};
    std::vector<double> matrix_;  // kMaxRegion squared, the Cholesky factor
    std::vector<double> rhs_;
    std::vector<double> known_;   // prediction error with the gap set to zero
};

} // namespace dsp
