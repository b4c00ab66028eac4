#include "dsp/dynamics/SpeechLevelTracker.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace dsp::intraclip {

namespace {

// How fast the noise-floor estimate creeps up when nothing quieter comes.
constexpr double kNoiseRiseDbPerSecond = 1.0;
constexpr double kFloorOfSilence = -200.0;

double PowerDb(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kFloorOfSilence; }
double AmplitudeDb(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kFloorOfSilence; }

// Differences within the tolerance are left alone; beyond it, only the excess is corrected.
double Excess(double difference, double tolerance) {
    if (difference > tolerance) return difference - tolerance;
    if (difference < -tolerance) return difference + tolerance;
    return 0.0;
}

} // namespace

void SpeechLevelTracker::Configure(const IntraClipParam& tuning, double windowsPerSecond) {
    tuning_ = tuning;
    tuning_.NumRMSBuckets = std::clamp(tuning_.NumRMSBuckets, 1, kMaxBuckets);
    tuning_.SelBucketIndex = std::clamp(tuning_.SelBucketIndex, 0, tuning_.NumRMSBuckets - 1);
    noiseRisePerWindow_ = kNoiseRiseDbPerSecond / windowsPerSecond;
    peak_.SetTimes(tuning_.PeakSmoothAttackTime, tuning_.PeakSmoothReleaseTime, windowsPerSecond);
    Reset();
}

void SpeechLevelTracker::Reset() {
    count_ = next_ = excludedRun_ = 0;
    speechDb_ = tuning_.RefLevel;
    noiseFloorDb_ = tuning_.MinRMSNoise;
    peak_.Reset(tuning_.RefLevel);
    ceilingDb_ = tuning_.MaxGain;
    gainDb_ = 0.0;
}

void SpeechLevelTracker::SelectSpeechLevel() {
    std::array<double, kMaxBuckets> sorted;
    std::copy_n(buckets_.begin(), count_, sorted.begin());
    const int rank = std::min(tuning_.SelBucketIndex, count_ - 1);
    std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.begin() + count_, std::greater<double>());
    speechDb_ = sorted[static_cast<std::size_t>(rank)];
}

void SpeechLevelTracker::EndWindow(double meanPower, double peak) {
    const double level = PowerDb(meanPower);
    const double peakDb = peak_.Next(AmplitudeDb(peak));

    noiseFloorDb_ = level < noiseFloorDb_ ? level : noiseFloorDb_ + noiseRisePerWindow_;
    noiseFloorDb_ = std::clamp(noiseFloorDb_, double(tuning_.MinRMSNoise), double(tuning_.MaxRMSNoise));

    const bool aboveNoise = level > noiseFloorDb_ + tuning_.NoiseThresholdOffset;
    bool speech = false;
    if (aboveNoise) {
        const bool body = count_ == 0 || level >= speechDb_ - tuning_.BodyDynamic;
        // As many quieter windows in a row as there are buckets: a quieter
        // voice, whose level starts afresh.
        const bool quieterVoice = !body && ++excludedRun_ >= tuning_.NumRMSBuckets;
        if (quieterVoice) count_ = next_ = 0;
        speech = body || quieterVoice;
        if (speech) {
            excludedRun_ = 0;
            buckets_[static_cast<std::size_t>(next_)] = level;
            next_ = (next_ + 1) % tuning_.NumRMSBuckets;
            count_ = std::min(count_ + 1, tuning_.NumRMSBuckets);
            SelectSpeechLevel();
        }
    }

    // Boosting never lifts the peaks above PeakMax, and leaves background
    // below PeakMin alone unless low signals are to be boosted.
    ceilingDb_ = std::clamp(tuning_.PeakMax - peakDb, 0.0, double(tuning_.MaxGain));
    if (!goal_.boostLowSignals && peakDb < tuning_.PeakMin) ceilingDb_ = 0.0;

    if (!speech && HeardSpeech()) return; // hold through pauses and noise
    const double wanted = goal_.amount * Excess(goal_.targetDb - speechDb_, goal_.toleranceDb);
    gainDb_ = std::clamp(wanted, -double(tuning_.MaxGain), ceilingDb_);
}

} // namespace dsp::intraclip
