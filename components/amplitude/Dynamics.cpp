/*
 * Turns the host's normalized parameter values into settings in their own units and drives the
 * signal path with them. A setting goes through its ParameterInfo into values_, and Snapshot
 * copies the whole set for the transfer curve and the path. Two kinds of work follow from a
 * change: AllocateBuffers for delay lines and filters, and ApplySettings for the rest, which must
 * also run after each reallocation. Audio uses processingCurve_, while GetCurveData draws from
 * displayCurve_, so a display request leaves the running curve alone.
 */
#include "components/amplitude/Dynamics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "components/amplitude/DynamicsPresets.h"
#include "dsp/core/StreamLimits.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"
#include "zormediatypes/ChannelLayout.h"

namespace kwc::components {

using namespace dynamics;

namespace {

struct InitialValue {
    int index;
    float value;
};

// In ms, Hz and dB, not normalized. Parameters missing here stay at 0, which also supplies the
// third of the three points: (-100, -100), (-20, -20) and (0, 0) lie on the line where output
// equals input.
constexpr InitialValue kInitialValues[] = {
    {kLevelAttack, 24.0f}, {kLevelRelease, 100.0f}, {kGainAttack, 0.5f}, {kGainRelease, 300.0f},
    {kLookahead, 3.0f},    {kLowCutoff, 20.0f},     {kHighCutoff, 22050.0f}, {kPointCount, 3.0f},
    {kPeakRMS, 1.0f},      {kFirstPoint, -100.0f},  {kFirstPoint + 1, -100.0f}, {kFirstPoint + 2, -20.0f},
    {kFirstPoint + 3, -20.0f},
};

// The range test relies on the indices from kLinkChannels to kNoiseGating being contiguous and all
// on/off settings; a parameter inserted between them would be snapped to 0 or 1 by SetParameter.
bool IsSwitch(int index) { return index == kLockFilter || (index >= kLinkChannels && index <= kNoiseGating); }

} // namespace

// The parameter infos must exist before UpdateFrequencyBounds, which looks them up to set the
// cutoffs' bound. The initial values come last and replace the High Cutoff stored there.
Dynamics::Dynamics()
    : MultiChannelComponentBase(kDynamicsComponentID,
                                LocalizeString("$$$/AudioComponents/DynamicsProcessingTitle=Dynamics Processing"),
                                kMaxChannels) {
    for (std::size_t i = 0; i < kParameterCount; ++i) values_.Keep(i, 0.0f);
    channels_.store(std::clamp(GetNumberOfOutputChannels(), 0, kMaxChannels));
    sideChainInputOffset_.store(std::max(GetNumberOfInputChannels(), channels_.load()));
    SetupParameterInfos();
    UpdateFrequencyBounds();
    for (const InitialValue& v : kInitialValues) StoreValue(v.index, v.value);
    processingCurve_.SetPoints(Snapshot());
    // sideChainWidth_ is still 0, so Resume activates no side-chain channels until
    // RequestIOConfiguration has set a width.
    AddInputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Side-Chain In"), 0));
}

Dynamics::~Dynamics() = default;

void Dynamics::AddGenericParameterInfo(const UTF16String& name, const UTF16String& unitLabel, int index, float lo,
                                       float hi, bool automatable, bool logarithmic) {
    AddParameterInfo(index, ParameterInfoPtr(new GenericParameterInfo(name, unitLabel,
                                                                      zoraudiofilterhost::kParameterUnitPlain, index,
                                                                      lo, hi, automatable, logarithmic, 1, 6)));
}

// Each parameter needs an info: without one, SetParameter passes the value to the base but stores
// nothing, and GetParameter answers 0.
void Dynamics::SetupParameterInfos() {
    auto generic = [this](const char* key, const char* unit, int index, float lo, float hi, bool automatable) {
        AddGenericParameterInfo(LocalizeString(key), AsciiToUTF16String(unit), index, lo, hi, automatable, false);
    };
    auto onOff = [this](const char* key, int index) {
        AddParameterInfo(index, ParameterInfoPtr(new BoolParameterInfo(
                                    LocalizeString(key), UTF16String(), LocalizeString("$$$/Effects/Dynamics/On=On"),
                                    LocalizeString("$$$/Effects/Dynamics/Off=Off"), true)));
    };
    // The cutoffs' upper bound follows the sample rate (UpdateFrequencyBounds).
    generic("$$$/Effects/Dynamics/LeveAttackTime=Level Detector - Attack Time", "ms", kLevelAttack, 0, 500, true);
    generic("$$$/Effects/Dynamics/LevelReleaseTime=Level Detector - Release Time", "ms", kLevelRelease, 0, 2000, true);
    generic("$$$/Effects/Dynamics/GainAttackTime=Gain Processor - Attack Time", "ms", kGainAttack, 0, 500, true);
    generic("$$$/Effects/Dynamics/GainReleaseTime=Gain Processor - Release Time", "ms", kGainRelease, 0, 2000, true);
    // Not automatable, like the two cutoffs: a change to one of these three makes Process rebuild
    // the buffers and start a mute.
    generic("$$$/Effects/Dynamics/LookaheadTime=Lookahead Time", "ms", kLookahead, 0, 500, false);
    generic("$$$/Effects/Dynamics/InputGain=Input Gain", "dB", kInputGain, -48, 48, true);
    generic("$$$/Effects/Dynamics/OutputGain=Output Gain", "dB", kOutputGain, -48, 48, true);
    generic("$$$/Effects/Dynamics/LowCutoff=Low Cutoff", "Hz", kLowCutoff, 20, 22050, false);
    generic("$$$/Effects/Dynamics/HighCutoff=High Cutoff", "Hz", kHighCutoff, 20, 22050, false);
    generic("$$$/Effects/Dynamics/LockFilter=Lock Filter", "", kLockFilter, 0, 1, false);
    AddGenericParameterInfo(LocalizeString("$$$/Effects/Dynamics/XYCount=Number of X/Y Pairs"),
                            LocalizeString("$$$/Effects/Dynamics/pairs=pairs"), kPointCount, 0, kMaxPoints, false,
                            false);
    onOff("$$$/Effects/Dynamics/LinkChannels=Link Channels", kLinkChannels);
    onOff("$$$/Effects/Dynamics/PeakRMS=Peak/RMS", kPeakRMS);
    generic("$$$/Effects/Dynamics/EnvelopeOnly=Envelope Only", "", kEnvelopeOnly, 0, 1, false);
    onOff("$$$/Effects/Dynamics/SplineCurves=Spline Curves", kSplineCurves);
    generic("$$$/Effects/Dynamics/NoiseGatingIf=Noise Gating (if expanding more than 50:1)", "", kNoiseGating, 0, 1,
            false);
    generic("$$$/Effects/Dynamics/CurrentTab=Current Tab", "", kCurrentTab, 0, 1, false);
    generic("$$$/Effects/Dynamics/MakeupGain=Make-Up Gain", "dB", kMakeupGain, 0, 100, true);
    // Names count from 1 and indices from kFirstPoint, X before Y: point 3 has its X at
    // kFirstPoint + 4 and its Y at kFirstPoint + 5.
    for (int point = 1; point <= kMaxPoints; ++point) {
        const std::string number = std::to_string(point);
        const int x = kFirstPoint + 2 * (point - 1);
        AddGenericParameterInfo(AsciiToUTF16String(("Location" + number).c_str()), UTF16String(), x, -100, 0, false,
                                false);
        AddGenericParameterInfo(AsciiToUTF16String(("Value" + number).c_str()), UTF16String(), x + 1, -100, 0, false,
                                false);
    }
}

void Dynamics::UpdateFrequencyBounds() {
    // A component that was never given a rate describes itself at 44.1 kHz,
    // the rate its initial High Cutoff of 22050 Hz belongs to.
    const float rate = GetSampleRate();
    const float nyquist = (rate > 0.0f ? rate : 44100.0f) / 2.0f;
    // A new rate discards the chosen High Cutoff and opens it fully, to 24000 Hz at 48 kHz. Low
    // Cutoff keeps its value and gets just the new bound.
    StoreValue(kHighCutoff, nyquist);
    for (int index : {kLowCutoff, kHighCutoff}) {
        if (auto* info = dynamic_cast<GenericParameterInfo*>(GetParameterInfo(index).get())) info->SetHiBound(nyquist);
    }
}

void Dynamics::SetSampleRate(float sampleRate) {
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused
    // along with zero, negative and too high rates.
    if (!(sampleRate > 0.0f && sampleRate <= dsp::kHighestSampleRate)) return;
    // Leaving here for an unchanged rate keeps the user's High Cutoff and avoids a needless
    // rebuild with its mute.
    if (sampleRate == GetSampleRate()) return;
    // The base takes the rate first, because UpdateFrequencyBounds reads it back through
    // GetSampleRate.
    MultiChannelComponentBase::SetSampleRate(sampleRate);
    UpdateFrequencyBounds();
    // The flags are raised after the values are stored; release here pairs with the acquire in
    // Process, which therefore sees the new bounds and rate.
    settingsChanged_.store(true, std::memory_order_release);
    buffersChanged_.store(true, std::memory_order_release);
}

int Dynamics::GetParameterCount() const { return kParameterCount; }

void Dynamics::SetParameter(int index, float v) {
    if (index >= kParameterCount) {
        MultiChannelComponentBase::SetParameter(index, v);
        return;
    }
    // Not a number is no value at all: refused, the setting stays.
    if (!std::isfinite(v)) return;
    // Out of range is not clamped to the nearer end: 1.2 becomes 0.5, the middle, and the base is
    // given 0.5 too.
    if (v < -1.0f || v > 1.0f) v = 0.5f;
    ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) {
        MultiChannelComponentBase::SetParameter(index, v);
        return;
    }
    float x = info->FromNormalized(v);
    // A host repeating the current value causes no rebuild. The comparison comes before the
    // rounding below, so an in-between value for a switch or the point count is stored again.
    if (x == GetValue(index)) {
        MultiChannelComponentBase::SetParameter(index, v);
        return;
    }
    if (IsSwitch(index)) x = x >= 0.5f ? 1.0f : 0.0f;
    // Rounds to the nearest count, since a normalized value seldom lands on a whole number:
    // 0.428571 of 7 is 2.999997, which plain truncation would turn into 2 instead of 3.
    if (index == kPointCount) x = static_cast<float>(static_cast<int>(x + 0.49999f));
    StoreValue(index, x);
    // These three size the look-ahead line or shape the band filters. For other parameters the
    // mark left in values_ is enough to make Process apply the settings.
    if (index == kLookahead || index == kLowCutoff || index == kHighCutoff)
        buffersChanged_.store(true, std::memory_order_release);
    if (index >= kFirstPoint && index < kFirstPoint + 2 * kMaxPoints) displayCurveChanged_.store(true);
    MultiChannelComponentBase::SetParameter(index, v);
}

