/*
 * Connects the host's normalized parameters to the speech leveling kernel, which works in its own
 * units. SetParameter converts a value and leaves it in pending_, and Process hands the marked
 * entries to engine_ before it runs the block. Resume initializes the kernel and then gives it the
 * complete set. GetParameter answers from pending_ and turns to the kernel only for the meter,
 * when meterCount_ shows that a block has been processed since the last reading. The channel count
 * travels separately, through the atomic channels_.
 */
#include "components/amplitude/IntraClipComponent.h"

#include <cmath>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

// Each row is in parameter index order and normalized. Row 0 also supplies the constructor's
// starting values, and the entry at kMeterIndex is 0 in every row because the meter is a reading,
// not a setting.
constexpr PresetRow<IntraClipComponent::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0.8f, 1, 0, 0.375f, 0, 0.6f, 0, 0, 0.3f}},
    {"$$$/AudioComponents/IntraClipPresets/Medium=Medium", {0.196629f, 0.8f, 1, 0.75f, 1, 0.6f, 0, 0, 0.3f}},
    {"$$$/AudioComponents/IntraClipPresets/Soft=Soft", {0.196629f, 0.5f, 1, 1, 1, 0.6f, 0, 0, 0.3f}},
    {"$$$/AudioComponents/IntraClipPresets/Strong=Strong", {0.2f, 1, 1, 0, 1, 0.6f, 0, 0, 0.3f}},
    {"$$$/AudioComponents/IntraClipPresets/Careful=Careful", {0.196629f, 0.5f, 1, 1, 0, 0.6f, 0, 0, 0.6f}},
};

struct ParameterText {
    const char* nameKey;
    const char* unitLabel; // null for a switch
    bool automatable;
};

// The position in this table is the parameter index, so the meter's row has to stay at
// kMeterIndex. It is the one row that cannot be automated.
constexpr ParameterText kParameterTexts[IntraClipComponent::kParameterCount] = {
    {"$$$/Effects/IntraClipComponent/TargetVolumeLevel=Target Volume Level", "dB RMS", true},
    {"$$$/Effects/IntraClipComponent/LevelingAmount=Leveling Amount", "%", true},
    {"$$$/Effects/IntraClipComponent/CompressorActive=Compressor Active", nullptr, true},
    {"$$$/Effects/IntraClipComponent/CompressorThreshold=Compressor Threshold", "dB", true},
    {"$$$/Effects/IntraClipComponent/NoiseGateActive=Noise Gate Active", nullptr, true},
    {"$$$/Effects/IntraClipComponent/NoiseThresholdOffset=Noise Offset", "dB", true},
    {"$$$/Effects/IntraClipComponent/BoosLowSignals=Boost Low Signals", nullptr, true},
    {"$$$/Effects/IntraClipComponent/AmplificationMeter=Amplification Meter", "dB", false},
    {"$$$/Effects/IntraClipComponent/TargetDynRange=Target Dynamic Range", "dB", true},
};

} // namespace

IntraClipComponent::IntraClipComponent()
    : MultiChannelComponentBase(kIntraClipComponentComponentID,
                                LocalizeString("$$$/AudioComponents/SpeechVolumeLevelerTitle=Speech Volume Leveler"),
                                kMaxChannels) {
    // A virtual call made while the base is under construction cannot reach this class's
    // OnNumberOfChannelsChanged, and the member initializer sets channels_ to 2 afterwards, so the
    // actual count is fetched here. A negative count becomes 0.
    channels_.store(std::max(GetNumberOfOutputChannels(), 0), std::memory_order_relaxed);
    // This must come before the SetParameter calls below: they convert through the parameter
    // infos, and without an info nothing is put in pending_.
    SetupParameterInfos();
    for (int i = 0; i < kParameterCount; ++i) pending_.Keep(static_cast<std::size_t>(i), engine_.GetParameter(i));
    // The default preset waits for the first Resume.
    for (int i = 0; i < kParameterCount; ++i) SetParameter(i, kPresets[0].values[static_cast<std::size_t>(i)]);
}

IntraClipComponent::~IntraClipComponent() = default;

