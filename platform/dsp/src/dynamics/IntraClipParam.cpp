/*
 * Keeps one process-wide set of tuning values behind a mutex and decides which sets are
 * acceptable. Writers pass the range check before their set replaces the stored one; readers get a
 * whole copy. IntraClip::Initialize takes such a copy, so a later change reaches an instance only
 * when it is initialized again.
 */
#include "dsp/dynamics/IntraClipParam.h"

#include <cmath>
#include <mutex>

namespace dsp::intraclip {

namespace {

std::mutex& GlobalMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold GlobalMutex() while using the returned reference.
IntraClipParam& Global() {
    static IntraClipParam global;
    return global;
}

bool Within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool Time(float ms, float longest = 60000.0f) { return Within(ms, 0.0f, longest); }
bool Level(float dB) { return Within(dB, -120.0f, 0.0f); }
// Peaks may be lifted this far above full scale for the final limiter to hold.
constexpr float kHighestPeakMax = 24.0f;

} // namespace

// The limits between fields protect the code that uses them: std::clamp needs MinRMSNoise <=
// MaxRMSNoise, and the tracker moves its gain only once the ring holds more than SelBucketIndex
// windows, so 8 buckets allow at most index 7. DelayCompensationTime is zero or negative because
// Initialize negates it into a look-ahead length.
bool IsValid(const IntraClipParam& p) {
    constexpr std::int32_t kAllBlocks = kIntraClipCompressor | kFinalizeCompressor | kFinalizeLimiter | kNoiseGate;
    return Level(p.RefLevel) && Within(p.MaxGain, 0.0f, 40.0f) && Within(p.MaxGainDelta, 0.001f, 1000.0f) &&
           Within(p.PeakMax, -120.0f, kHighestPeakMax) && Level(p.PeakMin) && Within(p.BodyDynamic, 0.0f, 120.0f) && Level(p.MinRMSNoise) &&
           Level(p.MaxRMSNoise) && p.MinRMSNoise <= p.MaxRMSNoise && Time(p.CompAttackTime) &&
           Time(p.CompReleaseTime) && Time(p.PeakSmoothAttackTime) && Time(p.PeakSmoothReleaseTime) &&
           Within(p.NoiseThresholdOffset, 0.0f, 120.0f) && Within(p.NoiseGateRatio, 1.0f, 100.0f) &&
           Time(p.NoiseGateAttack) && Time(p.NoiseGateRelease) && Time(p.NoiseGateHoldTime) &&
           p.NumRMSBuckets >= 1 && p.NumRMSBuckets <= 64 && Within(p.RMSWindowTime, 1.0f, 1000.0f) &&
           p.SelBucketIndex >= 0 && p.SelBucketIndex < p.NumRMSBuckets &&
           Within(p.DelayCompensationTime, -1000.0f, 0.0f) && Time(p.FinCompAttack) && Time(p.FinCompRelease) &&
           Level(p.FinCompThresh) && Within(p.FinLimLookAhead, 0.0f, 15.0f) && Within(p.FinLimRelease, 0.0f, 400.0f) &&
           Within(p.FinLimCeil, -100.0f, 0.0f) && p.ProcessingBlockActiveBitField >= 0 &&
           (p.ProcessingBlockActiveBitField & ~kAllBlocks) == 0 && p.DebugMode <= kShowNoiseFloorEstimate;
}

void GetGlobalParam(IntraClipParam& p) {
    std::lock_guard<std::mutex> lock(GlobalMutex());
    p = Global();
}

bool SetGlobalParam(const IntraClipParam& p) {
    // A refused set leaves the stored one as it was.
    if (!IsValid(p)) return false;
    std::lock_guard<std::mutex> lock(GlobalMutex());
    Global() = p;
    return true;
}

} // namespace dsp::intraclip
