#pragma once
// A look-ahead brick-wall limiter, fed one frame at a time.
//
// The input is boosted, delayed by the look-ahead, and multiplied by a gain
// that has already fallen far enough when a peak leaves the delay line: the
// gain is the moving average, over the look-ahead window, of the windowed
// minimum of the gain each sample needs, released exponentially. As the
// average of values that are each at or below what the peak needs, it is
// itself at or below it, so no output sample exceeds the ceiling (a final
// clamp only absorbs rounding). With Link Channels the gain follows the
// largest channel and is shared, so the stereo image does not move.
//
// Parameter setters may run on another thread than the processing; they
// only publish values, which the audio thread picks up at its next call.
// SetChannels and SetSampleRate allocate and must not run during processing.
#include <vector>

#include "dsp/core/PublishedParameters.h"
#include "dsp/core/StreamLimits.h"

namespace dsp {

class HardLimit {
public:
    enum Parameter : int {
        kCeiling = 0,     // dB, -100 to 0
        kInputBoost = 1,  // dB, -48 to +24
        kLookAhead = 2,   // ms, 0 to 15; also the latency
        kRelease = 3,     // ms, 0 to 400: time constant of the gain's recovery
        kLinkChannels = 4, // 0 to 1; linked at 0.5 and above
        kParameterCount = 5,
    };
    static constexpr int kMaxChannels = dsp::kMaxChannels;

    HardLimit();
    ~HardLimit();
    HardLimit(const HardLimit&) = delete;
    HardLimit& operator=(const HardLimit&) = delete;

    // 0 to kMaxChannels (clamped). Clears the state.
    void SetChannels(int channels);
    int GetChannels() const { return channels_; }
    // Rates of 0 or less are ignored. Clears the state.
    void SetSampleRate(int rate);
    int GetSampleRate() const { return sampleRate_; }

    // Samples by which the output lags the input: the look-ahead in samples.
    int GetLatency() const;

    // Values are clamped to the bounds; NaN and unknown indices are ignored.
    void SetParameter(int index, float value);
    // 0 for an unknown index.
    float GetParameter(int index) const;
    // 0 to 0 for an unknown index.
    void GetBounds(int index, float& lo, float& hi) const;

    void Suspend();
    // Clears the delay line and the gain: the next frame starts from silence.
    void Resume();

    // Reads one sample per channel from `in` and writes one limited sample
    // per channel to `out`; `in` and `out` may be the same frame.
    void ProcessOneSample(const float* in, float* out);
    // The same for `frames` frames of planar channels (`in[c]`, `out[c]`),
    // which may be processed in place; parameters set meanwhile take effect
    // from the first frame of the next call.
    void Process(const float* const* in, float* const* out, int frames);

private:
    struct GainChain;

    void Allocate();
    void ApplyParameters();
    void ClearState();
    int LatencyFor(float lookAheadMs) const;
    template <int kChannels, bool kLinked>
    void Run(const float* const* in, float* const* out, int frames);
    template <int kChannels>
    void RunFor(const float* const* in, float* const* out, int frames);

    PublishedParameters<kParameterCount> parameters_;

    int channels_ = 2;
    int sampleRate_ = 44100;

    // State of the audio thread.
    float ceiling_ = 1.0f;
    float boost_ = 1.0f;
    float release_ = 0.0f;
    bool linked_ = true;
    int delay_ = 0;
    int window_ = 1;
    double inverseWindow_ = 1.0;
    int capacity_ = 1;
    int writeFrame_ = 0;
    int blockPosition_ = 0; // place of the current sample in its window-long block
    std::vector<float> delayLine_; // capacity_ frames of channels_ interleaved samples
    std::vector<GainChain> chains_;
};

} // namespace dsp