void IntraClipComponent::SetupParameterInfos() {
    const UTF16String on = LocalizeString("$$$/Effects/IntraClipComponent/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/IntraClipComponent/Off=Off");
    for (int index = 0; index < kParameterCount; ++index) {
        const ParameterText& t = kParameterTexts[index];
        const UTF16String name = LocalizeString(t.nameKey);
        ParameterInfoPtr info;
        if (!t.unitLabel) {
            info = new BoolParameterInfo(name, UTF16String(), on, off, t.automatable);
        } else {
            float lo = 0.0f, hi = 1.0f;
            // The range comes from the kernel, so the conversions in SetParameter and GetParameter
            // use the same limits as the kernel itself.
            engine_.GetBounds(index, lo, hi);
            info = new GenericParameterInfo(name, AsciiToUTF16String(t.unitLabel),
                                            zoraudiofilterhost::kParameterUnitPlain, index, lo, hi, t.automatable,
                                            false, 1, 6);
        }
        AddParameterInfo(static_cast<std::uint64_t>(index), info);
    }
}

void IntraClipComponent::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate()) return;
    // The kernel takes the rate at the next Resume.
    MultiChannelComponentBase::SetSampleRate(sampleRate);
}

void IntraClipComponent::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0 || !inputs || !outputs) return;
    // Applied ahead of engine_.Process, so a change takes effect from the first frame of this
    // block.
    pending_.ApplyMarked([this](std::size_t i, float value) { engine_.SetParameter(static_cast<long>(i), value); });
    engine_.Process(inputs, outputs, static_cast<long>(channels_.load(std::memory_order_relaxed)), frames);
    // Counted only once the kernel is done. The release here pairs with the exchange in
    // GetParameter, so a reader that sees the count also sees the effects of the finished block.
    meterCount_.fetch_add(1, std::memory_order_release);
}

// The order matters: Initialize comes first, the parameters follow so that it cannot overwrite
// them, and the kernel resumes with its full set in place. Clearing the marks before the loop
// means that a change arriving during it is marked again and still reaches the next block.
void IntraClipComponent::Resume() {
    MultiChannelComponentBase::Resume();
    engine_.Initialize(static_cast<long>(channels_.load(std::memory_order_relaxed)), GetSampleRate(), GetBlockSize());
    // Every value reaches the freshly initialized kernel, marked or not.
    pending_.Unmark();
    for (std::size_t i = 0; i < pending_.size(); ++i) engine_.SetParameter(static_cast<long>(i), pending_.Value(i));
    engine_.Resume();
}

int IntraClipComponent::GetParameterCount() const { return kParameterCount; }

void IntraClipComponent::SetParameter(int index, float normalized) {
    // Not a number: nothing to pass on, and nothing for the host to keep.
    if (std::isnan(normalized)) return;
    // pending_ holds kernel units, while the base below receives the normalized value. An index
    // without an info skips the first step only.
    if (ParameterInfoPtr info = GetParameterInfo(index))
        pending_.Publish(static_cast<std::size_t>(index), info->FromNormalized(normalized));
    MultiChannelComponentBase::SetParameter(index, normalized);
}

// Reads the waiting value, so the host sees its own change before the kernel has received it. An
// index without an info gives 0.
float IntraClipComponent::GetParameter(int index) const {
    ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return 0.0f;
    const auto i = static_cast<std::size_t>(index);
    // However often the host polls, the kernel is asked once per processed block.
    if (index == kMeterIndex && meterCount_.exchange(0, std::memory_order_acq_rel) > 0)
        pending_.Keep(i, engine_.GetParameter(kMeterIndex));
    return info->ToNormalized(pending_.Value(i));
}

int IntraClipComponent::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String IntraClipComponent::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void IntraClipComponent::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[index].values);
}

int IntraClipComponent::GetInitialDelay() const { return engine_.GetLatency(); }

// The length is checked before the first parameter is touched, so a rejected list changes nothing.
// Entry i belongs to parameter i.
bool IntraClipComponent::LoadParams(const PresetData& preset) {
    const std::vector<float>& list = preset.GetParamList();
    // A list of 8 leaves Target Dynamic Range as it is.
    if (list.size() != 8 && list.size() != 9) return false;
    for (std::size_t i = 0; i < list.size(); ++i) SetParameterAutomated(static_cast<int>(i), list[i]);
    return true;
}

// Process and Resume each load the count when they run. Relaxed order is enough, since no other
// data is handed over through channels_.
void IntraClipComponent::OnNumberOfChannelsChanged(std::size_t channels) {
    channels_.store(static_cast<std::int64_t>(channels), std::memory_order_relaxed);
}

} // namespace kwc::components
