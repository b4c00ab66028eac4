/*
 * Shifts the pitch of several channels by reading their delay lines with two moving heads that
 * cross-fade, so that one can jump while the other sounds. A decimated reference signal goes to a
 * ring, where a YIN detector looks for the period at each hop. The heads' speed follows a target
 * ratio, from the nearest scale note or a drawn envelope, and the period keeps their jumps in
 * phase. Parameters and positions arrive through atomics, corrections through a mutex-guarded
 * exchange; rate and channel changes rebuild buffers without a lock, so they must not overlap
 * processing.
 */
#include "dsp/pitch/PitchCorrectDSP.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/FiniteSamples.h"
#include "dsp/pitch/NoteTarget.h"

namespace dsp {
namespace {

struct Range {
    float lo;
    float hi;
    float initial;
};

constexpr Range kRanges[PitchCorrectDSP::kParameterCount] = {
    {0.0f, 2.0f, 0.0f},       // reference channel
    {0.0f, 1.0f, 0.35f},      // FFT size
    {-0.5f, 1.5f, -0.5f},     // preview mode
    {400.0f, 480.0f, 440.0f}, // A4 frequency
    {0.0f, 11.0f, 11.0f},     // key (C)
    {0.0f, 2.0f, 0.0f},       // scale (major)
    {0.0f, 190.0f, 100.0f},   // sensitivity, cents
    {0.0f, 1.0f, 0.12f},      // attack
    {0.0f, 1.0f, 0.2f},       // meter
};

constexpr std::size_t kLine = 16384; // per channel, a power of two
constexpr std::size_t kLineMask = kLine - 1;
constexpr std::size_t kRing = 16384;  // the reference signal
constexpr std::size_t kRingMask = kRing - 1;
constexpr double kBaseDelay = 4.0;    // room for the interpolation's taps
constexpr double kLowestHz = 60.0;
constexpr double kHighestHz = 1500.0;
constexpr double kGrainSeconds = 0.042;
constexpr double kHopSeconds = 0.0107;
constexpr int kSmallestWindow = 512;
constexpr int kAnalysisRate = 24000;
constexpr double kSlowestAttack = 0.5;  // seconds at attack 0
constexpr double kFastestAttack = 0.005;
// The envelope is drawn where it should be heard: it is followed with the
// fastest attack, only enough to keep a step in it from clicking.
constexpr double kEnvelopeSeconds = kFastestAttack;
constexpr double kMostEnvelopeOctaves = 2.0;
// Samples per sample by which a head may drift to come into phase: its pitch
// moves by 2 % at most, for a few tens of milliseconds.
constexpr double kPhaseDrift = 0.02;
constexpr double kSilent = 1e-3; // a head's weight below which it is not heard

bool Known(long index) { return index >= 0 && index < PitchCorrectDSP::kParameterCount; }

} // namespace

PitchCorrectDSP::PitchCorrectDSP() {
    for (int i = 0; i < kParameterCount; ++i) values_[i].store(kRanges[i].initial, std::memory_order_relaxed);
    history_.assign(kRing, 0.0f);
    frame_.assign(kRing, 0.0f);
    Configure();
}

PitchCorrectDSP::~PitchCorrectDSP() = default;

void PitchCorrectDSP::GetBounds(long index, float& lo, float& hi) const {
    lo = Known(index) ? kRanges[index].lo : 0.0f;
    hi = Known(index) ? kRanges[index].hi : 0.0f;
}

void PitchCorrectDSP::SetParameter(long index, float value) {
    // std::clamp would let NaN through into the settings; infinities end up at the limits.
    if (!Known(index) || std::isnan(value)) return;
    values_[index].store(std::clamp(value, kRanges[index].lo, kRanges[index].hi), std::memory_order_relaxed);
}

float PitchCorrectDSP::GetParameter(long index) const {
    return Known(index) ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

void PitchCorrectDSP::SetSampleRate(long rate) {
    if (rate < 1000 || rate > 384000) return;
    rate_ = static_cast<int>(rate);
    Configure();
}

void PitchCorrectDSP::SetChannels(long channels) {
    channels_ = static_cast<int>(std::clamp<long>(channels, 1, kMaxChannels));
    Configure();
}

// Half a grain is where a head's weight peaks, so the output is timed to it: at 48 kHz the grain
// is 2016 samples and the latency 4 + 1008 = 1012.
unsigned long PitchCorrectDSP::GetLatency(bool) const {
    return static_cast<unsigned long>(kBaseDelay) + static_cast<unsigned long>(grain_ / 2);
}

void PitchCorrectDSP::Configure() {
    // Doubling a rounded half keeps the grain even, so grain_ / 2 is exact. The limit of 8000
    // keeps the longest delay well inside a line.
    grain_ = std::clamp(2 * static_cast<int>(std::lround(rate_ * kGrainSeconds / 2.0)), 256, 8000);
    hop_ = std::max(64, static_cast<int>(std::lround(rate_ * kHopSeconds)));
    // The analysis window follows the FFT size at the next hop; the lag
    // range, and so every array, depends on the rate only.
    // The pitch is found at about 24 kHz or less: enough for any voice, and a
    // quarter of the work or less.
    decimation_ = std::max(1, rate_ / kAnalysisRate);
    envelopeFollow_ = 1.0 - std::exp(-1.0 / (kEnvelopeSeconds * rate_));
    window_ = kSmallestWindow;
    yin_.Configure(rate_ / decimation_, window_ / decimation_, kLowestHz, kHighestHz);
    lines_.assign(static_cast<std::size_t>(channels_), std::vector<float>(kLine, 0.0f));
    Resume();
}

// Clears signal and head state but leaves parameters and corrections. Head A starts mid-grain with
// full weight, B at the edge with none. A given position not yet taken still replaces
// selectionStart_ in TakePosition.
void PitchCorrectDSP::Resume() {
    for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
    std::fill(history_.begin(), history_.end(), 0.0f);
    ringWrite_ = 0;
    decimated_ = 0.0;
    decimatedCount_ = 0;
    fill_ = 0;
    write_ = 0;
    ratio_ = 1.0;
    target_ = 1.0;
    period_ = 0.0;
    delayA_ = kBaseDelay + grain_ / 2;
    delayB_ = kBaseDelay;
    selectionStart_ = start_.load(std::memory_order_relaxed);
    selectionLength_ = duration_.load(std::memory_order_relaxed);
    position_ = selectionStart_;
    passStarting_ = true;
}

void PitchCorrectDSP::SetStartOffset(std::int64_t start) { start_.store(start, std::memory_order_relaxed); }

void PitchCorrectDSP::SetDuration(std::int64_t frames) {
    duration_.store(std::max<std::int64_t>(frames, 0), std::memory_order_relaxed);
}

void PitchCorrectDSP::SetCurrentOffset(std::int64_t position) {
    givenPosition_.store(position, std::memory_order_relaxed);
    // Stored after the position with release order, so when TakePosition sees the flag it also
    // sees the value.
    positionGiven_.store(true, std::memory_order_release);
}

void PitchCorrectDSP::Initialize(bool clearCorrections, bool automatic) {
    startOnEnvelope_.store(!automatic, std::memory_order_relaxed);
    if (clearCorrections) {
        {
            std::lock_guard lock(correctionsMutex_);
            latest_ = Corrections{};
        }
        Hand(std::make_unique<Corrections>());
    }
}

void PitchCorrectDSP::TakePosition() {
    // The exchange consumes the flag, so a given position is applied once and position_ then
    // counts on by itself in Run.
    if (positionGiven_.exchange(false, std::memory_order_acquire))
        position_ = givenPosition_.load(std::memory_order_relaxed);
    selectionStart_ = start_.load(std::memory_order_relaxed);
    selectionLength_ = duration_.load(std::memory_order_relaxed);
}

PitchCorrectDSP::Settings PitchCorrectDSP::TakeSettings() const {
    auto value = [this](int i) { return static_cast<double>(values_[i].load(std::memory_order_relaxed)); };
    Settings s;
    s.reference = static_cast<int>(std::lround(value(kReferenceChannel)));
    s.a4 = value(kA4Frequency);
    s.key = static_cast<int>(std::lround(value(kKey)));
    const double scale = value(kScale);
    s.scale = scale < 2.0 / 3.0 ? 0 : (scale < 4.0 / 3.0 ? 1 : 2);
    s.sensitivityCents = value(kSensitivity);
    // Attack runs geometrically between the two times: 0.5 gives 0.5 * 0.01^0.5 = 0.05 s. The
    // follow factor is then the one-pole step for that time constant at rate_.
    const double seconds = kSlowestAttack * std::pow(kFastestAttack / kSlowestAttack, value(kAttack));
    s.follow = 1.0 - std::exp(-1.0 / (seconds * rate_));
    return s;
}

void PitchCorrectDSP::Analyse(Steering steering) {
    const double fftValue = values_[kFFTSize].load(std::memory_order_relaxed);
    // Doubles with each third of the value, from 512 to 4096: the initial 0.35 gives lround(1.05)
    // = 1 and so 1024.
    const int window = kSmallestWindow << static_cast<int>(std::lround(3.0 * fftValue));
    // The same lag range, so the detector's arrays keep their size.
    if (window != window_ && yin_.Configure(rate_ / decimation_, window / decimation_, kLowestHz, kHighestHz))
        window_ = window;
    const int length = yin_.GetFrameLength();
    for (int j = 0; j < length; ++j)
        frame_[static_cast<std::size_t>(j)] =
            history_[(ringWrite_ - static_cast<std::size_t>(length - 1) + static_cast<std::size_t>(j)) & kRingMask];
    const YinPitch::Result pitch = yin_.Estimate(frame_.data());
    const bool automatic = steering == Steering::kNearestNote;
    // Without a detected pitch the ratio glides back to 1; with the envelope, Run sets target_ for
    // each frame itself.
    if (automatic) target_ = 1.0;
    period_ = 0.0;
    if (pitch.hz <= 0.0) return;
    period_ = rate_ / pitch.hz;
    if (automatic) {
        const Settings s = TakeSettings();
        const NoteTarget note = NearestNote(pitch.hz, s.a4, s.key, s.scale);
        // With A4 at 440, a pitch of 430 Hz lies 39.8 cents below it, so the target is 2^(39.8 /
        // 1200) = 1.023. A note further away than the sensitivity leaves the target at 1.
        if (note.hz > 0.0 && std::fabs(note.cents) <= s.sensitivityCents) target_ = std::exp2(note.cents / 1200.0);
    }
    // A head that is silent (at the edge of its grain) is set in phase with
    // the other one now, before it fades in.
    AlignSilentHead(delayA_, delayB_);
    AlignSilentHead(delayB_, delayA_);
}

// Zero at both ends of the grain and one in its middle; two heads exactly half a grain apart add
// up to one.
double PitchCorrectDSP::Weight(double delay) const {
    const double w = std::sin(std::numbers::pi * (delay - kBaseDelay) / grain_);
    return w * w;
}

// The whole periods nearest half a grain, at least one so that the jump is not zero: a half of
// 1008 and a period of 240 give round(4.2) = 4 periods, 960 samples.
double PitchCorrectDSP::PhaseJump() const {
    const double half = grain_ / 2.0;
    if (period_ <= 1.0) return half;
    return std::max(1.0, std::round(half / period_)) * period_;
}

// The head may be moved at once because its weight is under 0.001, which in a 2016-sample grain
// means within about 20 samples of either end.
void PitchCorrectDSP::AlignSilentHead(double& head, double other) const {
    if (Weight(head) >= kSilent || period_ <= 1.0) return;
    const double jump = PhaseJump();
    head = std::clamp(head < other ? other - jump : other + jump, kBaseDelay, kBaseDelay + grain_);
}

void PitchCorrectDSP::SetCorrectionWL(std::vector<float> list) {
    std::unique_ptr<Corrections> fresh;
    {
        std::lock_guard lock(correctionsMutex_);
        latest_.list = std::move(list);
        // Copied from latest_ under the lock, so the block pairs the new list with the envelope
        // last set, and the processing side need not allocate.
        fresh = std::make_unique<Corrections>(latest_);
    }
    Hand(std::move(fresh));
}

void PitchCorrectDSP::SetCorrectionEnvelope(unsigned long first, std::vector<double> ratios) {
    std::unique_ptr<Corrections> fresh;
    {
        std::lock_guard lock(correctionsMutex_);
        latest_.first = first;
        latest_.ratios = std::move(ratios);
        latest_.octaves.resize(latest_.ratios.size());
        // EnvelopeAt interpolates in octaves, so they are computed here once. Ratios that are not
        // finite and positive count as no shift; the others are held between 1/4 and 4.
        for (std::size_t i = 0; i < latest_.ratios.size(); ++i) {
            const double r = latest_.ratios[i];
            latest_.octaves[i] = std::isfinite(r) && r > 0.0
                                     ? std::clamp(std::log2(r), -kMostEnvelopeOctaves, kMostEnvelopeOctaves)
                                     : 0.0;
        }
        fresh = std::make_unique<Corrections>(latest_);
    }
    Hand(std::move(fresh));
}

void PitchCorrectDSP::GetCorrections(std::vector<float>& list, unsigned long& first, std::vector<double>& ratios) const {
    std::lock_guard lock(correctionsMutex_);
    list = latest_.list;
    first = latest_.first;
    ratios = latest_.ratios;
}

void PitchCorrectDSP::GetSuggestedCorrections(std::vector<double>& corrections) const {
    std::lock_guard lock(correctionsMutex_);
    // The last ratio only closes the final segment, so five ratios give four corrections. A longer
    // list pads the result with 1.
    const std::size_t drawn = latest_.ratios.empty() ? 0 : latest_.ratios.size() - 1;
    corrections.assign(std::max(latest_.list.size(), drawn), 1.0);
    std::copy_n(latest_.ratios.begin(), std::min(drawn, corrections.size()), corrections.begin());
}

void PitchCorrectDSP::Hand(std::unique_ptr<Corrections> fresh) {
    std::unique_ptr<Corrections> old;
    {
        std::lock_guard lock(correctionsMutex_);
        old = std::move(pending_); // freed here, on the host's thread
        pending_ = std::move(fresh);
        fresh_ = true;
    }
}

void PitchCorrectDSP::TakeCorrections() {
    // Processing must not wait for the host. If the lock is busy, fresh_ stays set and the next
    // call tries again, with the old corrections until then.
    std::unique_lock lock(correctionsMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !fresh_) return;
    // The block held before goes back to the host's side to be freed there.
    std::swap(inUse_, pending_);
    fresh_ = false;
    inUseCount_.store(inUse_ ? inUse_->list.size() + inUse_->ratios.size() : 0, std::memory_order_relaxed);
}

double PitchCorrectDSP::ReadHead(const std::vector<float>& line, double delay) const {
    const double position = static_cast<double>(write_) - delay;
    const double base = std::floor(position);
    const double t = position - base;
    const auto i = static_cast<std::size_t>(static_cast<long long>(base)) & kLineMask;
    const double y0 = line[(i - 1) & kLineMask], y1 = line[i], y2 = line[(i + 1) & kLineMask],
                 y3 = line[(i + 2) & kLineMask];
    // Cubic Hermite (Catmull-Rom) through the four neighbours.
    const double c1 = 0.5 * (y2 - y0);
    const double c2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
    const double c3 = 0.5 * (y3 - y0) + 1.5 * (y1 - y2);
    return ((c3 * t + c2) * t + c1) * t + y1;
}

void PitchCorrectDSP::StepHeads() {
    // A delay that shrinks by ratio - 1 per frame makes the head read at that ratio: at 1.5 it
    // advances 1.5 samples per output sample.
    const double move = ratio_ - 1.0;
    delayA_ -= move;
    delayB_ -= move;
    const double lo = kBaseDelay;
    const double hi = kBaseDelay + grain_;
    // Half a grain from the other head, in whole periods of the pitch.
    const double jump = PhaseJump();
    // Raising the pitch runs a head off the short end and it re-enters behind the other; lowering
    // does the reverse. The weight near both ends hides the jump.
    auto wrap = [&](double& head, double other) {
        if (head < lo) head = std::clamp(other + jump, lo, hi);
        else if (head > hi) head = std::clamp(other - jump, lo, hi);
    };
    wrap(delayA_, delayB_);
    wrap(delayB_, delayA_);
}

// Nudges the quieter head towards a whole number of periods from the louder, at least one so that
// they do not meet. At 1000 samples apart and a period of 240 the goal is 960, reached in 2000
// frames at 0.02 each.
void PitchCorrectDSP::DriftIntoPhase(double weightA, double weightB) {
    if (period_ <= 1.0) return;
    const bool aLouder = weightA >= weightB;
    if ((aLouder ? weightB : weightA) < kSilent) return;
    double& faint = aLouder ? delayB_ : delayA_;
    const double apart = faint - (aLouder ? delayA_ : delayB_);
    const double periods = std::round(apart / period_);
    const double wanted = (periods != 0.0 ? periods : (apart < 0.0 ? -1.0 : 1.0)) * period_;
    faint = std::clamp(faint + std::clamp(wanted - apart, -kPhaseDrift, kPhaseDrift), kBaseDelay,
                       kBaseDelay + grain_);
}

// Spreads the points evenly from first to the end of the selection and holds the end values
// outside. Five points over 48000 frames lie 12000 apart, so frame 18000 gives x = 1.5, halfway
// between points 1 and 2.
double PitchCorrectDSP::EnvelopeAt(std::int64_t position) const {
    if (!inUse_ || inUse_->octaves.empty()) return 0.0;
    const std::vector<double>& octaves = inUse_->octaves;
    const std::size_t last = octaves.size() - 1;
    const double length = static_cast<double>(selectionLength_) - static_cast<double>(inUse_->first);
    if (last == 0 || length <= 0.0) return octaves[last];
    const double x = (static_cast<double>(position - selectionStart_) - static_cast<double>(inUse_->first)) *
                     static_cast<double>(last) / length;
    if (!(x > 0.0)) return octaves[0];
    if (x >= static_cast<double>(last)) return octaves[last];
    const auto i = static_cast<std::size_t>(x);
    const double t = x - static_cast<double>(i);
    return octaves[i] + (octaves[i + 1] - octaves[i]) * t;
}

void PitchCorrectDSP::Process(float** in, float** out, long frames) {
    if (frames <= 0 || !in || !out) return;
    TakeCorrections();
    Run<Steering::kNearestNote>(in, out, frames);
}

// The automatic flag selects the nearest note only while there is no envelope; without the flag,
// an empty envelope gives ratio 1. Returns 0 if the arguments are rejected.
long PitchCorrectDSP::ProcessWithEnvelope(float** in, float** out, long frames, bool automatic) {
    if (frames <= 0 || !in || !out) return 0;
    TakeCorrections();
    if (automatic && (!inUse_ || inUse_->octaves.empty()))
        Run<Steering::kNearestNote>(in, out, frames);
    else
        Run<Steering::kEnvelope>(in, out, frames);
    return frames;
}

// Each frame stores all inputs before it writes outputs, so in[c] and out[c] may be the same
// buffer. Both arrays need an entry per configured channel, though it may be null.
template <PitchCorrectDSP::Steering kSteering>
void PitchCorrectDSP::Run(float** in, float** out, long frames) {
    TakePosition();
    const Settings s = TakeSettings();
    constexpr bool kDrawn = kSteering == Steering::kEnvelope;
    const double follow = kDrawn ? envelopeFollow_ : s.follow;
    // The output plays the input of GetLatency frames before.
    const auto latency = static_cast<std::int64_t>(GetLatency());
    if (kDrawn && passStarting_ && startOnEnvelope_.load(std::memory_order_relaxed))
        ratio_ = std::exp2(EnvelopeAt(position_ - latency));
    passStarting_ = false;
    const int channels = static_cast<int>(lines_.size());
    for (long f = 0; f < frames; ++f) {
        // The reference sample and the delay lines.
        ++write_;
        double reference = 0.0;
        for (int c = 0; c < channels; ++c) {
            const float x = in[c] ? FiniteOrSilence(in[c][f]) : 0.0f;
            lines_[static_cast<std::size_t>(c)][write_ & kLineMask] = x;
            if (s.reference == 0 || s.reference == c + 1) reference += x;
        }
        if (s.reference == 0 && channels > 0) reference /= channels;
        // Averaged over the decimation before it is kept.
        decimated_ += reference;
        if (++decimatedCount_ >= decimation_) {
            history_[++ringWrite_ & kRingMask] = static_cast<float>(decimated_ / decimation_);
            decimated_ = 0.0;
            decimatedCount_ = 0;
        }
        if (++fill_ >= hop_) {
            fill_ = 0;
            // The envelope needs this as well: the period it finds sets the jumps and the drift of
            // the heads.
            Analyse(kSteering);
        }
        if constexpr (kDrawn) target_ = std::exp2(EnvelopeAt(position_ - latency));
        ++position_;
        ratio_ += (target_ - ratio_) * follow;
        // Snapping makes the ratio reach the target exactly, so at 1 the heads stand still instead
        // of creeping.
        if (std::fabs(target_ - ratio_) < 1e-9) ratio_ = target_;
        StepHeads();
        double wa = Weight(delayA_);
        double wb = Weight(delayB_);
        DriftIntoPhase(wa, wb); // for the next frame
        const double sum = wa + wb;
        // Jumps in whole periods leave the heads not quite half a grain apart, so the weights must
        // be scaled to add to one or the level would waver.
        if (sum > 1e-9) {
            wa /= sum;
            wb /= sum;
        } else {
            wa = 1.0;
            wb = 0.0;
        }
        for (int c = 0; c < channels; ++c) {
            const auto& line = lines_[static_cast<std::size_t>(c)];
            double y = wa * ReadHead(line, delayA_);
            if (wb > 0.0) y += wb * ReadHead(line, delayB_);
            if (out[c]) out[c][f] = static_cast<float>(y);
        }
    }
}

} // namespace dsp