float Dynamics::GetValue(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    return values_.Value(static_cast<std::size_t>(index));
}

// Reports the stored value, not the one sent: a point count sent as 0.4 is 2.8, is kept as 3 and
// reads back as about 0.428571.
float Dynamics::GetParameter(int index) const {
    if (index >= kParameterCount) return 0.0f;
    ParameterInfoPtr info = GetParameterInfo(index);
    return info ? info->ToNormalized(GetValue(index)) : 0.0f;
}

std::uint64_t Dynamics::GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) {
    const DynamicsSettings s = Snapshot();
    // A refused request returns 0 and leaves out as it was.
    if (curve != 0 || s.PointCount() == 0 || count == 0 || count > kMaxCurvePoints) return 0;
    // The display follows the points and their count, whichever changed.
    displayCurveChanged_.store(false);
    displayCurve_.SetPoints(s);
    const bool spline = s.On(kSplineCurves);
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(count));
    // A count of 3 gives last = 2 and X values of -100, -50 and 0 dB. A count of 1 makes last 0,
    // which the test in the loop keeps from being a divisor.
    const float last = static_cast<float>(count - 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        // The X axis runs from -100 dB to 0 dB; a single point shows -100 dB.
        const float x = count == 1 ? -100.0f : static_cast<float>(i) / last * 100.0f - 100.0f;
        values.push_back(displayCurve_.Evaluate(x, spline));
    }
    // The caller's vector is replaced once the curve is complete, so an exception on the way
    // leaves it unchanged.
    out.swap(values);
    return count;
}

