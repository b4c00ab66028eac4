/*
 * Runs two delay lines, each read at a sweeping distance from a fixed centre point, and mixes
 * those readings with the centre while feeding part of them back into the line. Setters only store
 * values and raise marks or atomic flags; Process picks these up at the start of a block, clears
 * the lines if asked, recomputes gains and steps, then runs a frame loop specialised by sweep,
 * reading mode and channel count. Both lines run even for mono, where their results are averaged.
 * The write position climbs through the line until a limit, where the recent samples are moved
 * back to the front.
 */
#include "components/modulation/Flanger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "components/common/WindowedSinc.h"
#include "components/modulation/MonoOrStereoBuses.h"
#include "dsp/core/FiniteSamples.h"
#include "dsp/core/StreamLimits.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

// In natural units by parameter index. The two rates agree with their coupling: 2 / 0.232 Hz =
// 8.62069 beats.
constexpr float kInitialValues[Flanger::kParameterCount] = {0.0f,  4.16f, 28.0f, 0.232f, 40.0f,
                                                            60.0f, 0.0f,  0.0f,  0.0f,   8.62069f};
constexpr float kLowestRate = 0.001f;
constexpr float kHighestRate = 60.0f;
// Rate (Hz) x beats.
constexpr float kRateTimesBeats = 2.0f;
constexpr double kPi = std::numbers::pi;

// The line never leaves -1..1, and a NaN becomes silence rather than
// circulating in the feedback.
inline float Clamp(float v) {
    if (v > 1.0f) return 1.0f;
    if (v < -1.0f) return -1.0f;
    // Both comparisons above are false for a NaN, so it arrives here, the one value unequal to
    // itself.
    return v == v ? v : 0.0f;
}

// One table for every Flanger, built on first use.
const float* FlangerSincTable() {
    // A function-local static is initialised once even if several instances are constructed at the
    // same time. The constructor fetches the table, so the audio thread never has to build it.
    static const std::vector<float> table = [] {
        std::vector<float> t(static_cast<std::size_t>(Flanger::kSincPhases * Flanger::kSincTaps));
        BuildSincTable(Flanger::kSincPhases, Flanger::kSincTaps, t.data(), kModulationSinc);
        return t;
    }();
    return table.data();
}

// The line's delay position for this frame, then the position advanced for
// the next one. A sine sweep reads its phase; a triangle sweep reflects off
// both bounds.
//
// The sine is carried from frame to frame by rotating (sin, cos) through the
// increment, re-anchored on the phase itself at every block, so no frame
// evaluates a sine.
struct SineSweep {
    double phase;
    double sin;
    double cos;
};

inline SineSweep StartSine(double phase) { return {phase, std::sin(phase), std::cos(phase)}; }

// Maps the sine onto the delay: -1 gives `initial`, +1 gives initial + depth. With an initial
// delay of 1 sample and a depth of 182.456, a sine of 0 gives 92.228. A negative depth sweeps
// downwards from `initial`.
inline double SineDelay(SineSweep& s, double incrementSin, double incrementCos, double increment, double depth,
                        double initial) {
    const double d = (s.sin + 1.0) * depth * 0.5 + initial;
    // Angle-addition formulas for phase + increment. The new sine waits in a local because the
    // cosine still needs the old one.
    const double sin = s.sin * incrementCos + s.cos * incrementSin;
    s.cos = s.cos * incrementCos - s.sin * incrementSin;
    s.sin = sin;
    s.phase += increment;
    return d;
}

// Returns the position before the step, then folds any overshoot back inside: with hi = 100,
// position 99.5 and step 1, the move to 100.5 becomes 99.5 and the step -1. Needs lo <= hi. The
// references point into sweep_ and step_, so the sweep carries on across calls.
inline double TriangleDelay(double& position, double& step, double lo, double hi) {
    const double d = position;
    position += step;
    if (position > hi) {
        position = 2.0 * hi - position;
        step = -step;
    }
    if (position < lo) {
        position = 2.0 * lo - position;
        step = -step;
    }
    return d;
}

} // namespace

