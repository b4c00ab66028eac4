/*
 * Mixes the input with several modulated, panned taps of a stereo delay line. SetParameter stores
 * values and raises dirty flags; Process opens a gate now and then, and a background job turns the
 * flagged settings into a new voice layout. Process adopts that layout at the start of a block and
 * crossfades to it, so the heavy work stays off the audio thread. Levels and feedback skip the job
 * and glide instead. Resume builds the first layout itself and posts the job, and Suspend or the
 * destructor ends it.
 */
#include "components/modulation/Chorus.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "components/common/WindowedSinc.h"
#include "components/modulation/MonoOrStereoBuses.h"
#include "dsp/core/FiniteSamples.h"
#include "dsp/core/StreamLimits.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LibraryServices.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

using namespace chorus;

namespace {

// Plain values in the parameters' own units, not normalized ones, in the order of the parameter
// indices.
constexpr float kInitialValues[Chorus::kParameterCount] = {31.4f, 0.1f, 0.0f, 70.0f, 30.0f, 30.0f, 100.0f,
                                                           0.1f,  0.0f, 2.0f, 0.0f,  0.0f,  0.0f};
// Line length in seconds, plus the frames a read may reach past its ends.
constexpr double kLineSeconds = 0.3;
// Room for the interpolators, which read frames on both sides of a position.
constexpr std::int32_t kLineSlack = 32;
constexpr double kInputFadeMs = 12.0;
constexpr double kDryRampMs = 70.0;
// Glides of the levels and feedback when they change, and the crossfade to a
// new layout.
constexpr double kLevelGlideMs = 20.0;
constexpr double kCrossfadeMs = 20.0;

// Gains from -30 dB to +30 dB in steps of 0.001 dB.
constexpr int kDecibelSteps = 60001;
// Entry k holds the gain of (k - 30000) / 1000 dB: k = 0 gives about 0.0316, k = 30000 gives 1 and
// k = 60000 about 31.6. The static local is built once, even when several threads arrive together,
// and its address stays valid because the vector is never resized.
const double* DecibelTable() {
    static const std::vector<double> table = [] {
        std::vector<double> t(kDecibelSteps);
        for (int k = 0; k < kDecibelSteps; ++k) t[static_cast<std::size_t>(k)] = std::pow(10.0, (k - 30000) / 20000.0);
        return t;
    }();
    return table.data();
}

// Truncates to the table step at or below db: 6 dB becomes entry 36000, a gain of about 1.995.
// Values outside the table take its end entries.
inline double DecibelGain(const double* table, double db) {
    // Written as a negated comparison so that a NaN also lands here and never becomes an index.
    if (!(db > -30.0)) return table[0];
    if (db >= 30.0) return table[kDecibelSteps - 1];
    return table[static_cast<int>((db + 30.0) * 1000.0)];
}

// One windowed-sinc table for every Chorus, built on first use.
const float* ChorusSincTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(static_cast<std::size_t>(Chorus::kSincPhases * Chorus::kSincTaps));
        BuildSincTable(Chorus::kSincPhases, Chorus::kSincTaps, t.data(), kModulationSinc);
        return t;
    }();
    return table.data();
}

// The line never leaves -1..1; a NaN becomes silence.
inline float Clamp(double v) {
    if (v > 1.0) return 1.0f;
    if (v < -1.0) return -1.0f;
    // Both comparisons above are false for a NaN, so it gets this far, and v == v then sorts it
    // out.
    return v == v ? static_cast<float>(v) : 0.0f;
}

// Rounds down: 12 ms at 44100 Hz is 529 frames, not 529.2. Very short times can give 0, which is
// why callers that need a running ramp take at least 1.
long long Frames(double rate, double milliseconds) { return static_cast<long long>(rate * milliseconds / 1000.0); }

} // namespace