int Dynamics::GetNumFactoryPresets() { return static_cast<int>(kDynamicsPresets.size()); }

UTF16String Dynamics::GetFactoryPresetName(int index) { return FactoryPresetName(kDynamicsPresets, index); }

void Dynamics::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kDynamicsPresets.size())) return;
    ApplyFactoryPresetValues(*this, kDynamicsPresets[static_cast<std::size_t>(index)].values);
}

// The delay measured at the latest AllocateBuffers; a new look-ahead time shows here after the
// next Process or Resume.
int Dynamics::GetInitialDelay() const { return initialDelay_.load(); }

bool Dynamics::IsCurrentMainConfiguration(const ChannelLayout& input, const ChannelLayout& output) const {
    const auto& ins = GetInputBuses();
    const auto& outs = GetOutputBuses();
    return ins.size() == 2 && outs.size() == 1 && ins[0].GetType() == zoraudiofilterhost::kMainBus &&
           ins[1].GetType() == zoraudiofilterhost::kSideChainBus && ins[0].GetLayout() == input &&
           outs[0].GetLayout() == output;
}

void Dynamics::RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                      const std::vector<ChannelLayout>& outputs) {
    // The side-chain bus would make the base see a request for the current
    // main buses as new, and rebuilding for it would clear the lines and mute.
    if (inputs.size() == 1 && outputs.size() == 1 && IsCurrentMainConfiguration(inputs[0], outputs[0])) return;

    // Comparing the buses before and after shows whether the base acted on the request. If nothing
    // changed, the present side-chain bus and its width stay valid.
    std::vector<AudioFilterBusDescription> inputsBefore, outputsBefore, inputsAfter, outputsAfter;
    GetBusConfiguration(inputsBefore, outputsBefore);
    MultiChannelComponentBase::RequestIOConfiguration(inputs, outputs);
    GetBusConfiguration(inputsAfter, outputsAfter);
    if (inputsBefore == inputsAfter && outputsBefore == outputsAfter) return;

    sideChainWidth_ = 0;
    if (!inputs.empty()) {
        const UTF16String name = LocalizeString("$$$/Effects/Dynamics/SideChainIn=Side-Chain In");
        // The side chain is stereo for a two-channel main input and mono for any other width, so a
        // six-channel input gets one side-chain channel.
        if (inputs.front().size() == 2) {
            AddInputBus(AudioFilterBusDescription::CreateStereo(name, zoraudiofilterhost::kSideChainBus));
            sideChainWidth_ = 2;
        } else {
            AddInputBus(AudioFilterBusDescription(name, zormediatypes::CreateMonoChannelLayout(),
                                                  zoraudiofilterhost::kSideChainBus));
            sideChainWidth_ = 1;
        }
    }
    // Until the next Resume the side chain may not take more channels than its bus has.
    activeSideChainChannels_ = std::min(activeSideChainChannels_, sideChainWidth_);
}