Flanger::Flanger()
    : MultiChannelComponentBase(kFlangerComponentID, LocalizeString("$$$/AudioComponents/FlangerTitle=Flanger"),
                                kMaxChannels) {
    for (int i = 0; i < kParameterCount; ++i) parameterValues_.Keep(static_cast<std::size_t>(i), kInitialValues[i]);
    channelCount_ = static_cast<std::size_t>(GetNumberOfOutputChannels());
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Flanger/InitialDelayTime=Initial Delay Time"), u"ms",
                            kInitialDelay, 0.0f, 20.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Flanger/FinalDelayTime=Final Delay Time"), u"ms", kFinalDelay,
                            0.0f, 20.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Flanger/StereoPhasing=Stereo Phasing"), u"\u00B0",
                            kStereoPhasing, 0.0f, 360.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Flanger/ModRateFreq=Modulation Rate (Frequency)"), u"Hz",
                            kRateHz, kLowestRate, kHighestRate, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Flanger/Mix=Mix"), u"%", kMix, 0.0f, 100.0f, true);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Flanger/Feedback=Feedback"), u"%", kFeedback, 0.0f, 100.0f,
                            true);
    AddBoolParameterInfo(LocalizeString("$$$/Effects/Flanger/Inverted=Inverted Mode"), kInverted);
    AddBoolParameterInfo(LocalizeString("$$$/Effects/Flanger/SpecialFX=Special Effects Mode"), kSpecialEffects);
    AddBoolParameterInfo(LocalizeString("$$$/Effects/Flanger/Sinusoidal=Sinusoidal Mode"), kSinusoidal);
    // These bounds mirror the rate's: 2 / 60 Hz is about 0.0333 beats and 2 / 0.001 Hz is 2000.
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Flanger/ModRateBeats=Modulation Rate (Beats)"), u"beats",
                            kRateBeats, 0.03333f, 2000.0f, false);
    // The lines never change size, so they are laid out once, here, and
    // Process only clears them.
    for (auto& history : histories_) history.assign(static_cast<std::size_t>(kGuard + kHistoryLength), 0.0f);
    interpolationTable_ = FlangerSincTable();
}

Flanger::~Flanger() = default;

void Flanger::AddGenericParameterInfo(const UTF16String& name, const char16_t* unit, int index, float lo, float hi,
                                      bool automatable) {
    AddParameterInfo(static_cast<std::uint64_t>(index),
                     ParameterInfoPtr(new GenericParameterInfo(name, UTF16String(unit),
                                                               zoraudiofilterhost::kParameterUnitPlain, index, lo, hi,
                                                               automatable, false, 1, 6)));
}

void Flanger::AddBoolParameterInfo(const UTF16String& name, int index) {
    AddParameterInfo(static_cast<std::uint64_t>(index),
                     ParameterInfoPtr(new BoolParameterInfo(name, UTF16String(),
                                                            LocalizeString("$$$/Effects/Flanger/On=On"),
                                                            LocalizeString("$$$/Effects/Flanger/Off=Off"), true)));
}

// The negated test refuses a NaN rate too. The base class gets the new rate before the flags are
// raised, so the update they trigger reads it.
void Flanger::SetSampleRate(float rate) {
    // A rate of zero would make every step and increment infinite.
    if (!(rate > 0.0f && rate <= dsp::kHighestSampleRate)) return;
    if (rate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(rate);
    needsReinitialize_.store(true);
    needsFullUpdate_.store(true);
}

void Flanger::RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                     const std::vector<ChannelLayout>& outputs) {
    if (const std::size_t channels = ConfigureMonoOrStereoBuses(*this, inputs, outputs))
        OnNumberOfChannelsChanged(channels);
}

void Flanger::OnNumberOfChannelsChanged(std::size_t channels) {
    if (channels == channelCount_) return;
    channelCount_ = channels;
    needsReinitialize_.store(true);
    needsFullUpdate_.store(true);
}

int Flanger::GetParameterCount() const { return kParameterCount; }

