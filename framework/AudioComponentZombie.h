#pragma once
// Stands in for a component that cannot be created: keeps its identity, buses,
// settings and parameter values, answers the host from them, and revives the
// real component from that state on request.
#include <vector>

#include "framework/Types.h"

namespace kwc::components {

class AudioComponentZombie : public AudioFilter {
public:
    AudioComponentZombie(const UTF16String& componentID, const UTF16String& name, unsigned long parameterCount,
                         bool usesChunkData);
    // A frozen copy of a live component; an empty pointer gives a placeholder
    // with an empty identifier and no parameters.
    explicit AudioComponentZombie(AudioFilterPtr filter);
    ~AudioComponentZombie() override;

    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    bool DoPresetsUseChunkData() override;
    bool LoadSettings(const PresetData& preset) override;
    bool SaveSettings(PresetData& preset) override;
    bool IsZombie() override;

    virtual AudioFilterPtr GetReferrencedAudioFitler();

    AudioFilterPtr CreateComponentFromZombieState();
    void SetParameterDisplayName(int index, const UTF16String& name);

private:
    static UTF16String IdentifierOf(const AudioFilterPtr& filter);
    static UTF16String NameOf(const AudioFilterPtr& filter);
    bool InRange(int index, std::size_t size) const { return index >= 0 && static_cast<std::size_t>(index) < size; }

    PresetData settings_;
    std::vector<ParameterInfoPtr> parameterInfos_;
    std::vector<float> values_;
    bool usesChunkData_ = false;
    AudioFilterPtr referencedFilter_;
};

} // namespace kwc::components