Chorus::Chorus()
    : MultiChannelComponentBase(kChorusComponentID, LocalizeString("$$$/AudioComponents/ChorusTitle=Chorus"),
                                kMaxChannels) {
    for (int i = 0; i < kParameterCount; ++i) parameterValues_.Keep(static_cast<std::size_t>(i), kInitialValues[i]);
    channelCount_ = static_cast<std::size_t>(std::max(1, GetNumberOfOutputChannels()));
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/DelayTime=Delay Time"), u"ms", kDelayTime, 0.1f, 50.0f,
                            true);
    // The cutoff of the delay noise, in Hz, whatever its label says.
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/DelayRate=Delay Rate"), u"ms", kDelayRate, 0.1f, 12.0f,
                            true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/Feedback=Feedback"), u"%", kFeedback, 0.0f, 50.0f,
                            true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/DryOutputLevel=Dry Output Level"), u"%", kDryLevel,
                            0.0f, 200.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/WetOutputLevel=Wet Output Level"), u"%", kWetLevel,
                            0.0f, 200.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/Spread=Spread"), u"ms", kSpread, 0.0f, 200.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/StereoField=Stereo Field"), u"%", kStereoField, 0.0f,
                            100.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/ModulationRate=Modulation Rate"), u"Hz",
                            kModulationRate, 0.1f, 30.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/ModulationDepth=Modulation Depth"), u"dB",
                            kModulationDepth, 0.0f, 15.0f, true);
    // 0 to 1, so that the value the host passes is the count itself.
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Chorus/Voices=Voices"), u"", kVoices, 0.0f, 1.0f, false);
    AddBoolParameterInfo(LocalizeString("$$$/Effects/Chorus/AverageInputs=Average Left & Right channel input"),
                         kAverageInputs);
    AddBoolParameterInfo(LocalizeString("$$$/Effects/Chorus/AddoBinauralCues=Add Binaural Cues"), kBinauralCues);
    AddBoolParameterInfo(LocalizeString("$$$/Effects/Chorus/HighestQuality=Highest Quality"), kHighestQuality);
    sincTable_ = ChorusSincTable();
    decibelTable_ = DecibelTable();
    // Has to be set before InitializeBuffers, which derives its sizes from rate_.
    rate_.store(static_cast<double>(GetSampleRate()));
    InitializeBuffers();
    // Levels are kept in percent and used as factors, so 70 % becomes 0.7.
    dry_.Targets()[0] = Value(kDryLevel) / 100.0;
    wet_.Targets()[0] = Value(kWetLevel) / 100.0;
    feedback_.Targets()[0] = Value(kFeedback) / 100.0;
    dry_.Jump();
    wet_.Jump();
    feedback_.Jump();
}

// The posted job works through this object's pointer, so it has to end before the members go.
Chorus::~Chorus() { StopJob(); }

void Chorus::AddGenericParameterInfo(const UTF16String& name, const char16_t* unit, int index, float lo, float hi,
                                     bool automatable) {
    auto* info = new GenericParameterInfo(name, UTF16String(unit), zoraudiofilterhost::kParameterUnitPlain, index, lo,
                                          hi, automatable, false, 1, 6);
    // The voice count stays reachable through SetParameter but is not offered as an ordinary
    // control.
    if (index == kVoices) info->SetExposed(false);
    AddParameterInfo(static_cast<std::uint64_t>(index), ParameterInfoPtr(info));
}

void Chorus::AddBoolParameterInfo(const UTF16String& name, int index) {
    AddParameterInfo(static_cast<std::uint64_t>(index),
                     ParameterInfoPtr(new BoolParameterInfo(name, UTF16String(),
                                                            LocalizeString("$$$/Effects/Chorus/On=On"),
                                                            LocalizeString("$$$/Effects/Chorus/Off=Off"), true)));
}

void Chorus::InitializeBuffers() {
    const double rate = rate_.load();
    writeIndex_ = 0;
    // At least 1 because the fade divides by it; the remaining count below may be 0, which means
    // no fade at all.
    inputFadeLength_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(rate * kInputFadeMs / 1000.0));
    inputFadeRemaining_ = static_cast<std::int32_t>(rate * kInputFadeMs / 1000.0);
    // The longest delay a voice reaches; the line rounds up to a power of two
    // so that a position wraps with a mask.
    const auto reach = static_cast<std::int32_t>(rate * kLineSeconds) + kLineSlack;
    maximumDelay_ = static_cast<double>(reach - 3);
    lineFrames_ = static_cast<std::int32_t>(std::bit_ceil(static_cast<std::uint32_t>(reach)));
    // Works as a wrap only because lineFrames_ is a power of two; it also maps negative positions,
    // so -1 becomes the last frame.
    lineMask_ = lineFrames_ - 1;
    line_.assign(static_cast<std::size_t>(2 * lineFrames_), 0.0f);
}

// Replaces the line that Process reads without a lock, so the two must not overlap. The layout
// counts in samples, hence the full recalculation.
void Chorus::SetSampleRate(float rate) {
    // The negated test also turns away a NaN rate.
    if (!(rate > 0.0f && rate <= dsp::kHighestSampleRate)) return;
    if (rate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(rate);
    rate_.store(static_cast<double>(rate));
    InitializeBuffers();
    dirtyFlags_.fetch_or(kRecalculateAllFlag);
}

void Chorus::RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                    const std::vector<ChannelLayout>& outputs) {
    // A result of 0 leaves the channel count as it was.
    if (const std::size_t channels = ConfigureMonoOrStereoBuses(*this, inputs, outputs))
        OnNumberOfChannelsChanged(channels);
}

void Chorus::OnNumberOfChannelsChanged(std::size_t channels) {
    if (channels >= 1 && channels <= kMaxChannels) channelCount_ = channels;
}

int Chorus::GetParameterCount() const { return kParameterCount; }

