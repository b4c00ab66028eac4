/*
 * Supplies the default behaviour of an audio filter, which copies input to output and answers many
 * queries with neutral values. The bus lists decide the main channel counts, and those bound the
 * loop in Process, so buses must be set before audio flows. LoadSettings checks the version and
 * then hands the preset to a loader chosen by type; SaveSettings writes the form that
 * DoPresetsUseChunkData selects. Clone ties these together: it creates a second filter through the
 * registry, repeats the bus request and carries the settings over.
 */
#include "zoraudiofilterhost/AudioFilter.h"

#include <algorithm>
#include <cstring>

#include "zoraudiofilterhost/Registry.h"

namespace zoraudiofilterhost {

AudioFilter::AudioFilter(const UTF16String& componentID, const UTF16String& displayName)
    : componentID_(componentID), displayName_(displayName) {}

AudioFilter::~AudioFilter() = default;

void AudioFilter::SetAudioFilterHost(AudioFilterHost* host) { host_ = host; }
void AudioFilter::SetSampleRate(float sampleRate) { sampleRate_ = sampleRate; }
void AudioFilter::SetBlockSize(int blockSize) { blockSize_ = blockSize; }
int AudioFilter::GetMaxProcessingBlockSize() const { return 0; }
void AudioFilter::SetCurrentOffset(std::int64_t offset) { currentOffset_ = offset; }

// With one input and two output channels, output 0 receives a copy of input 0 and output 1 is
// filled with silence, as is a channel whose input pointer is null. A null output pointer is
// skipped.
void AudioFilter::Process(float** inputs, float** outputs, int frames) {
    // The default component passes its input through unchanged.
    if (!outputs || frames <= 0) return;
    const int inChannels = GetNumberOfInputChannels();
    const int outChannels = GetNumberOfOutputChannels();
    for (int c = 0; c < outChannels; ++c) {
        float* out = outputs[c];
        if (!out) continue;
        const float* in = (inputs && c < inChannels) ? inputs[c] : nullptr;
        // In-place processing hands over the same buffer twice, and the samples are already where
        // they belong.
        if (in == out) continue;
        // Uses memmove rather than memcpy, because the two buffers may overlap in part.
        if (in)
            std::memmove(out, in, sizeof(float) * static_cast<std::size_t>(frames));
        else
            std::fill(out, out + frames, 0.0f);
    }
}

void AudioFilter::ProcessWithMapping(float** inputs, float** outputs, int frames, const std::vector<std::int32_t>&) {
    Process(inputs, outputs, frames);
}

bool AudioFilter::IsOfflineProcess() const { return false; }
bool AudioFilter::CanChangeDuration() const { return false; }
bool AudioFilter::IsGenerator() const { return false; }
void AudioFilter::SetSelectionLeft(double left) { selectionLeft_ = left; }
double AudioFilter::GetSelectionLeft() const { return selectionLeft_; }
void AudioFilter::SetCurrentDuration(double duration) { currentDuration_ = duration; }
double AudioFilter::GetCurrentDuration() const { return currentDuration_; }
// These defaults describe a filter that keeps its length: duration and positions map to themselves
// and the scale is 1, in step with CanChangeDuration returning false. One that changes duration
// has to replace them together.
double AudioFilter::GetProcessedDuration() { return GetCurrentDuration(); }
double AudioFilter::GetProcessedPosition(double position) { return position; }
double AudioFilter::GetOriginalPosition(double position) { return position; }
double AudioFilter::GetProcessedScale() { return 1.0; }
int AudioFilter::GetMaxOutputBlockSize(int frames) { return frames; }
int AudioFilter::GetTail() { return 0; }
int AudioFilter::OfflineProcess(float**, float**, int) { return 0; }
bool AudioFilter::OfflineProcessFinished() { return true; }
void AudioFilter::Suspend() { active_ = false; }
void AudioFilter::Resume() { active_ = true; }
void AudioFilter::SetDoSpectral(bool doSpectral) { doSpectral_ = doSpectral; }
void AudioFilter::SetPreviewMode(bool preview) { previewMode_ = preview; }
int AudioFilter::GetParameterCount() const { return 0; }

// Differs from SetParameter by also bumping the dirty count, after the value is stored. LoadParams
// uses the plain setter, so loading a parameter list does not go through this bump.
void AudioFilter::SetParameterAutomated(int index, float value) {
    SetParameter(index, value);
    BumpParameterDirtyCount();
}

void AudioFilter::SetParameter(int index, float value) { parameters_[index] = value; }

// An index never set reads as 0 and adds no entry to the map.
float AudioFilter::GetParameter(int index) const {
    auto it = parameters_.find(index);
    return it == parameters_.end() ? 0.0f : it->second;
}

AudioFilter::ParameterInfoPtr AudioFilter::GetParameterInfo(int) const { return {}; }
zorcore::UTF16String AudioFilter::GetParameterString(int) const { return {}; }
std::uint64_t AudioFilter::GetCurveData(int, std::uint64_t, std::vector<float>&) { return 0; }
float AudioFilter::GetCurrentPresetVersion() { return 1.0f; }
bool AudioFilter::DoPresetsUseChunkData() { return false; }
bool AudioFilter::GetFactoryDefaultPresets(std::vector<PresetData>&) { return false; }
int AudioFilter::GetNumFactoryPresets() { return 0; }
zorcore::UTF16String AudioFilter::GetFactoryPresetName(int) { return {}; }
void AudioFilter::SetFactoryPreset(int) {}

// By default settings must carry exactly the current preset version: a default-constructed
// PresetData has version 0 and is refused while GetCurrentPresetVersion returns 1. False also
// comes back for an unknown type or when the chosen loader fails.
bool AudioFilter::LoadSettings(const PresetData& preset) {
    if (!ValidatePresetVersion(preset.GetVersion())) return false;
    switch (preset.GetPresetType()) {
    case kPresetTypeChunk: return LoadChunkData(preset);
    case kPresetTypeFactory: {
        bool found = false;
        const int count = GetNumFactoryPresets();
        // The search goes on after a match, so if names repeat, each match is applied and the last
        // stays in effect.
        for (int i = 0; i < count; ++i) {
            if (GetFactoryPresetName(i) == preset.GetFactoryPresetName()) {
                SetFactoryPreset(i);
                found = true;
            }
        }
        return found;
    }
    case kPresetTypeCustom: return LoadCustomData(preset);
    case kPresetTypeParamList: return LoadParams(preset);
    default: return false;
    }
}

bool AudioFilter::SaveSettings(PresetData& preset) {
    // Cleared first so that no chunk, name or custom section from earlier use survives next to the
    // new data.
    preset.Clear();
    preset.SetVersion(GetCurrentPresetVersion());
    if (DoPresetsUseChunkData()) {
        preset.SetPresetType(kPresetTypeChunk);
        return SaveChunkData(preset);
    }
    std::vector<float> params;
    SaveParams(params);
    preset.SetParamList(params);
    preset.SetPresetType(kPresetTypeParamList);
    return true;
}

// A filter whose DoPresetsUseChunkData returns true needs its own versions of this and
// SaveChunkData, because both defaults report failure.
bool AudioFilter::LoadChunkData(const PresetData&) { return false; }
bool AudioFilter::SaveChunkData(PresetData&) { return false; }
bool AudioFilter::LoadCustomData(const PresetData&) { return false; }
bool AudioFilter::ArePresetsSafeForPlayback() { return true; }
int AudioFilter::GetInitialDelay() const { return 0; }
void AudioFilter::RequestIOConfiguration(const std::vector<ChannelLayout>&, const std::vector<ChannelLayout>&) {}
bool AudioFilter::CanUseSideChaining() { return false; }
bool AudioFilter::HasCustomEditor() { return false; }
void* AudioFilter::CreateCustomEditor(void*) { return nullptr; }

// Returns empty when no registered component has this ID. If the settings can't be saved, the copy
// is still returned, with its buses requested but its own initial settings.
boost::intrusive_ptr<AudioFilter> AudioFilter::Clone() {
    AudioFilterPtr copy = utility::CreateAudioFilter(GetComponentID());
    if (!copy) return copy;
    copy->SetSampleRate(GetSampleRate());
    copy->SetBlockSize(GetBlockSize());
    // The host asks for the main buses; a side-chain bus is the component's
    // answer to that request, routed as the original's was.
    std::vector<ChannelLayout> inputs, outputs;
    for (const auto& bus : inputBuses_)
        if (bus.GetType() != kSideChainBus) inputs.push_back(bus.GetLayout());
    for (const auto& bus : outputBuses_) outputs.push_back(bus.GetLayout());
    // Has to precede RequestIOConfiguration, whose answer may include the side-chain bus.
    copy->SetSideChainTargetBusChannelCount(GetSideChainTargetBusChannelCount());
    copy->RequestIOConfiguration(inputs, outputs);
    PresetData settings;
    if (SaveSettings(settings)) {
        copy->StartLoadingSettings();
        copy->LoadSettings(settings);
        copy->FinishLoadingSettings(true);
    }
    return copy;
}

bool AudioFilter::IsZombie() { return false; }
void AudioFilter::BeginEditing(int) { editing_ = true; }
void AudioFilter::EndEditing(int) { editing_ = false; }
void AudioFilter::StartLoadingSettings() { loadingSettings_ = true; }
void AudioFilter::FinishLoadingSettings(bool) { loadingSettings_ = false; }

boost::intrusive_ptr<AudioFilterDescriptor> AudioFilter::CreateFilterDescriptor() {
    for (const auto& descriptor : utility::GetRegisteredDescriptors())
        if (descriptor && descriptor->GetIdentifier() == GetComponentID()) return descriptor;
    return {};
}

// The count is checked before the first SetParameter, so a list of the wrong length changes
// nothing: with 3 parameters, a list of 2 is refused whole. Position in the list is the parameter
// index, as SaveParams writes it.
bool AudioFilter::LoadParams(const PresetData& preset) {
    const std::vector<float>& params = preset.GetParamList();
    if (!ValidateParamCount(static_cast<int>(params.size()))) return false;
    for (std::size_t i = 0; i < params.size(); ++i) SetParameter(static_cast<int>(i), params[i]);
    return true;
}

void AudioFilter::SaveParams(std::vector<float>& params) {
    params.clear();
    const int count = GetParameterCount();
    for (int i = 0; i < count; ++i) params.push_back(GetParameter(i));
}

bool AudioFilter::ValidatePresetVersion(float version) { return version == GetCurrentPresetVersion(); }
bool AudioFilter::ValidateParamCount(int count) { return count == GetParameterCount(); }

// Appends to the present list; call ClearBusConfiguration first to replace a configuration.
void AudioFilter::AddInputBuses(const std::vector<AudioFilterBusDescription>& buses) {
    inputBuses_.insert(inputBuses_.end(), buses.begin(), buses.end());
}

void AudioFilter::AddOutputBuses(const std::vector<AudioFilterBusDescription>& buses) {
    outputBuses_.insert(outputBuses_.end(), buses.begin(), buses.end());
}

void AudioFilter::ClearBusConfiguration() {
    inputBuses_.clear();
    outputBuses_.clear();
}

void AudioFilter::GetBusConfiguration(std::vector<AudioFilterBusDescription>& inputs,
                                      std::vector<AudioFilterBusDescription>& outputs) const {
    inputs = inputBuses_;
    outputs = outputBuses_;
}

namespace {
// Side-chain buses are passed over and the first main bus decides. Without one the count is 0, and
// Process then has no output channel to write.
int MainBusChannels(const std::vector<AudioFilterBusDescription>& buses) {
    for (const auto& bus : buses)
        if (bus.GetType() == kMainBus) return bus.GetChannelCount();
    return 0;
}
} // namespace

int AudioFilter::GetNumberOfInputChannels() const { return MainBusChannels(inputBuses_); }
int AudioFilter::GetNumberOfOutputChannels() const { return MainBusChannels(outputBuses_); }

const std::vector<std::int32_t>& AudioFilter::GetChannelMap(Direction direction) const {
    return direction == kInput ? inputChannelMap_ : outputChannelMap_;
}

void AudioFilter::SetChannelMap(const std::vector<std::int32_t>& map, Direction direction) {
    (direction == kInput ? inputChannelMap_ : outputChannelMap_) = map;
}

void AudioFilter::GetPresetNameAndDirtyState(UTF16String& name, bool& dirty) const {
    name = presetName_;
    dirty = presetDirty_;
}

void AudioFilter::SetPresetNameAndDirtyState(const UTF16String& name, bool dirty) {
    presetName_ = name;
    presetDirty_ = dirty;
}

} // namespace zoraudiofilterhost