// Stores the value and leaves the derived numbers to the next block. Input outside 0..1 is clamped
// and a NaN leaves the stored value alone. An unchanged value sets no mark, so repeating a setting
// does not restart a triangle sweep.
void Flanger::SetParameter(int index, float normalized) {
    ParameterInfoPtr info = GetParameterInfo(index);
    if (info && index < kParameterCount && !std::isnan(normalized)) {
        const auto at = static_cast<std::size_t>(index);
        float value = info->FromNormalized(std::clamp(normalized, 0.0f, 1.0f));
        // UpdateModulation tests the switches against 0, so an intermediate value such as 0.25
        // would count as on without this rounding.
        if (index == kInverted || index == kSpecialEffects || index == kSinusoidal) value = value < 0.5f ? 0.0f : 1.0f;
        // A rate of 0.5 Hz stores 4 beats. Going from beats to rate needs the clamp: 0.03333 beats
        // gives 60.006 Hz, just over the highest rate.
        if (value != parameterValues_.Value(at)) {
            // The coupled value is stored before the mark that publishes both.
            if (index == kRateHz)
                parameterValues_.Keep(kRateBeats, kRateTimesBeats / value);
            else if (index == kRateBeats)
                parameterValues_.Keep(kRateHz, std::clamp(kRateTimesBeats / value, kLowestRate, kHighestRate));
            parameterValues_.Publish(at, value);
        }
    }
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float Flanger::GetParameter(int index) const {
    if (index >= kParameterCount) return 0.0f;
    ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return 0.0f;
    return info->ToNormalized(parameterValues_.Value(static_cast<std::size_t>(index)));
}

int Flanger::GetNumFactoryPresets() { return static_cast<int>(kFlangerPresets.size()); }

UTF16String Flanger::GetFactoryPresetName(int index) { return FactoryPresetName(kFlangerPresets, index); }

void Flanger::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kFlangerPresets.size())) return;
    ApplyFactoryPresetValues(*this, kFlangerPresets[static_cast<std::size_t>(index)].values);
}

// The latency is the centre's lag, not kOutputLag: a frame's output is computed around the centre
// and passes through the output slot within the same frame.
int Flanger::GetInitialDelay() const { return kCentreLag; }

void Flanger::Suspend() { MultiChannelComponentBase::Suspend(); }

// Takes over the waiting requests, then does the full set-up at once. InitializeBuffers must
// precede UpdateModulation, which derives the second line's phase from the phase_[0] reset there.
void Flanger::Resume() {
    CollectChanges();
    needsReinitialize_.store(false);
    needsFullUpdate_.store(false);
    InitializeBuffers();
    UpdateModulation(true);
    MultiChannelComponentBase::Resume();
}

void Flanger::CollectChanges() {
    if (needsFullUpdate_.exchange(false, std::memory_order_acq_rel)) fullUpdatePending_ = true;
    parameterValues_.ApplyMarked([this](std::size_t index, float) {
        // The rate alone moves no sweep; a change of the beats restarts it.
        if (index == kRateHz) {
            rateUpdatePending_ = true;
        } else {
            fullUpdatePending_ = true;
            if (index == kRateBeats) rateUpdatePending_ = true;
        }
    });
}

void Flanger::InitializeBuffers() {
    for (auto& history : histories_) std::fill(history.begin(), history.end(), 0.0f);
    // Puts the output slot at index 0 and the centre at 5000. The phase below makes the sine -1,
    // so a sine sweep begins at the initial delay.
    writePosition_ = kOutputLag;
    phase_[0] = -kPi / 2.0;
}