// Stores the new value first and raises its dirty flag second. The job clears the flags before it
// reads the values, so a change either makes it into the current pass or leaves a flag for the
// next one.
void Chorus::SetParameter(int index, float normalized) {
    ParameterInfoPtr info = GetParameterInfo(index);
    if (!info || index < 0 || index >= kParameterCount) {
        MultiChannelComponentBase::SetParameter(index, normalized);
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    if (index == kVoices) {
        // The count itself; a count the modulators cannot carry is limited.
        const float value = std::isnan(normalized) ? 1.0f : info->FromNormalized(normalized);
        // Rounds to the nearest count by adding a half and truncating: 2.4 gives 2 and 2.5 gives
        // 3. The stored parameter keeps the unlimited value; only voiceCount_ is limited.
        const auto n = static_cast<std::int32_t>(std::clamp(value + 0.5f, 0.0f, static_cast<float>(kMaxVoices)));
        if (n != voiceCount_.load()) {
            parameterValues_.Keep(at, value);
            voiceCount_.store(n);
            dirtyFlags_.fetch_or(kRecalculateAllFlag);
        }
        MultiChannelComponentBase::SetParameter(index, normalized);
        return;
    }
    // A NaN would pass through the clamp below unchanged, so it is dropped here and the old value
    // stays.
    if (std::isnan(normalized)) return;
    const float value = info->FromNormalized(std::clamp(normalized, 0.0f, 1.0f));
    if (index == kAverageInputs) {
        parameterValues_.Publish(at, value);
        if (static_cast<int>(value + 0.5f) == 1) dirtyFlags_.fetch_and(~static_cast<std::int32_t>(kPanVoicesFlag));
        else dirtyFlags_.fetch_or(kPanVoicesFlag);
    } else if (value != Value(index)) {
        // Levels and feedback raise no flag in the switch; ApplyLevelChanges picks them up at the
        // next block.
        parameterValues_.Publish(at, value);
        switch (index) {
        case kDelayTime:
        case kDelayRate: dirtyFlags_.fetch_or(kDelayNoiseFlag); break;
        case kSpread: dirtyFlags_.fetch_or(kPlaceVoicesFlag); break;
        case kStereoField: dirtyFlags_.fetch_or(kPanVoicesFlag); break;
        case kModulationRate:
        case kModulationDepth: dirtyFlags_.fetch_or(kLevelNoiseFlag); break;
        default: break; // levels, feedback and switches are read as they are
        }
    }
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float Chorus::GetParameter(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return 0.0f;
    return info->ToNormalized(Value(index));
}

int Chorus::GetNumFactoryPresets() { return static_cast<int>(kChorusPresets.size()); }

UTF16String Chorus::GetFactoryPresetName(int index) { return FactoryPresetName(kChorusPresets, index); }

void Chorus::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kChorusPresets.size())) return;
    ApplyFactoryPresetValues(*this, kChorusPresets[static_cast<std::size_t>(index)].values);
}

// The dry signal leaves in the same frame it came in, so there is no delay to report.
int Chorus::GetInitialDelay() const { return 0; }

// Reads each value separately, so a change made meanwhile can be half included. Its flag is still
// raised afterwards and brings another pass.
Settings Chorus::Snapshot() const {
    Settings s;
    for (int i = 0; i < kParameterCount; ++i) s.values[static_cast<std::size_t>(i)] = Value(i);
    s.voiceCount = voiceCount_.load();
    s.rate = rate_.load();
    return s;
}

// ---- the background recalculation -------------------------------------------

void Chorus::Resume() {
    // Brings the component to a defined start: empty line, settled levels, a finished layout and a
    // freshly posted job. It may be called again without a Suspend in between.
    MultiChannelComponentBase::Resume();
    // A job of an earlier Resume ends first: one job per component at a time.
    StopJob();
    std::fill(line_.begin(), line_.end(), 0.0f);
    // The levels are read directly below, so older marks must not start a glide in the first
    // block.
    parameterValues_.Unmark();
    dry_.Targets()[0] = Value(kDryLevel) / 100.0;
    wet_.Targets()[0] = Value(kWetLevel) / 100.0;
    feedback_.Targets()[0] = Value(kFeedback) / 100.0;
    dry_.Jump();
    wet_.Jump();
    feedback_.Jump();
    // Processing starts with a complete layout, made here.
    const std::int32_t flags = dirtyFlags_.exchange(0);
    // Runs on the caller's thread. That is possible because StopJob has returned, so no job shares
    // work_ any more.
    if (flags != 0) RunPendingRecalculations(work_, Snapshot(), flags);
    layouts_[static_cast<std::size_t>(current_)] = work_;
    if (work_.full) StartDryRamp(1.0, Frames(rate_.load(), kDryRampMs));
    // work_ is the base of the next layout, and a leftover mark would start the dry ramp again
    // when that one is adopted.
    work_.full = false;
    stagedReady_.store(false);
    crossfade_.Stop();
    // Until the first block has run, new layouts and reading modes take effect without a
    // crossfade, as there is no sound to fade from.
    playing_ = false;
    recalcCountdown_ = kRecalculationInterval;

    // The stop request and both gates are reset before posting. A job that still saw the old
    // request would end at once.
    stopRequested_.store(false);
    workGate_.Close();
    doneGate_.Close();
    jobPosted_ = PostToSharedExecutor([this] { RecalculationJob(); });
    // Without an executor nothing would ever open the gate Suspend waits on.
    if (!jobPosted_) doneGate_.Open();
}