bool Dynamics::CanUseSideChaining() { return true; }

void Dynamics::OnNumberOfChannelsChanged(std::size_t channels) {
    channels_.store(static_cast<int>(std::min<std::size_t>(channels, kMaxChannels)));
    // Taking the larger count skips main inputs that are not processed: with six inputs and two
    // channels, the side chain starts at inputs[6].
    sideChainInputOffset_.store(std::max(GetNumberOfInputChannels(), channels_.load()));
    buffersChanged_.store(true, std::memory_order_release);
}

// One copy serves a whole rebuild, so the curve and the path work from the same numbers while
// setters go on writing.
DynamicsSettings Dynamics::Snapshot() const {
    DynamicsSettings s;
    for (int i = 0; i < kParameterCount; ++i) s.values[static_cast<std::size_t>(i)] = GetValue(i);
    s.sampleRate = GetSampleRate();
    s.mainChannels = channels_.load();
    s.sideChainChannels = activeSideChainChannels_;
    return s;
}

void Dynamics::AllocateBuffers() {
    path_.AllocateBuffers(Snapshot());
    initialDelay_.store(path_.GetDelayLength());
}

// The curve is set first because the path is configured from it.
void Dynamics::ApplySettings() {
    const DynamicsSettings s = Snapshot();
    processingCurve_.SetPoints(s);
    path_.ApplySettings(s, processingCurve_);
}

void Dynamics::Resume() {
    MultiChannelComponentBase::Resume();
    // This precedes AllocateBuffers, whose Snapshot carries the count. A two-channel bus with one
    // channel connected gives 1; a negative count becomes 0.
    activeSideChainChannels_ = std::min(sideChainWidth_, std::max(GetSideChainTargetBusChannelCount(), 0));
    // Each flag is cleared before the work it asks for, so a change arriving meanwhile raises it
    // again and Process picks it up.
    buffersChanged_.store(false);
    AllocateBuffers();
    settingsChanged_.store(false);
    values_.Unmark();
    ApplySettings();
    path_.ClearMute();
}

void Dynamics::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard guard;
    if (buffersChanged_.exchange(false, std::memory_order_acquire)) {
        AllocateBuffers();
        path_.StartRebuildMute(Snapshot());
        // The rebuilt lines and filters need the settings again (the make-up
        // gain, the filters of channels that were not there before).
        settingsChanged_.store(true);
    }
    // Taken into a local first: inside the condition below, a set settingsChanged_ would
    // short-circuit the call and leave the marks to trigger a second ApplySettings in the next
    // block.
    const bool changed = values_.TakeChanges();
    if (settingsChanged_.exchange(false, std::memory_order_acquire) || changed) ApplySettings();
    // Tested after the rebuilds, so even an empty block takes in pending changes.
    if (frames <= 0 || !inputs || !outputs) return;

    // The count the path was built for, not channels_, which another thread may have changed since
    // the rebuild.
    const int main = path_.GetMainChannels();
    std::array<float*, dynamics::kMaxChannels> ins{};
    for (int c = 0; c < main; ++c) {
        // One missing main channel leaves the whole block unprocessed.
        if (!inputs[c] || !outputs[c]) return;
        ins[static_cast<std::size_t>(c)] = inputs[c];
    }
    const int sideChainFrom = sideChainInputOffset_.load();
    // The path expects the side chain directly behind the main channels: with two of each and an
    // offset of 6, inputs[6] and inputs[7] become ins[2] and ins[3].
    for (int s = 0; s < path_.GetSideChainChannels(); ++s)
        ins[static_cast<std::size_t>(main + s)] = inputs[sideChainFrom + s];
    path_.Process(ins.data(), outputs, frames);
}

} // namespace kwc::components
