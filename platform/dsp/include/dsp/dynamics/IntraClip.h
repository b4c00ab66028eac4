#pragma once
// The speech leveller: brings the level of speech towards a target, with an
// optional compressor, an optional noise gate, a boost for low signals, and a
// final compressor and limiter as the tuning set's ProcessingBlockActiveBitField
// enables them.
//
// The level is the RMS of the speech, measured on the input
// (SpeechLevelTracker); the gain moves towards what brings it to the target,
// as fast as the Leveling Amount says (MaxGainDelta dB per second at 100 %),
// and a make-up gives back what the compressors and the limiter take, so
// that the output's RMS is the target. The audio itself is delayed by the
// look-ahead (DelayCompensationTime), so the gain is already on its way when a
// louder or quieter passage starts.
//
// Initialize allocates and takes a copy of the global tuning set; Resume
// clears the state; Process neither allocates nor waits and copies its input
// through until the leveller has been initialized. Parameters set from other
// threads are picked up at the next block; the meter (parameter 7) may be read
// from any thread.
#include <atomic>
#include <vector>

#include "dsp/dynamics/EnvelopeFollower.h"
#include "dsp/dynamics/HardLimit.h"
#include "dsp/dynamics/IntraClipParam.h"
#include "dsp/dynamics/PowerRing.h"
#include "dsp/core/PublishedParameters.h"
#include "dsp/core/StreamLimits.h"
#include "dsp/dynamics/SpeechLevelTracker.h"

namespace dsp::intraclip {

class IntraClip {
public:
    enum Parameter : long {
        kTargetVolumeLevel = 0,    // dB RMS
        kLevelingAmount = 1,       // %: how fast the gain follows the level
        kCompressorActive = 2,     // switch
        kCompressorThreshold = 3,  // dB
        kNoiseGateActive = 4,      // switch
        kNoiseThresholdOffset = 5, // dB above the noise floor
        kBoostLowSignals = 6,      // switch
        kAmplificationMeter = 7,   // dB, read only
        kTargetDynamicRange = 8,   // dB: the band around the target in which the gain only drifts
        kParameterCount = 9,
    };
    static constexpr int kMaxChannels = HardLimit::kMaxChannels;
    static constexpr float kMaxSampleRate = kHighestSampleRate;

    IntraClip();
    virtual ~IntraClip();
    IntraClip(const IntraClip&) = delete;
    IntraClip& operator=(const IntraClip&) = delete;

    // 1 to kMaxChannels channels at a rate up to kMaxSampleRate; false (and
    // nothing changed) otherwise. The block size is a hint: Process takes any.
    bool Initialize(long channels, float sampleRate, long blockSize);
    bool IsInitialized() const { return channels_ > 0; }

    void SetParameter(long index, float value);
    float GetParameter(long index) const;
    void GetBounds(long index, float& lo, float& hi) const;

    // Clears the measurement and the gains.
    virtual void Reset();
    virtual void Resume();
    // Up to the initialized channel count is levelled; channels beyond it pass
    // unchanged. Input and output may be the same buffers.
    virtual void Process(float** inputs, float** outputs, long channels, long frames);
    virtual void Suspend();
    virtual long GetChannels() const { return channels_; }
    // The look-ahead plus the final limiter's, in samples.
    virtual int GetLatency() const;

private:
    void ApplyParameters();
    float LevelSample(float* frame, int channels);
    void MeasureLoss(double levelledPower, const float* frame, int channels);

    PublishedParameters<kParameterCount> parameters_;
    std::atomic<float> meterDb_{0.0f};

    IntraClipParam tuning_;
    int channels_ = 0;
    double rate_ = 0.0;
    int windowLength_ = 1;
    int lookAhead_ = 0;
    bool compressorBlock_ = false, finalCompressor_ = false, limiter_ = false, gateBlock_ = false;

    // Per-block settings.
    bool compressorOn_ = false, gateOn_ = false;
    double compressorThresholdDb_ = -25.0;
    double gateOffsetDb_ = 6.0;

    SpeechLevelTracker tracker_;
    std::vector<float> delay_; // lookAhead_ + 1 frames of channels_ samples
    int delayWrite_ = 0;
    HardLimit finalLimiter_;
    std::vector<float> limiterInput_; // the limiter's input peaks, for its debug curve
    int limiterWrite_ = 0;

    double windowPower_ = 0.0, windowPeak_ = 0.0;
    int windowCount_ = 0;
    double levelGainDb_ = 0.0, riseDbPerSample_ = 0.0, fallDbPerSample_ = 0.0;
    double toleranceDb_ = 0.75;
    double makeupDb_ = 0.0, makeupAppliedDb_ = 0.0;
    double lossBefore_ = 0.0, lossAfter_ = 0.0;
    int lossCount_ = 0;
    PowerRing lossBeforeRing_, lossAfterRing_;
    EnvelopeFollower compressorEnvelope_, finalEnvelope_, gateDetector_, gateGain_;
    double gateDb_ = 0.0; // reduction
    int gateHold_ = 0, gateHoldSamples_ = 0;
};

} // namespace dsp::intraclip