void Chorus::Suspend() {
    MultiChannelComponentBase::Suspend();
    StopJob();
}

// The request is set before the work gate opens, so the woken job finds it. The call then blocks
// until the job has left its loop. Without a posted job it returns at once, which makes a second
// call harmless.
void Chorus::StopJob() {
    if (!jobPosted_) return;
    stopRequested_.store(true);
    workGate_.Open();
    doneGate_.PassThrough(-1);
    jobPosted_ = false;
}

// Sleeps at the work gate, but wakes every kPollMilliseconds to look at the stop request. A pass
// takes the flags, works on the private work_, and copies the result into the staging layout.
void Chorus::RecalculationJob() {
    while (!stopRequested_.load(std::memory_order_acquire)) {
        if (!workGate_.PassThrough(kPollMilliseconds)) continue;
        // StopJob opens this same gate, so passing it does not by itself mean there is work.
        if (stopRequested_.load(std::memory_order_acquire)) break;
        recalculating_.store(true);
        // A layout Process has not taken yet stays; the flags wait for it.
        if (!stagedReady_.load(std::memory_order_acquire)) {
            const std::int32_t flags = dirtyFlags_.exchange(0);
            if (flags != 0) {
                RunPendingRecalculations(work_, Snapshot(), flags);
                layouts_[static_cast<std::size_t>(staging_)] = work_;
                // The release store makes the copied layout visible to the audio thread, which
                // loads the flag with acquire. Until Process clears it again, the job leaves
                // layouts_ alone.
                stagedReady_.store(true, std::memory_order_release);
            }
        }
        recalculating_.store(false);
        // This can close the gate on a request that has just come in. Nothing is lost: the flags
        // stay set and Process asks again after its interval, and a stop is seen by the loop
        // condition.
        workGate_.Close();
    }
    // Has to come last, since StopJob returns once this opens and the object may then be
    // destroyed.
    doneGate_.Open();
}

// ---- the audio thread ---------------------------------------------------------

void Chorus::StartDryRamp(double from, long long frames) {
    // The start value is set before Start, so the ramp runs from there to the present setting.
    dry_.Values()[0] = from;
    dry_.Targets()[0] = Value(kDryLevel) / 100.0;
    dry_.Start(frames);
}

void Chorus::AdoptStagedLayout() {
    // A layout arriving during a crossfade waits for its end: dropping the
    // layout being faded out would cut its share of the sum off at once.
    if (crossfade_.Running() || !stagedReady_.load(std::memory_order_acquire)) return;
    const int incoming = staging_;
    // The new layout keeps the current reading modes; only SwitchModes changes those.
    modes_[static_cast<std::size_t>(incoming)] = modes_[static_cast<std::size_t>(current_)];
    // The outgoing layout of the finished crossfade is free: the job fills it next.
    staging_ = outgoing_;
    // The three layouts trade places without copying: with current 0, outgoing 1 and staging 2,
    // the result is current 2, outgoing 0 and staging 1.
    outgoing_ = current_;
    current_ = incoming;
    const bool full = layouts_[static_cast<std::size_t>(current_)].full;
    // Only now may the job write again, so staging_ must already name the free layout.
    stagedReady_.store(false, std::memory_order_release);
    const double rate = rate_.load();
    if (playing_) crossfade_.Start(std::max<long long>(1, Frames(rate, kCrossfadeMs)));
    // After a full recalculation the dry level ramps to its setting; while
    // playing it ramps from where it is, so nothing jumps.
    if (full) StartDryRamp(playing_ ? dry_.Value(0) : 1.0, Frames(rate, kDryRampMs));
}

void Chorus::ApplyLevelChanges() {
    // 20 ms at 44100 Hz is 882 frames.
    const long long glide = std::max<long long>(1, Frames(rate_.load(), kLevelGlideMs));
    parameterValues_.ApplyMarked([&](std::size_t index, float value) {
        dsp::LinearRamp<double, 1>* ramp = nullptr;
        if (index == kDryLevel) ramp = &dry_;
        else if (index == kWetLevel) ramp = &wet_;
        else if (index == kFeedback) ramp = &feedback_;
        if (!ramp) return;
        ramp->Targets()[0] = static_cast<double>(value) / 100.0;
        // A longer ramp already under way is not cut short: with 2000 frames left of the dry ramp,
        // a new dry level is reached in 2000 frames, not 882.
        ramp->Start(std::max(glide, ramp->Remaining()));
    });
}