// The rate-only path changes the speed but keeps each triangle's position and direction, and
// relies on the bounds of an earlier full update. The full path also renews gains and bounds and
// restarts the triangle, while a sine sweep carries on from phase_[0].
void Flanger::UpdateModulation(bool full) {
    auto value = [this](int index) { return static_cast<double>(parameterValues_.Value(static_cast<std::size_t>(index))); };
    const double rate = static_cast<double>(GetSampleRate());
    const double hz = value(kRateHz);
    const double phasing = value(kStereoPhasing);
    phase_[1] = phasing / 180.0 * kPi + phase_[0];
    phaseIncrement_ = hz * 2.0 * kPi / rate;
    const bool special = value(kSpecialEffects) != 0.0;
    const bool triangle = value(kSinusoidal) != 0.0;
    mode_ = (special ? 1 : 0) + (triangle ? 2 : 0);
    if (!full) {
        // One cycle crosses the range twice, hence the factor 2. Each step keeps its sign, so a
        // falling line goes on falling.
        const double step = 2.0 * (sweepMaximum_ - sweepMinimum_) * hz / rate;
        for (double& s : step_) s = s >= 0.0 ? step : -step;
        rateUpdatePending_ = false;
        return;
    }
    const double longest = static_cast<double>(kLongestDelay);
    const double a = rate * value(kInitialDelay) / 1000.0;
    const double b = rate * value(kFinalDelay) / 1000.0;
    // Bounds of the sine sweep. At 44100 Hz the default 0 ms is raised to 1 sample and 4.16 ms
    // becomes 183.456.
    initialDelaySamples_ = std::min(std::max(a, 1.0), longest);
    finalDelaySamples_ = std::min(std::max(b, 1.0), longest);
    depthSamples_ = finalDelaySamples_ - initialDelaySamples_;

    const double sign = value(kInverted) != 0.0 ? -1.0 : 1.0;
    const float mix = static_cast<float>(value(kMix)) / 100.0f;
    dryGain_ = 1.0 - static_cast<double>(mix);
    feedbackGain_ = static_cast<float>(value(kFeedback) * sign / 100.0);
    // A 40% mix gives 0.6 dry with 0.2 behind and 0.2 ahead in the normal modes, or the whole 0.4
    // behind in the special ones. Inversion flips the ahead gain in the former and the behind gain
    // in the latter.
    behindGain_ = special ? static_cast<double>(mix) * sign : static_cast<double>(mix) / 2.0;
    aheadGain_ = behindGain_ * sign;

    // Samples per frame: the defaults at 44100 Hz give 2 x 183.456 x 0.232 / 44100, about 0.00193.
    const double step = 2.0 * (b - a) * hz / rate;
    for (double& s : step_) s = s >= 0.0 ? step : -step;
    sweepMinimum_ = std::min(a, longest);
    sweepMaximum_ = std::min(b, longest);
    sweep_[0] = sweepMinimum_;
    // Places the second line where a sine with this phase offset would be: 28 degrees in a range
    // of 0..183.456 gives about 10.7.
    sweep_[1] = std::sin((phasing - 90.0) / 180.0 * kPi) * (sweepMaximum_ - sweepMinimum_) / 2.0 +
                (sweepMinimum_ + sweepMaximum_) / 2.0;
    if (sweep_[1] > sweepMaximum_) {
        step_[1] = -step_[1];
        sweep_[1] = 2.0 * sweepMaximum_ - sweep_[1];
    }
    // Swapped only after the first line was started at the initial delay. TriangleDelay and the
    // rate-only path need the smaller bound first.
    if (sweepMinimum_ > sweepMaximum_) std::swap(sweepMinimum_, sweepMaximum_);
    fullUpdatePending_ = false;
}

// One frame per iteration: the input enters each line, each line reads its
// taps around the centre point, mixes the output into the output slot and
// writes the feedback back into the centre.
template <int kMode, int kChannels>
void Flanger::ProcessFrames(float** inputs, float** outputs, int offset, int frames) {
    constexpr bool kTriangle = kMode >= kTriangleNormal;
    constexpr bool kSpecial = (kMode & 1) != 0;
    float* lines[kMaxChannels] = {History(0), History(1)};
    // With one channel both entries point at channel 0, so the two lines get the same input and
    // differ only in their sweep.
    const float* in[kMaxChannels] = {inputs[0] + offset, inputs[kChannels - 1] + offset};
    float* out[kMaxChannels] = {outputs[0] + offset, outputs[kChannels - 1] + offset};
    const float* table = interpolationTable_;
    const double longest = static_cast<double>(kLongestDelay);
    const double incrementSin = std::sin(phaseIncrement_);
    const double incrementCos = std::cos(phaseIncrement_);
    SineSweep sines[kMaxChannels] = {StartSine(phase_[0]), StartSine(phase_[1])};
    std::int32_t w = writePosition_;
    for (int n = 0; n < frames; ++n, ++w) {
        const std::int32_t c = w - kCentreLag;
        const std::int32_t o = w - kOutputLag;
        for (int line = 0; line < kMaxChannels; ++line) {
            float* h = lines[line];
            h[w] = dsp::FiniteOrSilence(in[line][n]);
            double d = kTriangle ? TriangleDelay(sweep_[line], step_[line], sweepMinimum_, sweepMaximum_)
                                 : SineDelay(sines[line], incrementSin, incrementCos, phaseIncrement_,
                                             depthSamples_, initialDelaySamples_);
            // Only a degenerate triangle (both bounds past the longest delay)
            // can step outside the line's reach.
            if constexpr (kTriangle) d = std::clamp(d, 0.0, longest);
            // d is not negative, so truncation rounds down: 183.456 splits into i = 183 and f =
            // 0.456.
            const auto i = static_cast<std::int32_t>(d);
            const float f = static_cast<float>(d - static_cast<double>(i));
            // The signal at c - d + 1.
            const float behind = InterpolateSampleTaps<kSincTaps>(1.0f - f, h + c - i, table, kSincPhases);
            // Read before the feedback overwrites this slot, so the dry part is free of this
            // frame's feedback.
            const double centre = static_cast<double>(h[c]);
            double y;
            if constexpr (kSpecial) {
                y = centre * dryGain_ + static_cast<double>(behind) * behindGain_;
                h[c] = Clamp(h[c] + behind * feedbackGain_);
            } else {
                // The signal at c + d.
                const float ahead = InterpolateSampleTaps<kSincTaps>(f, h + c + i, table, kSincPhases);
                // The ahead reading needs no future input: 4990 samples plus half the 32-tap
                // kernel is 5006, short of the 5082 between centre and write position.
                y = centre * dryGain_ - static_cast<double>(behind) * behindGain_ -
                    static_cast<double>(ahead) * aheadGain_;
                h[c] = Clamp(h[c] - behind * feedbackGain_);
            }
            h[o] = Clamp(static_cast<float>(y));
        }
        // Written only after both lines have taken frame n of the input, so input and output may
        // share buffers.
        if constexpr (kChannels == 2) {
            out[0][n] = lines[0][o];
            out[1][n] = lines[1][o];
        } else {
            out[0][n] = (lines[0][o] + lines[1][o]) * 0.5f;
        }
    }
    // Hands the sine phases to the next call. A triangle has already advanced its members in
    // place.
    if constexpr (!kTriangle)
        for (int line = 0; line < kMaxChannels; ++line) phase_[line] = sines[line].phase;
    writePosition_ = w;
}

