#pragma once
// The speech leveller's process-wide tuning set. A leveller takes a copy when
// it is initialized, so a change applies from the next run on. Times are in
// milliseconds, levels in dB (full scale), unless a field says otherwise.
#include <cstdint>

namespace dsp::intraclip {

// Bits of ProcessingBlockActiveBitField.
enum ProcessingBlock : std::int32_t {
    kIntraClipCompressor = 1,
    kFinalizeCompressor = 2,
    kFinalizeLimiter = 4,
    kNoiseGate = 8,
};

// DebugMode values above 0: which control curve replaces the second channel.
enum DebugCurve : std::int32_t {
    kNormalProcessing = 0,
    kShowIntraClipGainCurve = 1,
    kShowFinalizeCompressorGainCurve = 2,
    kShowFinalizeLimiterGainCurve = 3,
    kShowMaxGainCurve = 4,
    kShowNoiseGateGainCurve = 5,
    kShowNoiseFloorEstimate = 6,
};

struct IntraClipParam {
    float RefLevel = -12.0f;     // the speech level assumed before any has been measured
    float MaxGain = 20.0f;       // largest boost or cut of the leveller
    float MaxGainDelta = 35.0f;  // fastest change of the leveller's gain, dB per second
    float PeakMax = 10.0f;       // boosting never lifts the smoothed peaks above this (above 0 only
                                 // with the final limiter on, which holds them at its ceiling)
    float PeakMin = -40.0f;      // quieter peaks are background: not boosted unless low signals are
    float BodyDynamic = 15.0f;   // a run of windows this far from the speech level is a new voice
    float MinRMSNoise = -60.0f;  // bounds of the noise-floor estimate
    float MaxRMSNoise = -50.0f;
    float CompAttackTime = 10.0f; // the leveller's compressor
    float CompReleaseTime = 500.0f;
    float PeakSmoothAttackTime = 10.0f; // the peak envelope that PeakMax and PeakMin look at
    float PeakSmoothReleaseTime = 1000.0f;
    float NoiseThresholdOffset = 15.0f; // windows this far above the noise floor may be speech
    float NoiseGateRatio = 1.5f;        // downward expansion below the gate's threshold
    float NoiseGateAttack = 10.0f;
    float NoiseGateRelease = 1000.0f;
    float NoiseGateHoldTime = 250.0f;
    std::int32_t NumRMSBuckets = 20; // recent speech windows whose RMS is the speech level
    float RMSWindowTime = 50.0f;     // length of one level measurement
    std::int32_t SelBucketIndex = 2; // the gain follows once more windows than this are in
    float DelayCompensationTime = -200.0f; // negative: the gain looks this far ahead (added latency)
    float FinCompAttack = 10.0f;           // the final compressor (4:1)
    float FinCompRelease = 250.0f;
    float FinCompThresh = -6.0f;
    float FinLimLookAhead = 5.0f; // the final brick-wall limiter
    float FinLimRelease = 100.0f;
    float FinLimCeil = -1.0f;
    std::int32_t ProcessingBlockActiveBitField =
        kIntraClipCompressor | kFinalizeCompressor | kFinalizeLimiter | kNoiseGate;
    std::int32_t DebugMode = kNormalProcessing;

    bool operator==(const IntraClipParam&) const = default;
};

// Whether every field lies in the range the leveller works with: finite
// values, times not negative, NumRMSBuckets 1 to 64 with SelBucketIndex below
// it, look-ahead and limiter settings within what the limiter offers, known
// bits and curves only.
bool IsValid(const IntraClipParam& p);

void GetGlobalParam(IntraClipParam& p);
// Stores a valid set and answers true; an invalid one changes nothing.
bool SetGlobalParam(const IntraClipParam& p);

} // namespace dsp::intraclip