// Both channels at one position: frames frame - 1 .. frame + 2 are eight
// floats in a row inside the line.
inline void Chorus::ReadLineBoth(float fraction, std::int32_t frame, float& left, float& right) const {
    if (frame >= 1 && frame + 2 < lineFrames_) {
        // Frame 10 starts at float 18, and floats 18 to 25 hold frames 9 to 12, left before right.
        const float* p = line_.data() + 2 * (frame - 1);
        const float l[4] = {p[0], p[2], p[4], p[6]};
        const float r[4] = {p[1], p[3], p[5], p[7]};
        // Passes the address of the second sample, so the interpolator has one sample before it
        // and two after.
        left = CatmullRom(fraction, l + 1);
        right = CatmullRom(fraction, r + 1);
        return;
    }
    left = ReadLine(fraction, frame, 0);
    right = ReadLine(fraction, frame, 1);
}

inline float Chorus::ReadLine(float fraction, std::int32_t frame, int channel) const {
    float q[4];
    if (frame >= 1 && frame + 2 < lineFrames_) {
        const float* p = line_.data() + 2 * (frame - 1) + channel;
        q[0] = p[0];
        q[1] = p[2];
        q[2] = p[4];
        q[3] = p[6];
    } else {
        // Near the ends each frame is wrapped by itself: for frame 0 the first one read is -1,
        // which the mask turns into the last frame of the line.
        for (int j = 0; j < 4; ++j)
            q[j] = line_[static_cast<std::size_t>(2 * ((frame - 1 + j) & lineMask_) + channel)];
    }
    return CatmullRom(fraction, q + 1);
}

// The sinc reading spans frames frame - 16 .. frame + 16.
float Chorus::ReadLineSinc(float fraction, std::int32_t frame, int channel) const {
    float weights[kSincTaps + 1];
    const int start = BlendSincKernel(fraction, sincTable_, kSincPhases, kSincTaps, weights);
    std::int32_t first = frame - 1 + start;
    double sum = 0.0;
    // first + kSincTaps is the last frame read, as there are kSincTaps + 1 weights.
    if (first >= 0 && first + kSincTaps < lineFrames_) {
        const float* p = line_.data() + 2 * first + channel;
        for (int j = 0; j <= kSincTaps; ++j) sum += static_cast<double>(weights[j] * p[2 * j]);
    } else {
        first &= lineMask_;
        for (int j = 0; j <= kSincTaps; ++j)
            sum += static_cast<double>(
                weights[j] * line_[static_cast<std::size_t>(2 * ((first + j) & lineMask_) + channel)]);
    }
    return static_cast<float>(sum);
}

// Blends the weights once and uses them for both channels, which is valid because both read the
// same position. It sums in float, where the single-channel version sums in double, so the two can
// differ in the last digits.
void Chorus::ReadLineSincBoth(float fraction, std::int32_t frame, float& left, float& right) const {
    float weights[kSincTaps + 1];
    const int start = BlendSincKernel(fraction, sincTable_, kSincPhases, kSincTaps, weights);
    std::int32_t first = frame - 1 + start;
    float l = 0.0f, r = 0.0f;
    if (first >= 0 && first + kSincTaps < lineFrames_) {
        const float* p = line_.data() + 2 * first;
        for (int j = 0; j <= kSincTaps; ++j) {
            l += weights[j] * p[2 * j];
            r += weights[j] * p[2 * j + 1];
        }
    } else {
        first &= lineMask_;
        for (int j = 0; j <= kSincTaps; ++j) {
            const float* p = line_.data() + 2 * ((first + j) & lineMask_);
            l += weights[j] * p[0];
            r += weights[j] * p[1];
        }
    }
    left = l;
    right = r;
}

// One voice's taps, `back` whole frames behind the frame w being written.
template <bool kSinc, bool kAveraged>
inline void Chorus::TapVoice(const LPNOISE& mod, std::int32_t back, float fraction, std::int32_t w, float& tapL,
                             float& tapR) const {
    // The difference may be negative and the mask wraps it: in a line of 16384 frames, w = 10 with
    // 100 frames back gives -90, which is frame 16294.
    const std::int32_t left = (w - back - mod.extraDelayLeft) & lineMask_;
    // With equal extra delays one position serves both ears, which saves a second address and, for
    // sinc, a second set of weights.
    if (mod.extraDelayLeft == mod.extraDelayRight) {
        if constexpr (kSinc) {
            if constexpr (kAveraged) tapL = tapR = ReadLineSinc(fraction, left, 0);
            else ReadLineSincBoth(fraction, left, tapL, tapR);
        } else if constexpr (kAveraged) {
            tapL = tapR = ReadLine(fraction, left, 0);
        } else {
            ReadLineBoth(fraction, left, tapL, tapR);
        }
    } else {
        const std::int32_t right = (w - back - mod.extraDelayRight) & lineMask_;
        if constexpr (kSinc) {
            tapL = ReadLineSinc(fraction, left, 0);
            tapR = ReadLineSinc(fraction, right, 1);
        } else {
            tapL = ReadLine(fraction, left, 0);
            tapR = ReadLine(fraction, right, 1);
        }
    }
}

