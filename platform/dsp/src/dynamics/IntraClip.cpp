#include "dsp/dynamics/IntraClip.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/core/FiniteSamples.h"

namespace dsp::intraclip {

namespace {

// The initial values are those of the component's "(Default)" preset.
constexpr std::array<ParameterBounds, IntraClip::kParameterCount> kBounds = {{
    {-30.0f, -10.0f, -14.0f}, // Target Volume Level, dB RMS
    {0.0f, 100.0f, 100.0f},   // Leveling Amount, %
    {0.0f, 1.0f, 0.0f},       // Compressor Active
    {-20.0f, 0.0f, -12.5f},   // Compressor Threshold, dB
    {0.0f, 1.0f, 0.0f},       // Noise Gate Active
    {0.0f, 10.0f, 6.0f},      // Noise Offset, dB
    {0.0f, 1.0f, 0.0f},       // Boost Low Signals
    {-40.0f, 40.0f, 0.0f},    // Amplification Meter, dB
    {0.0f, 5.0f, 1.5f},       // Target Dynamic Range, dB
}};

constexpr double kCompressorRatio = 3.0;
constexpr double kFinalCompressorRatio = 4.0;
constexpr double kGateDetectorMs = 10.0;
constexpr double kDeepestGateDb = 60.0;
// Control curves in the second channel: dB over this is full scale.
constexpr double kCurveRangeDb = 40.0;
constexpr double kNoiseCurveRangeDb = 100.0;
constexpr double kSilenceDb = -200.0;
// The most the make-up puts back of what the compressors and the limiter take.
constexpr double kMaxMakeupDb = 9.0;
// Within the target dynamic range the gain moves at this share of its speed.
constexpr double kDriftPace = 0.1;
// A gain this close to where it is going counts as steady.
constexpr double kSteadyDb = 1.0;

double DbToGain(double dB) { return std::exp(dB * (std::log(10.0) / 20.0)); }
double AmplitudeDb(double a) { return a > 0.0 ? 20.0 * std::log10(a) : kSilenceDb; }
double PowerDb(double p) { return p > 0.0 ? 10.0 * std::log10(p) : kSilenceDb; }
bool On(float v) { return v > 0.5f; }

// Gain reduction of a hard-knee compressor for a level in dB.
double Reduction(double levelDb, double thresholdDb, double ratio) {
    return levelDb > thresholdDb ? (levelDb - thresholdDb) * (1.0 - 1.0 / ratio) : 0.0;
}

} // namespace

IntraClip::IntraClip() : parameters_(kBounds) {}

IntraClip::~IntraClip() = default;

bool IntraClip::Initialize(long channels, float sampleRate, long) {
    if (channels < 1 || channels > kMaxChannels || !(sampleRate >= 1.0f && sampleRate <= kMaxSampleRate)) return false;
    GetGlobalParam(tuning_);
    if (!IsValid(tuning_)) tuning_ = IntraClipParam{};
    channels_ = static_cast<int>(channels);
    rate_ = sampleRate;

    windowLength_ = std::max(1, static_cast<int>(std::lround(tuning_.RMSWindowTime / 1000.0 * rate_)));
    lookAhead_ = static_cast<int>(std::lround(-tuning_.DelayCompensationTime / 1000.0 * rate_));
    const int blocks = tuning_.ProcessingBlockActiveBitField;
    compressorBlock_ = (blocks & kIntraClipCompressor) != 0;
    finalCompressor_ = (blocks & kFinalizeCompressor) != 0;
    limiter_ = (blocks & kFinalizeLimiter) != 0;
    gateBlock_ = (blocks & kNoiseGate) != 0;

    tracker_.Configure(tuning_, rate_ / windowLength_);
    delay_.assign(static_cast<std::size_t>(lookAhead_ + 1) * channels_, 0.0f);
    // Peaks go above full scale only where the final limiter holds them.
    tracker_.SetPeakCeiling(limiter_ ? tuning_.PeakMax : std::min(tuning_.PeakMax, 0.0f));
    compressorEnvelope_.SetTimes(tuning_.CompAttackTime, tuning_.CompReleaseTime, rate_);
    finalEnvelope_.SetTimes(tuning_.FinCompAttack, tuning_.FinCompRelease, rate_);
    gateDetector_.SetTimes(kGateDetectorMs, kGateDetectorMs, rate_);
    // The gate's reduction rises as it closes (release) and falls as it opens (attack).
    gateGain_.SetTimes(tuning_.NoiseGateRelease, tuning_.NoiseGateAttack, rate_);
    gateHoldSamples_ = static_cast<int>(std::lround(tuning_.NoiseGateHoldTime / 1000.0 * rate_));

    finalLimiter_.SetChannels(channels_);
    finalLimiter_.SetSampleRate(static_cast<int>(rate_));
    finalLimiter_.SetParameter(HardLimit::kCeiling, tuning_.FinLimCeil);
    finalLimiter_.SetParameter(HardLimit::kInputBoost, 0.0f);
    finalLimiter_.SetParameter(HardLimit::kLookAhead, tuning_.FinLimLookAhead);
    finalLimiter_.SetParameter(HardLimit::kRelease, tuning_.FinLimRelease);
    finalLimiter_.SetParameter(HardLimit::kLinkChannels, 1.0f);
    limiterInput_.assign(static_cast<std::size_t>(finalLimiter_.GetLatency()) + 1, 0.0f);

    ApplyParameters();
    Reset();
    return true;
}

void IntraClip::SetParameter(long index, float value) {
    if (index == kAmplificationMeter) return; // it reports, nothing sets it
    parameters_.Set(index, value);
}

float IntraClip::GetParameter(long index) const {
    if (index == kAmplificationMeter) return meterDb_.load(std::memory_order_relaxed);
    return parameters_.Get(index);
}

void IntraClip::GetBounds(long index, float& lo, float& hi) const { parameters_.GetBounds(index, lo, hi); }

void IntraClip::ApplyParameters() {
    parameters_.Acknowledge();
    SpeechLevelTracker::Goal goal;
    goal.targetDb = parameters_.Get(kTargetVolumeLevel);
    goal.boostLowSignals = On(parameters_.Get(kBoostLowSignals));
    tracker_.SetGoal(goal);
    toleranceDb_ = parameters_.Get(kTargetDynamicRange) / 2.0;
    // The amount is how fast the gain follows the level: it rises by up to
    // MaxGainDelta per second at 100 %, and not at all at 0 %. It falls twice
    // as fast (MaxGainDelta at most), so that a louder voice is not let
    // through loud for long.
    const double amount = parameters_.Get(kLevelingAmount) / 100.0;
    riseDbPerSample_ = tuning_.MaxGainDelta * amount / rate_;
    fallDbPerSample_ = std::min(2.0 * riseDbPerSample_, tuning_.MaxGainDelta / rate_);
    compressorOn_ = compressorBlock_ && On(parameters_.Get(kCompressorActive));
    compressorThresholdDb_ = parameters_.Get(kCompressorThreshold);
    gateOn_ = gateBlock_ && On(parameters_.Get(kNoiseGateActive));
    gateOffsetDb_ = parameters_.Get(kNoiseThresholdOffset);
}

void IntraClip::Reset() {
    tracker_.Reset();
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    std::fill(limiterInput_.begin(), limiterInput_.end(), 0.0f);
    delayWrite_ = limiterWrite_ = 0;
    windowPower_ = windowPeak_ = 0.0;
    windowCount_ = 0;
    levelGainDb_ = makeupDb_ = makeupAppliedDb_ = 0.0;
    lossBefore_ = lossAfter_ = 0.0;
    lossCount_ = 0;
    lossBeforeRing_.SetSize(tuning_.NumRMSBuckets);
    lossAfterRing_.SetSize(tuning_.NumRMSBuckets);
    compressorEnvelope_.Reset(0.0);
    finalEnvelope_.Reset(0.0);
    gateDetector_.Reset(0.0);
    gateGain_.Reset(0.0);
    gateDb_ = 0.0;
    gateHold_ = 0;
    finalLimiter_.Resume();
    meterDb_.store(0.0f, std::memory_order_relaxed);
}

void IntraClip::Resume() { Reset(); }

void IntraClip::Suspend() {}

int IntraClip::GetLatency() const {
    if (!IsInitialized()) return 0;
    return lookAhead_ + (limiter_ ? finalLimiter_.GetLatency() : 0);
}

// What the compressors, the gate and the final limiter take off the levelled
// speech, measured over the same windows as the level: the make-up that puts
// it back, so that the output's RMS is the target rather than the target less
// the stages' loss. The compressors judge the signal before the make-up; the
// limiter, which comes after it, takes more of a hotter signal, so there the
// make-up is found by repeated measurement, up to kMaxMakeupDb.
void IntraClip::MeasureLoss(double levelledPower, const float* frame, int n) {
    double after = 0.0;
    for (int c = 0; c < n; ++c) after += double(frame[c]) * frame[c];
    lossBefore_ += levelledPower;
    lossAfter_ += after / n * DbToGain(-2.0 * makeupAppliedDb_);
    if (++lossCount_ < windowLength_) return;
    // Only speech counts, while the gain holds still: the levelled window
    // stands where the tracker's speech windows stand, and the gain is where
    // the level asks it to be (a gain on its way would show a passing loss).
    const double levelDb = PowerDb(lossBefore_ / lossCount_) - levelGainDb_;
    const bool speech = levelDb > tracker_.NoiseFloorDb() + tuning_.NoiseThresholdOffset;
    const bool steady = std::fabs(tracker_.GainDb() - levelGainDb_) <= std::max(toleranceDb_, kSteadyDb);
    if (speech && steady && lossAfter_ > 0.0) {
        lossBeforeRing_.Add(lossBefore_);
        lossAfterRing_.Add(lossAfter_);
        makeupDb_ = std::clamp(PowerDb(lossBeforeRing_.Mean()) - PowerDb(lossAfterRing_.Mean()), 0.0, kMaxMakeupDb);
    }
    lossBefore_ = lossAfter_ = 0.0;
    lossCount_ = 0;
}

// One frame through the chain; answers the control curve DebugMode asks for.
float IntraClip::LevelSample(float* frame, int n) {
    // Measurement on the input, ahead of the delayed audio.
    double power = 0.0, peak = 0.0;
    for (int c = 0; c < n; ++c) {
        power += double(frame[c]) * frame[c];
        peak = std::max(peak, double(std::fabs(frame[c])));
    }
    power /= n;
    windowPower_ += power;
    windowPeak_ = std::max(windowPeak_, peak);
    if (++windowCount_ == windowLength_) {
        tracker_.EndWindow(windowPower_ / windowLength_, windowPeak_);
        windowPower_ = windowPeak_ = 0.0;
        windowCount_ = 0;
    }
    const double gateLevelDb = PowerDb(gateDetector_.Next(power));
    // Within the target dynamic range the speaker's own ups and downs are
    // left alone: the gain only drifts there, at a tenth of its speed, and
    // still meets the target in the long run.
    const double towards = tracker_.GainDb() - levelGainDb_;
    const double pace = std::fabs(towards) > toleranceDb_ ? 1.0 : kDriftPace;
    levelGainDb_ += std::clamp(towards, -fallDbPerSample_ * pace, riseDbPerSample_ * pace);
    makeupAppliedDb_ += std::clamp(makeupDb_ - makeupAppliedDb_, -fallDbPerSample_, riseDbPerSample_);

    // The look-ahead: the frame written lookAhead_ frames ago comes out.
    const std::size_t slots = delay_.size() / static_cast<std::size_t>(channels_);
    float* in = &delay_[static_cast<std::size_t>(delayWrite_) * channels_];
    std::copy_n(frame, n, in);
    delayWrite_ = (delayWrite_ + 1) % static_cast<int>(slots);
    const float* out = &delay_[static_cast<std::size_t>(delayWrite_) * channels_];

    // The levelled frame's power.
    const double levelGain = DbToGain(levelGainDb_);
    double levelledPower = 0.0;
    for (int c = 0; c < n; ++c) levelledPower += double(out[c]) * out[c];
    levelledPower *= levelGain * levelGain / n;

    // Both compressors act on the short-term RMS: speech at its target
    // level has peaks far above it, which are the limiter's.
    double compressorDb = 0.0;
    if (compressorOn_)
        compressorDb = Reduction(PowerDb(compressorEnvelope_.Next(levelledPower)), compressorThresholdDb_,
                                 kCompressorRatio);
    double wantedGateDb = 0.0;
    if (gateOn_) {
        const double threshold = tracker_.NoiseFloorDb() + gateOffsetDb_;
        if (gateLevelDb >= threshold) {
            gateHold_ = gateHoldSamples_;
        } else if (gateHold_ > 0) {
            --gateHold_;
        } else {
            wantedGateDb = std::min((threshold - gateLevelDb) * (tuning_.NoiseGateRatio - 1.0), kDeepestGateDb);
        }
    }
    gateDb_ = gateGain_.Next(wantedGateDb);
    double finalDb = 0.0;
    if (finalCompressor_) {
        const double power = levelledPower * DbToGain(-2.0 * (compressorDb + gateDb_));
        finalDb = Reduction(PowerDb(finalEnvelope_.Next(power)), tuning_.FinCompThresh, kFinalCompressorRatio);
    }
    const double totalDb = levelGainDb_ + makeupAppliedDb_ - compressorDb - gateDb_ - finalDb;
    const float total = static_cast<float>(DbToGain(totalDb));
    for (int c = 0; c < n; ++c) frame[c] = out[c] * total;
    meterDb_.store(static_cast<float>(std::clamp(totalDb, -40.0, 40.0)), std::memory_order_relaxed);

    double limiterDb = 0.0;
    if (limiter_) {
        double before = 0.0;
        for (int c = 0; c < n; ++c) before = std::max(before, double(std::fabs(frame[c])));
        limiterInput_[static_cast<std::size_t>(limiterWrite_)] = static_cast<float>(before);
        limiterWrite_ = (limiterWrite_ + 1) % static_cast<int>(limiterInput_.size());
        finalLimiter_.ProcessOneSample(frame, frame);
        if (tuning_.DebugMode == kShowFinalizeLimiterGainCurve) {
            double after = 0.0;
            for (int c = 0; c < n; ++c) after = std::max(after, double(std::fabs(frame[c])));
            const double entered = limiterInput_[static_cast<std::size_t>(limiterWrite_)];
            if (entered > 1e-9) limiterDb = std::clamp(AmplitudeDb(after / entered), -kCurveRangeDb, 0.0);
        }
    }

    MeasureLoss(levelledPower, frame, n);

    switch (tuning_.DebugMode) {
    case kShowIntraClipGainCurve: return static_cast<float>(levelGainDb_ / kCurveRangeDb);
    case kShowFinalizeCompressorGainCurve: return static_cast<float>(-finalDb / kCurveRangeDb);
    case kShowFinalizeLimiterGainCurve: return static_cast<float>(limiterDb / kCurveRangeDb);
    case kShowMaxGainCurve: return static_cast<float>(tracker_.CeilingDb() / kCurveRangeDb);
    case kShowNoiseGateGainCurve: return static_cast<float>(-gateDb_ / kCurveRangeDb);
    case kShowNoiseFloorEstimate: return static_cast<float>(tracker_.NoiseFloorDb() / kNoiseCurveRangeDb);
    default: return 0.0f;
    }
}

void IntraClip::Process(float** inputs, float** outputs, long channels, long frames) {
    if (frames <= 0 || channels <= 0 || !inputs || !outputs) return;
    for (long c = 0; c < channels; ++c)
        if (!inputs[c] || !outputs[c]) return;
    const int levelled = static_cast<int>(std::min<long>(channels, channels_));
    if (levelled > 0) {
        if (parameters_.Changed()) ApplyParameters();
        const bool curve = tuning_.DebugMode > kNormalProcessing && levelled >= 2;
        float frame[kMaxChannels];
        for (long f = 0; f < frames; ++f) {
            for (int c = 0; c < levelled; ++c) frame[c] = FiniteOrSilence(inputs[c][f]);
            const float value = LevelSample(frame, levelled);
            for (int c = 0; c < levelled; ++c) outputs[c][f] = frame[c];
            if (curve) outputs[1][f] = value;
        }
    }
    for (long c = levelled; c < channels; ++c)
        CopyFinite(inputs[c], outputs[c], frames);
}

} // namespace dsp::intraclip
