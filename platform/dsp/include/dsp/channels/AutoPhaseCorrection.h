#pragma once
// Time and phase alignment of the two channels of a stereo signal.
//
// Each channel runs through a delay line whose length moves around a fixed
// latency, so that a channel can be shifted earlier as well as later:
//  - by hand (Global Time Shift with the Left and Right Channel Shift, in us);
//  - automatically (Auto Align Channels): every few milliseconds the
//    cross-correlation of the latest Analysis Size samples gives the lag and
//    polarity of the second channel against the first, and the channel the
//    Channel setting names (or both, halfway each) is moved and, when the
//    correlation is negative, inverted;
//  - and the levels can be balanced (Auto Center Panning).
// Estimates are smoothed by Responsiveness and frozen by Lock; shifts glide
// and polarity changes crossfade, so a correction never clicks.
//
// Parameters are published for the audio thread, which picks them up at the
// start of its next block: setting them is safe from any thread. SetChannels
// and SetSampleRate allocate and must not overlap processing.
#include <atomic>
#include <memory>

#include "dsp/channels/ChannelLagEstimator.h"
#include "dsp/delay/FractionalDelayLine.h"
#include "dsp/core/PublishedParameters.h"
#include "dsp/core/StreamLimits.h"

namespace dsp {

class AutoPhaseCorrection {
public:
    enum Parameter : long {
        kGlobalTimeShift = 0,   // switch: apply the two manual shifts
        kLock = 1,              // switch: hold the automatic estimates
        kFrequencyScale = 2,    // 0 plain correlation, 1 phase-transform weighted
        kRangeIndex = 3,        // 0..3: largest automatic lag 1, 2, 3 or 5 ms
        kAnalysisSize = 4,      // samples per analysis, 64..8192 (used as the nearest power of two)
        kChannel = 5,           // 1 moves the left channel, 2 the right, 3 both halfway
        kTimeResolution = 6,    // ms between analyses (at least an eighth of the analysis size)
        kResponsiveness = 7,    // 0..1: share of each new estimate taken over
        kLeftChannelShift = 8,  // us, positive is later
        kRightChannelShift = 9, // us, positive is later
        kAutoAlignChannels = 10,
        kAutoCenterPanning = 11,
        kIsProcessing = 12, // status: 1 between Resume and Suspend; not settable
        kParameterCount = 13,
    };
    static constexpr float kMaxManualShiftUs = 2000.0f;
    static constexpr double kMaxAutomaticLagMs = 5.0;
    static constexpr float kMaxBalanceDb = 12.0f;
    static constexpr int kMaxSampleRate = static_cast<int>(kHighestSampleRate);

    AutoPhaseCorrection();
    ~AutoPhaseCorrection();
    AutoPhaseCorrection(const AutoPhaseCorrection&) = delete;
    AutoPhaseCorrection& operator=(const AutoPhaseCorrection&) = delete;

    // Two channels are corrected; any other count passes through unchanged.
    void SetChannels(int channels);
    // 1 to kMaxSampleRate; other rates are ignored. Clears the state.
    void SetSampleRate(int rate);
    int GetSampleRate() const { return sampleRate_; }
    // The fixed delay around which the shifts move, in samples.
    int GetLatency() const { return latency_; }

    // Clamped to the bounds; NaN, unknown indices and the status are ignored.
    void SetParameter(long index, float value);
    float GetParameter(long index) const;
    void GetBounds(long index, float& lo, float& hi) const;

    // True from the first block after Resume until Suspend: while it plays, a
    // host holds parameter changes back to a block boundary.
    bool IsPlaying() const { return playing_.load(std::memory_order_acquire); }

    void ProcessReplacing(float** inputs, float** outputs, int frames);
    void Suspend();
    // Clears the delay lines and the estimates.
    void Resume();

    // What the automatic analysis currently applies (audio-thread state, for
    // inspection between blocks).
    double GetMeasuredLag() const { return lag_; }
    bool IsSecondInverted() const { return invert_; }

private:
    struct Settings;

    void ApplyParameters();
    void Retarget();
    void Analyze();
    void ClearState();

    PublishedParameters<kParameterCount> parameters_;
    std::unique_ptr<Settings> settings_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> resumed_{false};

    int channels_ = 2;
    int sampleRate_ = 44100;
    int latency_ = 0;

    ChannelLagEstimator estimator_;
    FractionalDelayLine lines_[2];

    // Audio-thread state.
    int sinceAnalysis_ = 0;
    bool estimated_ = false;
    double lag_ = 0.0;        // smoothed lag of the second channel
    bool invert_ = false;     // the second channel's polarity is opposite
    double balanceDb_ = 0.0;  // gain of the first channel; the second gets the opposite
    double shift_[2] = {0.0, 0.0};    // applied shifts in samples, gliding to their targets
    float polarity_[2] = {1.0f, 1.0f}; // applied polarity gains, crossfading to +-1
    float gain_[2] = {1.0f, 1.0f};     // applied balance gains
};

} // namespace dsp