// Computes one frame's voice sums and moves the modulators on by one value. It is used while
// something fades or glides; PrepareVoices does the same sums in runs, so a change to the formula
// has to be made in both.
template <bool kSinc, bool kAveraged>
void Chorus::VoiceSums(Layout& layout, double& sumL, double& sumR) {
    const double* decibels = decibelTable_;
    const double depth = layout.modulationDepth;
    const std::int32_t n = layout.voiceCount;
    double l = 0.0, r = 0.0;
    for (std::int32_t v = n - 1; v >= 0; --v) {
        const LPNOISE& mod = layout.modulators[static_cast<std::size_t>(v)];
        // A modulator value from -1 to 1 sweeps the delay from 0 to delaySamples: 0.5 with 1000
        // samples gives 750, and a voice offset of 200 makes it 950.
        double d = (layout.NextModulatorValue(v, layout.delayNoiseGain) + 1.0) * layout.delaySamples * 0.5 +
                   static_cast<double>(mod.voiceOffset);
        d = std::clamp(d, 1.0, maximumDelay_);
        // Without a level wobble the level modulators stand still (and draw
        // no noise).
        const double gain =
            depth != 0.0
                ? DecibelGain(decibels, layout.NextModulatorValue(v + kMaxVoices, layout.levelNoiseGain) * depth)
                : 1.0;
        const auto i = static_cast<std::int32_t>(d);
        float tapL, tapR;
        // A delay of 100.25 goes in as 100 whole frames and a fraction of 0.75.
        TapVoice<kSinc, kAveraged>(mod, i, static_cast<float>(1.0 - (d - i)), writeIndex_, tapL, tapR);
        l += static_cast<double>(tapL) * gain * mod.panLeft;
        r += static_cast<double>(tapR) * gain * mod.panRight;
    }
    sumL = l;
    sumR = r;
}

// Computes delays and gains for a run of frames and returns its length, which may be shorter than
// wanted. The caller must use exactly that many frames, because the modulators have already moved
// past them.
int Chorus::PrepareVoices(Layout& layout, int wanted) {
    const double* decibels = decibelTable_;
    const double depth = layout.modulationDepth;
    const std::int32_t n = layout.voiceCount;
    int count = std::min(wanted, kNoiseBlock);
    // New noise blocks are drawn in the order the voices use them frame by
    // frame, so the noise sequence does not depend on the block size.
    for (std::int32_t v = n - 1; v >= 0; --v) {
        for (const int m : {v, v + kMaxVoices}) {
            if (m >= kMaxVoices && depth == 0.0) continue;
            LPNOISE& mod = layout.modulators[static_cast<std::size_t>(m)];
            const double amplitude = m < kMaxVoices ? layout.delayNoiseGain : layout.levelNoiseGain;
            if (mod.blockPosition >= kNoiseBlock) layout.NextBlock(m, amplitude);
            // The run ends where the first modulator block does: if one voice has 5 values left, 5
            // frames are prepared for every voice.
            count = std::min(count, kNoiseBlock - mod.blockPosition);
        }
    }
    const double half = layout.delaySamples * 0.5, highest = maximumDelay_;
    for (std::int32_t v = 0; v < n; ++v) {
        const auto at = static_cast<std::size_t>(v);
        LPNOISE& mod = layout.modulators[at];
        const double* noise = mod.block + mod.blockPosition;
        const auto offset = static_cast<double>(mod.voiceOffset);
        std::int32_t* back = preparedBack_[at].data();
        float* fraction = preparedFraction_[at].data();
        for (int k = 0; k < count; ++k) {
            const double d = std::clamp((noise[k] + 1.0) * half + offset, 1.0, highest);
            const auto i = static_cast<std::int32_t>(d);
            back[k] = i;
            fraction[k] = static_cast<float>(1.0 - (d - i));
        }
        mod.blockPosition += count;
        double* gain = preparedGain_[at].data();
        if (depth != 0.0) {
            LPNOISE& level = layout.modulators[at + kMaxVoices];
            const double* wobble = level.block + level.blockPosition;
            for (int k = 0; k < count; ++k) gain[k] = DecibelGain(decibels, wobble[k] * depth);
            level.blockPosition += count;
        } else {
            // The arrays still hold gains of an earlier run, so unity has to be written even
            // without a wobble.
            std::fill(gain, gain + count, 1.0);
        }
    }
    return count;
}

