#pragma once
// The leveller's measurement: short-term levels of fixed windows, a noise-floor
// estimate, the speech level, and from these the gain that brings speech to
// the target.
//
// The speech level is an RMS, as the target's unit says: the mean power of the
// last NumRMSBuckets windows that are speech, in dB. A window is speech when
// it stands NoiseThresholdOffset above the noise floor, or when it is quiet
// between two such windows less than 0.4 s apart (a soft sound, a short
// pause); longer pauses and noise are left out, and the gain holds through
// them, so they are never pumped up.
// Windows further than BodyDynamic from the level, for half the ring in a row,
// are a new voice, whose level starts afresh. The gain asked for is the one
// that brings the level to the target, once more than SelBucketIndex windows
// are in.
#include <array>

#include "dsp/dynamics/EnvelopeFollower.h"
#include "dsp/dynamics/IntraClipParam.h"
#include "dsp/dynamics/PowerRing.h"

namespace dsp::intraclip {

class SpeechLevelTracker {
public:
    static constexpr int kMaxBuckets = PowerRing::kMaxSize;

    struct Goal {
        double targetDb = -14.0;
        bool boostLowSignals = false;
    };

    // `windowsPerSecond`: the rate at which EndWindow is called.
    void Configure(const IntraClipParam& tuning, double windowsPerSecond);
    void Reset();
    void SetGoal(const Goal& goal) { goal_ = goal; }
    // The highest the smoothed peaks may be lifted to, dB.
    void SetPeakCeiling(double dB) { peakCeilingDb_ = dB; }

    // One window's mean power (squared full scale) and peak magnitude.
    void EndWindow(double meanPower, double peak);

    double GainDb() const { return gainDb_; }
    double NoiseFloorDb() const { return noiseFloorDb_; }
    // The largest boost the peaks currently allow.
    double CeilingDb() const { return ceilingDb_; }
    double SpeechLevelDb() const { return speechDb_; }
    bool HeardSpeech() const { return ring_.Count() > 0; }

private:
    IntraClipParam tuning_;
    double noiseRisePerWindow_ = 0.0;
    EnvelopeFollower peak_;
    Goal goal_;

    PowerRing ring_; // the speech windows' powers
    int apartRun_ = 0;
    std::array<double, kMaxBuckets> waitingPowers_{}; // quiet windows since the last speech
    int waiting_ = 0;
    int pauseWindows_ = 0;
    double peakCeilingDb_ = 0.0;
    double speechDb_ = -12.0;
    double noiseFloorDb_ = -60.0;
    double ceilingDb_ = 0.0;
    double gainDb_ = 0.0;
};

} // namespace dsp::intraclip
