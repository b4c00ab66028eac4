#include "dsp/dynamics/SpeechLevelTracker.h"

#include <algorithm>
#include <cmath>

namespace dsp::intraclip {

namespace {

// How fast the noise-floor estimate creeps up when nothing quieter comes.
constexpr double kNoiseRiseDbPerSecond = 1.0;
constexpr double kFloorOfSilence = -200.0;
// Quiet stretches up to this long inside speech belong to it.
constexpr double kLongestPauseInSpeechSeconds = 0.4;

double PowerDb(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kFloorOfSilence; }
double AmplitudeDb(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kFloorOfSilence; }

} // namespace

void SpeechLevelTracker::Configure(const IntraClipParam& tuning, double windowsPerSecond) {
    tuning_ = tuning;
    tuning_.NumRMSBuckets = std::clamp(tuning_.NumRMSBuckets, 1, kMaxBuckets);
    tuning_.SelBucketIndex = std::clamp(tuning_.SelBucketIndex, 0, tuning_.NumRMSBuckets - 1);
    noiseRisePerWindow_ = kNoiseRiseDbPerSecond / windowsPerSecond;
    pauseWindows_ = std::min(static_cast<int>(kLongestPauseInSpeechSeconds * windowsPerSecond), kMaxBuckets);
    peak_.SetTimes(tuning_.PeakSmoothAttackTime, tuning_.PeakSmoothReleaseTime, windowsPerSecond);
    Reset();
}

void SpeechLevelTracker::Reset() {
    ring_.SetSize(tuning_.NumRMSBuckets);
    apartRun_ = waiting_ = 0;
    speechDb_ = tuning_.RefLevel;
    noiseFloorDb_ = tuning_.MinRMSNoise;
    peak_.Reset(tuning_.RefLevel);
    ceilingDb_ = tuning_.MaxGain;
    gainDb_ = 0.0;
}

void SpeechLevelTracker::EndWindow(double meanPower, double peak) {
    const double level = PowerDb(meanPower);

    noiseFloorDb_ = level < noiseFloorDb_ ? level : noiseFloorDb_ + noiseRisePerWindow_;
    noiseFloorDb_ = std::clamp(noiseFloorDb_, double(tuning_.MinRMSNoise), double(tuning_.MaxRMSNoise));

    // Quiet windows between speech are its soft sounds and short pauses, and
    // part of its RMS: they wait, and count once speech goes on within
    // kLongestPauseInSpeechSeconds. Longer quiet is a pause or noise, which
    // neither counts nor moves the gain.
    const bool loud = level > noiseFloorDb_ + tuning_.NoiseThresholdOffset;
    if (!loud) {
        if (HeardSpeech() && waiting_ < pauseWindows_)
            waitingPowers_[static_cast<std::size_t>(waiting_++)] = meanPower;
        else
            waiting_ = pauseWindows_ + 1; // too long: none of it counts
        return;
    }
    if (waiting_ <= pauseWindows_)
        for (int i = 0; i < waiting_; ++i) ring_.Add(waitingPowers_[static_cast<std::size_t>(i)]);
    waiting_ = 0;
    // Boosting never lifts the peaks of speech above the ceiling, and leaves
    // speech whose peaks stay below PeakMin alone unless low signals are to be
    // boosted.
    const double peakDb = peak_.Next(AmplitudeDb(peak));
    ceilingDb_ = std::clamp(peakCeilingDb_ - peakDb, 0.0, double(tuning_.MaxGain));
    if (!goal_.boostLowSignals && peakDb < tuning_.PeakMin) ceilingDb_ = 0.0;
    // Windows further than BodyDynamic from the level, for half a ring in a
    // row, are a new voice: its level starts afresh rather than waiting for
    // the old one to leave the ring.
    const bool apart = ring_.Count() > 0 && std::fabs(level - speechDb_) > tuning_.BodyDynamic;
    apartRun_ = apart ? apartRun_ + 1 : 0;
    if (2 * apartRun_ >= ring_.Size()) {
        ring_.Clear();
        apartRun_ = 0;
    }
    ring_.Add(meanPower);
    speechDb_ = PowerDb(ring_.Mean());
    if (ring_.Count() <= tuning_.SelBucketIndex) return; // too few windows to go by yet

    gainDb_ = std::clamp(goal_.targetDb - speechDb_, -double(tuning_.MaxGain), ceilingDb_);
}

} // namespace dsp::intraclip
