#include "components/amplitude/StereoExpander.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

constexpr PresetRow<StereoExpander::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0.5f, 0.333333f}},
    {"$$$/Effects/StereoExpander/CenterToWideLeft=Center to Wide Left", {0.0f, 1.0f}},
    {"$$$/Effects/StereoExpander/CenterToWideRight=Center to Wide Right", {1.0f, 1.0f}},
    {"$$$/Effects/StereoExpander/FocusField=Focus Field", {0.5f, 0.25f}},
    {"$$$/Effects/StereoExpander/NarrowField=Narrow Field", {0.5f, 0.166667f}},
    {"$$$/Effects/StereoExpander/WideField=Wide Field", {0.5f, 0.666667f}},
    {"$$$/Effects/StereoExpander/WiderField=Wider Field", {0.5f, 1.0f}},
};

constexpr const char* kParameterNames[StereoExpander::kParameterCount] = {
    "$$$/Effects/StereoExpander/CenterChannelPan=Center Channel Pan",
    "$$$/Effects/StereoExpander/StereoExpander=Stereo Expander",
};

} // namespace

StereoExpander::StereoExpander()
    : MultiChannelComponentBase(kStereoExpanderComponentID,
                                LocalizeString("$$$/AudioComponents/StereoExpanderTitle=Stereo Expander"), 32) {
    ClearBusConfiguration();
    AddInputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo In"), 0));
    AddOutputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo Out"), 0));
    channels_ = static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0));
    SetupParameterInfos();
    // Bus requests are ignored, so nothing else would ever tell the kernel the
    // channel count; a rate the base already holds is passed on too.
    kernel_.SetChannels(static_cast<long>(channels_));
    if (GetSampleRate() > 0.0f) kernel_.SetSampleRate(static_cast<long>(GetSampleRate()));
}

StereoExpander::~StereoExpander() = default;

void StereoExpander::SetupParameterInfos() {
    std::vector<ParameterInfoPtr> list;
    for (int index = 0; index < kParameterCount; ++index) {
        float lo = 0.0f, hi = 0.0f;
        kernel_.GetBounds(index, lo, hi);
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(kParameterNames[index]), UTF16String(),
                                                                 zoraudiofilterhost::kParameterUnitPlain, index, lo,
                                                                 hi, true, false, 1, 6)));
    }
    parameters_.Replace(std::move(list));
}

void StereoExpander::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(sampleRate);
    // Only a representable rate reaches the kernel (the conversion of NaN or
    // a huge value would be undefined); the kernel ignores 0 and below.
    if (sampleRate >= 1.0f && sampleRate < 2.0e9f) kernel_.SetSampleRate(static_cast<long>(sampleRate));
}

void StereoExpander::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0) return;
    kernel_.Process(inputs, outputs, frames);
}

void StereoExpander::Suspend() {
    MultiChannelComponentBase::Suspend();
    kernel_.Suspend();
}

void StereoExpander::Resume() {
    MultiChannelComponentBase::Resume();
    const double duration = GetCurrentDuration();
    // Truncated to whole samples; a duration that is not a finite,
    // representable number counts as unknown (0).
    const bool representable = std::isfinite(duration) && std::fabs(duration) < 9.0e18;
    kernel_.SetDuration(representable ? static_cast<std::int64_t>(duration) : 0);
    kernel_.Resume();
}

int StereoExpander::GetParameterCount() const { return kParameterCount; }

void StereoExpander::SetParameter(int index, float normalized) {
    float value = 0.0f;
    if (!parameters_.FromNormalized(index, normalized, value)) return;
    kernel_.SetParameter(index, value);
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float StereoExpander::GetParameter(int index) const { return parameters_.ToNormalized(index, kernel_.GetParameter(index)); }

AudioFilter::ParameterInfoPtr StereoExpander::GetParameterInfo(int index) const { return parameters_.Find(index); }

int StereoExpander::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String StereoExpander::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void StereoExpander::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[index].values);
    EmitChangedSignal();
}

void StereoExpander::RequestIOConfiguration(const std::vector<ChannelLayout>&, const std::vector<ChannelLayout>&) {}

bool StereoExpander::LoadParams(const PresetData& preset) {
    const bool loaded = MultiChannelComponentBase::LoadParams(preset);
    EmitChangedSignal();
    return loaded;
}

void StereoExpander::OnNumberOfChannelsChanged(std::size_t channels) {
    channels_ = channels;
    kernel_.SetChannels(static_cast<long>(channels));
}

} // namespace kwc::components
