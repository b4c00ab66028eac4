/*
 * Wraps the stereo expander kernel with fixed stereo buses, two parameters and factory presets.
 * The constructor replaces the base's buses and reports the resulting channel count itself. Resume
 * passes the current duration to the kernel before the base resumes, and Process forwards the
 * audio. Applying a preset or loading parameters also emits the changed signal.
 */
#include "components/amplitude/StereoExpander.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/core/StreamLimits.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"

namespace kwc::components {

namespace {

// The second value is the width, with one third as the default. Narrow Field has half of that,
// Wide Field twice and Wider Field three times as much.
constexpr PresetRow<StereoExpander::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0.5f, 0.333333f}},
    {"$$$/Effects/StereoExpander/CenterToWideLeft=Center to Wide Left", {0.0f, 1.0f}},
    {"$$$/Effects/StereoExpander/CenterToWideRight=Center to Wide Right", {1.0f, 1.0f}},
    {"$$$/Effects/StereoExpander/FocusField=Focus Field", {0.5f, 0.25f}},
    {"$$$/Effects/StereoExpander/NarrowField=Narrow Field", {0.5f, 0.166667f}},
    {"$$$/Effects/StereoExpander/WideField=Wide Field", {0.5f, 0.666667f}},
    {"$$$/Effects/StereoExpander/WiderField=Wider Field", {0.5f, 1.0f}},
};

constexpr std::array<KernelParameterText, StereoExpander::kParameterCount> kParameterTexts = {{
    {"$$$/Effects/StereoExpander/CenterChannelPan=Center Channel Pan", "", zoraudiofilterhost::kParameterUnitPlain},
    {"$$$/Effects/StereoExpander/StereoExpander=Stereo Expander", "", zoraudiofilterhost::kParameterUnitPlain},
}};

} // namespace

StereoExpander::StereoExpander()
    : SingleKernelComponentBase(kStereoExpanderComponentID,
                                LocalizeString("$$$/AudioComponents/StereoExpanderTitle=Stereo Expander"), dsp::kMaxChannels,
                                kParameterTexts, kPresets) {
    // The base's buses have to go first, or the stereo pair would be added to them. The channel
    // count below is read only after both new buses exist.
    ClearBusConfiguration();
    AddInputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo In"), 0));
    AddOutputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo Out"), 0));
    // Bus requests are ignored, so nothing else would ever tell the kernel the
    // channel count of these buses.
    OnNumberOfChannelsChanged(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)));
}

StereoExpander::~StereoExpander() = default;

void StereoExpander::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0) return;
    MutableKernel().Process(inputs, outputs, frames);
}

// The duration is set before the base's Resume, so whatever that does with the kernel already
// finds the new value.
void StereoExpander::Resume() {
    const double duration = GetCurrentDuration();
    // Truncated to whole samples; a duration that is not a finite,
    // representable number counts as unknown (0).
    const bool representable = std::isfinite(duration) && std::fabs(duration) < 9.0e18;
    MutableKernel().SetDuration(representable ? static_cast<std::int64_t>(duration) : 0);
    SingleKernelComponentBase::Resume();
}

// An index outside the table returns before the signal, so listeners hear nothing when nothing was
// applied.
void StereoExpander::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    SingleKernelComponentBase::SetFactoryPreset(index);
    EmitChangedSignal();
}

// Does nothing, so the constructor's stereo buses remain whatever layouts are requested.
void StereoExpander::RequestIOConfiguration(const std::vector<ChannelLayout>&, const std::vector<ChannelLayout>&) {}

// The signal goes out whether or not loading succeeded; the caller learns the outcome from the
// return value.
bool StereoExpander::LoadParams(const PresetData& preset) {
    const bool loaded = SingleKernelComponentBase::LoadParams(preset);
    EmitChangedSignal();
    return loaded;
}

} // namespace kwc::components
