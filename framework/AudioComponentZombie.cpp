/*
 * Keeps a filter's state as plain data: values and descriptions in two vectors that share an
 * index, one settings blob, and the buses, rates, channel maps and preset name held by the base
 * class. One constructor starts from a bare parameter count, the other copies a live filter. The
 * host's parameter and settings calls are then answered from this data.
 * CreateComponentFromZombieState makes a new filter from the identifier and replays the state onto
 * it.
 */
#include "framework/AudioComponentZombie.h"

#include "framework/ParameterInfo.h"
#include "zoraudiofilterhost/Registry.h"

namespace kwc::components {

namespace {

// The range is fixed at 0 to 1 and both texts are empty; a name can be given later through
// SetParameterDisplayName.
ParameterInfoPtr MakePlaceholderInfo(int index, AudioFilterParameterInfoUnit unit, bool automatable) {
    return ParameterInfoPtr(
        new GenericParameterInfo(UTF16String(), UTF16String(), unit, index, 0.0f, 1.0f, automatable, false, 1, 6));
}

} // namespace

// Every value starts at 0, and there are no buses and no referenced filter. Both vectors get the
// same length, which the index checks rely on.
AudioComponentZombie::AudioComponentZombie(const UTF16String& componentID, const UTF16String& name,
                                           unsigned long parameterCount, bool usesChunkData)
    : AudioFilter(componentID, name), values_(parameterCount, 0.0f), usesChunkData_(usesChunkData) {
    parameterInfos_.reserve(parameterCount);
    for (unsigned long i = 0; i < parameterCount; ++i)
        parameterInfos_.push_back(MakePlaceholderInfo(static_cast<int>(i), zoraudiofilterhost::kParameterUnitPlain, false));
}

// The base class is initialized before the constructor body can test the pointer, so the null
// check for the identifier, like that for the name, has to sit in a helper.
UTF16String AudioComponentZombie::IdentifierOf(const AudioFilterPtr& filter) {
    return filter ? filter->GetComponentID() : UTF16String();
}

UTF16String AudioComponentZombie::NameOf(const AudioFilterPtr& filter) {
    return filter ? filter->GetDisplayName() : UTF16String();
}

AudioComponentZombie::AudioComponentZombie(AudioFilterPtr filter)
    : AudioFilter(IdentifierOf(filter), NameOf(filter)) {
    // The in-class defaults remain: no parameters, no chunk data and no referenced filter.
    if (!filter) return;
    usesChunkData_ = filter->DoPresetsUseChunkData();
    referencedFilter_ = filter;
    AddInputBuses(filter->GetInputBuses());
    AddOutputBuses(filter->GetOutputBuses());
    filter->SaveSettings(settings_);
    AudioFilter::SetSampleRate(filter->GetSampleRate());
    AudioFilter::SetBlockSize(filter->GetBlockSize());
    const int count = filter->GetParameterCount();
    for (int i = 0; i < count; ++i) {
        values_.push_back(filter->GetParameter(i));
        ParameterInfoPtr info = filter->GetParameterInfo(i);
        // New descriptions are made instead of sharing the filter's own, so a later rename leaves
        // the filter's untouched. A parameter without a description still gets an entry, which
        // keeps both vectors aligned.
        parameterInfos_.push_back(info ? MakePlaceholderInfo(i, info->GetUnit(), info->CanBeAutomated())
                                       : MakePlaceholderInfo(i, zoraudiofilterhost::kParameterUnitPlain, false));
    }
    SetUseChannelMap(filter->GetUseChannelMap());
    SetChannelMap(filter->GetChannelMap(kInput), kInput);
    SetChannelMap(filter->GetChannelMap(kOutput), kOutput);
    UTF16String presetName;
    bool dirty = false;
    filter->GetPresetNameAndDirtyState(presetName, dirty);
    SetPresetNameAndDirtyState(presetName, dirty);
}

AudioComponentZombie::~AudioComponentZombie() = default;

int AudioComponentZombie::GetParameterCount() const { return static_cast<int>(values_.size()); }

void AudioComponentZombie::SetParameter(int index, float value) {
    if (InRange(index, values_.size())) values_[static_cast<std::size_t>(index)] = value;
    // The base is told even when the index is out of range and nothing was stored.
    AudioFilter::SetParameter(index, value);
}

float AudioComponentZombie::GetParameter(int index) const {
    return InRange(index, values_.size()) ? values_[static_cast<std::size_t>(index)] : 0.0f;
}

ParameterInfoPtr AudioComponentZombie::GetParameterInfo(int index) const {
    return InRange(index, parameterInfos_.size()) ? parameterInfos_[static_cast<std::size_t>(index)]
                                                  : ParameterInfoPtr();
}

bool AudioComponentZombie::DoPresetsUseChunkData() { return usesChunkData_; }

// The blob is stored without being interpreted, so values_ does not follow it. SaveSettings gives
// the same blob back.
bool AudioComponentZombie::LoadSettings(const PresetData& preset) {
    settings_.SetDataFromExistingPreset(preset);
    return true;
}

bool AudioComponentZombie::SaveSettings(PresetData& preset) {
    preset.SetDataFromExistingPreset(settings_);
    return true;
}

bool AudioComponentZombie::IsZombie() { return true; }

// Empty unless this object was made from a live filter.
AudioFilterPtr AudioComponentZombie::GetReferrencedAudioFitler() { return referencedFilter_; }

// Returns an empty pointer if the identifier still cannot be created. This object is only read, so
// another attempt can be made later.
AudioFilterPtr AudioComponentZombie::CreateComponentFromZombieState() {
    AudioFilterPtr component = zoraudiofilterhost::utility::CreateAudioFilter(GetComponentID());
    if (!component) return component;
    std::vector<ChannelLayout> inputs, outputs;
    for (const auto& bus : GetInputBuses()) inputs.push_back(bus.GetLayout());
    for (const auto& bus : GetOutputBuses()) outputs.push_back(bus.GetLayout());
    // Rate, block size and bus layouts go in before the settings, so that the settings are loaded
    // into a component already configured. They are the only parameter state handed over; values_
    // is not.
    component->SetSampleRate(GetSampleRate());
    component->SetBlockSize(GetBlockSize());
    component->RequestIOConfiguration(inputs, outputs);
    component->LoadSettings(settings_);
    component->SetUseChannelMap(GetUseChannelMap());
    component->SetChannelMap(GetChannelMap(kInput), kInput);
    component->SetChannelMap(GetChannelMap(kOutput), kOutput);
    // The name and dirty flag come last, so the kept pair overrides whatever loading the settings
    // did to them.
    UTF16String presetName;
    bool dirty = false;
    GetPresetNameAndDirtyState(presetName, dirty);
    component->SetPresetNameAndDirtyState(presetName, dirty);
    return component;
}

void AudioComponentZombie::SetParameterDisplayName(int index, const UTF16String& name) {
    // The entry can be used unchecked because both constructors fill the vector with newly made
    // descriptions.
    if (InRange(index, parameterInfos_.size())) parameterInfos_[static_cast<std::size_t>(index)]->SetName(name);
}

} // namespace kwc::components