void Flanger::ShiftHistory() {
    // The guard in front moves with the rest, so the kernels' far ends keep
    // reading the samples that really preceded.
    const std::size_t count = static_cast<std::size_t>(writePosition_ - kShiftDistance + kGuard);
    for (int line = 0; line < kMaxChannels; ++line) {
        float* h = History(line);
        std::memmove(h - kGuard, h + kShiftDistance - kGuard, count * sizeof(float));
    }
    writePosition_ -= kShiftDistance;
}

void Flanger::Process(float** inputs, float** outputs, int frames) {
    if (frames <= 0 || !inputs || !outputs) return;
    if (channelCount_ != 1 && channelCount_ != 2) return;
    for (std::size_t c = 0; c < channelCount_; ++c)
        if (!inputs[c] || !outputs[c]) return;
    DenormalGuard guard;
    if (needsReinitialize_.exchange(false, std::memory_order_acq_rel)) InitializeBuffers();
    CollectChanges();
    if (fullUpdatePending_)
        UpdateModulation(true);
    else if (rateUpdatePending_)
        UpdateModulation(false);
    const bool stereo = channelCount_ == 2;
    // Blocks longer than the distance the line is moved back by are taken in
    // parts, so no part runs past the end of the line.
    for (int done = 0; done < frames;) {
        // A part starts below kShiftLimit, so it ends at 210081 + 200000 = 410081 at most, inside
        // the 410082-sample line.
        const int n = std::min(frames - done, static_cast<int>(kShiftDistance));
        // Mode x 2, plus 1 for stereo: sine special in stereo is 3, and the default takes 7.
        switch (mode_ * 2 + (stereo ? 1 : 0)) {
        case 0: ProcessFrames<kSineNormal, 1>(inputs, outputs, done, n); break;
        case 1: ProcessFrames<kSineNormal, 2>(inputs, outputs, done, n); break;
        case 2: ProcessFrames<kSineSpecial, 1>(inputs, outputs, done, n); break;
        case 3: ProcessFrames<kSineSpecial, 2>(inputs, outputs, done, n); break;
        case 4: ProcessFrames<kTriangleNormal, 1>(inputs, outputs, done, n); break;
        case 5: ProcessFrames<kTriangleNormal, 2>(inputs, outputs, done, n); break;
        case 6: ProcessFrames<kTriangleSpecial, 1>(inputs, outputs, done, n); break;
        default: ProcessFrames<kTriangleSpecial, 2>(inputs, outputs, done, n); break;
        }
        // One move is enough: 410081 at most comes back to 210081, below the limit, and the output
        // slot never falls below index 0.
        if (writePosition_ >= kShiftLimit) ShiftHistory();
        done += n;
    }
}

} // namespace kwc::components