// The counterpart of VoiceSums for frame k of a prepared run. It changes no state; w is passed in
// because the caller keeps the write position in a local until its block ends.
template <bool kSinc, bool kAveraged>
void Chorus::PreparedVoiceSums(const Layout& layout, int k, std::int32_t w, double& sumL, double& sumR) const {
    double l = 0.0, r = 0.0;
    for (std::int32_t v = layout.voiceCount - 1; v >= 0; --v) {
        const auto at = static_cast<std::size_t>(v);
        const LPNOISE& mod = layout.modulators[at];
        const auto i = static_cast<std::size_t>(k);
        const double gain = preparedGain_[at][i];
        float tapL, tapR;
        TapVoice<kSinc, kAveraged>(mod, preparedBack_[at][i], preparedFraction_[at][i], w, tapL, tapR);
        l += static_cast<double>(tapL) * gain * mod.panLeft;
        r += static_cast<double>(tapR) * gain * mod.panRight;
    }
    sumL = l;
    sumR = r;
}

// Chooses the reading at run time, since the outgoing layout may use other modes than the ones
// ProcessFrames was instantiated for.
void Chorus::VoiceSumsIn(Modes modes, Layout& layout, double& sumL, double& sumR) {
    if (modes.sinc) {
        if (modes.averaged) VoiceSums<true, true>(layout, sumL, sumR);
        else VoiceSums<true, false>(layout, sumL, sumR);
    } else {
        if (modes.averaged) VoiceSums<false, true>(layout, sumL, sumR);
        else VoiceSums<false, false>(layout, sumL, sumR);
    }
}

// A switch of the reading modes crossfades from the voices read the old way
// to the same voices read the new way; one arriving during a crossfade waits
// for its end.
void Chorus::SwitchModes(Modes wanted) {
    Modes& modes = modes_[static_cast<std::size_t>(current_)];
    if (wanted == modes) return;
    if (!playing_) {
        modes = wanted;
        return;
    }
    // Process repeats the request with each block, so returning here only puts it off.
    if (crossfade_.Running()) return;
    // The copy includes the modulators' state, so old and new readings follow the same delay
    // curves and differ only in how they read the line.
    layouts_[static_cast<std::size_t>(outgoing_)] = layouts_[static_cast<std::size_t>(current_)];
    modes_[static_cast<std::size_t>(outgoing_)] = modes;
    modes = wanted;
    crossfade_.Start(std::max<long long>(1, Frames(rate_.load(), kCrossfadeMs)));
}

