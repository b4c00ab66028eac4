#pragma once
// The leveller's measurement: short-term levels of fixed windows, a noise-floor
// estimate, a speech level taken from the recent windows that are speech, and
// from these the gain that brings speech to the target.
//
// The speech level is the window of rank SelBucketIndex (loudest first) among
// the last NumRMSBuckets speech windows: the loudest syllables and the pauses
// both leave it alone. A window is speech when it stands NoiseThresholdOffset
// above the noise floor and not more than BodyDynamic below the speech level;
// a quieter stretch of as many windows as there are buckets is a new, quieter
// voice, and the speech level starts afresh from it. Between speech windows
// the gain is held, so noise and pauses are never pumped up.
#include <array>

#include "dsp/dynamics/EnvelopeFollower.h"
#include "dsp/dynamics/IntraClipParam.h"

namespace dsp::intraclip {

class SpeechLevelTracker {
public:
    static constexpr int kMaxBuckets = 64;

    struct Goal {
        double targetDb = -14.0;
        double amount = 1.0;        // 0 to 1
        double toleranceDb = 0.75;  // levels this close to the target are left as they are
        bool boostLowSignals = false;
    };

    // `windowsPerSecond`: the rate at which EndWindow is called.
    void Configure(const IntraClipParam& tuning, double windowsPerSecond);
    void Reset();
    void SetGoal(const Goal& goal) { goal_ = goal; }

    // One window's mean power (squared full scale) and peak magnitude.
    void EndWindow(double meanPower, double peak);

    double GainDb() const { return gainDb_; }
    double NoiseFloorDb() const { return noiseFloorDb_; }
    // The largest boost the peaks currently allow.
    double CeilingDb() const { return ceilingDb_; }
    double SpeechLevelDb() const { return speechDb_; }
    bool HeardSpeech() const { return count_ > 0; }

private:
    void SelectSpeechLevel();

    IntraClipParam tuning_;
    double noiseRisePerWindow_ = 0.0;
    EnvelopeFollower peak_;
    Goal goal_;

    std::array<double, kMaxBuckets> buckets_{};
    int count_ = 0;
    int next_ = 0;
    int excludedRun_ = 0;
    double speechDb_ = -12.0;
    double noiseFloorDb_ = -60.0;
    double ceilingDb_ = 0.0;
    double gainDb_ = 0.0;
};

} // namespace dsp::intraclip