// Takes a fast path when nothing is fading and a frame-by-frame path otherwise, decided once per
// call. A fade that ends inside a block leaves the rest of that block on the slower path.
template <bool kSinc, bool kAveraged>
void Chorus::ProcessFrames(const float* inL, const float* inR, float* outL, float* outR, int frames) {
    Layout& layout = layouts_[static_cast<std::size_t>(current_)];
    Layout& outgoing = layouts_[static_cast<std::size_t>(outgoing_)];
    float* line = line_.data();
    const bool mono = outR == nullptr;
    int f = 0;
    // The steady state: no fade, glide or crossfade runs.
    const auto steady = [&] {
        return inputFadeRemaining_ == 0 && !crossfade_.Running() && !dry_.Running() && !wet_.Running() &&
               !feedback_.Running();
    };
    if (steady()) {
        // These can be read once, because Process applies level changes before it gets here and
        // none can start within the block.
        const double dry = dry_.Value(0), wet = wet_.Value(0), feedback = feedback_.Value(0);
        std::int32_t w = writeIndex_;
        while (f < frames) {
            const int count = PrepareVoices(layout, frames - f);
            for (int k = 0; k < count; ++k, ++f) {
                // Both inputs of a frame are read before its outputs are written, so processing in
                // place works.
                double xL = dsp::FiniteOrSilence(inL[f]);
                double xR = dsp::FiniteOrSilence(inR[f]);
                if constexpr (kAveraged) xL = xR = static_cast<float>((xL + xR) * 0.5);
                // The plain input goes in before the voices read, because a short delay lets the
                // interpolation touch the frame being written.
                line[2 * w] = static_cast<float>(xL);
                line[2 * w + 1] = static_cast<float>(xR);
                double sumL, sumR;
                PreparedVoiceSums<kSinc, kAveraged>(layout, k, w, sumL, sumR);
                // Replaces the plain input with the feedback mix: input 0.4, feedback 0.5 and a
                // voice sum of 0.6 store 0.1. The limit keeps the loop from growing without bound;
                // the output itself is not limited.
                line[2 * w] = Clamp(xL - feedback * sumL);
                line[2 * w + 1] = Clamp(xR - feedback * sumR);
                w = (w + 1) & lineMask_;
                const double yL = wet * sumL + dry * xL, yR = wet * sumR + dry * xR;
                if (mono) {
                    outL[f] = static_cast<float>((yL + yR) * 0.5);
                } else {
                    outL[f] = static_cast<float>(yL);
                    outR[f] = static_cast<float>(yR);
                }
            }
        }
        writeIndex_ = w;
        return;
    }
    for (; f < frames; ++f) {
        double xL = dsp::FiniteOrSilence(inL[f]);
        double xR = dsp::FiniteOrSilence(inR[f]);
        if (inputFadeRemaining_ > 0) {
            // Rises from 0 in steps of 1 / inputFadeLength_: with 529 frames the last faded one
            // gets 528 / 529, and the next plays in full.
            const double gain = std::clamp(static_cast<double>(inputFadeLength_ - inputFadeRemaining_) /
                                               static_cast<double>(inputFadeLength_),
                                           -1.1, 1.1);
            --inputFadeRemaining_;
            xL *= gain;
            xR *= gain;
        }
        if constexpr (kAveraged) xL = xR = static_cast<float>((xL + xR) * 0.5);
        line[2 * writeIndex_] = static_cast<float>(xL);
        line[2 * writeIndex_ + 1] = static_cast<float>(xR);

        double sumL, sumR;
        VoiceSums<kSinc, kAveraged>(layout, sumL, sumR);
        if (crossfade_.Running()) {
            double oldL, oldR;
            // The outgoing voices read the same line but advance their own modulators, so they
            // have to run in each frame of the fade.
            VoiceSumsIn(modes_[static_cast<std::size_t>(outgoing_)], outgoing, oldL, oldR);
            const double w = crossfade_.FromWeight(0);
            // Blended before the feedback is taken, so the line receives the same smooth sum as
            // the output.
            sumL = w * oldL + (1.0 - w) * sumL;
            sumR = w * oldR + (1.0 - w) * sumR;
            crossfade_.Advance(1);
        }

        // Taken before the ramps move on, so this frame uses the values the last one left.
        double dry = dry_.Value(0), wet = wet_.Value(0), feedback = feedback_.Value(0);
        if (dry_.Running()) dry_.RunAll(1, [](int, const double*) {});
        if (wet_.Running()) wet_.RunAll(1, [](int, const double*) {});
        if (feedback_.Running()) feedback_.RunAll(1, [](int, const double*) {});

        const double yL = wet * sumL + dry * xL;
        const double yR = wet * sumR + dry * xR;
        line[2 * writeIndex_] = Clamp(xL - feedback * sumL);
        line[2 * writeIndex_ + 1] = Clamp(xR - feedback * sumR);
        writeIndex_ = (writeIndex_ + 1) & lineMask_;
        if (mono) {
            outL[f] = static_cast<float>((yL + yR) * 0.5);
        } else {
            outL[f] = static_cast<float>(yL);
            outR[f] = static_cast<float>(yR);
        }
    }
}

// Bad arguments return before any output is touched. The staged layout is adopted first, so level
// changes then see its dry ramp, and the mode switch comes last because it copies the layout now
// current.
void Chorus::Process(float** inputs, float** outputs, int frames) {
    if (frames <= 0 || !inputs || !outputs || !inputs[0] || !outputs[0] || line_.empty()) return;
    DenormalGuard guard;
    recalcCountdown_ -= frames;
    if (recalcCountdown_ <= 0) {
        // The gate opens only when there is work and no pass is running. Otherwise the flags
        // simply wait for the next interval.
        if (dirtyFlags_.load() != 0 && !recalculating_.load()) workGate_.Open();
        recalcCountdown_ = kRecalculationInterval;
    }
    AdoptStagedLayout();
    ApplyLevelChanges();
    // Without a complete second pair of buffers it runs as mono: the left input feeds both sides,
    // and the output is the mean of the two.
    const bool stereo = channelCount_ == 2 && inputs[1] && outputs[1];
    const float* inL = inputs[0];
    const float* inR = stereo ? inputs[1] : inputs[0];
    float* outL = outputs[0];
    float* outR = stereo ? outputs[1] : nullptr;
    SwitchModes({Value(kAverageInputs) >= 0.5f, Value(kHighestQuality) >= 0.5f});
    // Reads the modes in force rather than the wanted ones, which may still be waiting for a
    // crossfade to end.
    const auto [averaged, sinc] = modes_[static_cast<std::size_t>(current_)];
    if (sinc) {
        if (averaged) ProcessFrames<true, true>(inL, inR, outL, outR, frames);
        else ProcessFrames<true, false>(inL, inR, outL, outR, frames);
    } else {
        if (averaged) ProcessFrames<false, true>(inL, inR, outL, outR, frames);
        else ProcessFrames<false, false>(inL, inR, outL, outR, frames);
    }
    playing_ = true;
}

} // namespace kwc::components
