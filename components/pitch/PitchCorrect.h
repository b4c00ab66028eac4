#pragma once
// Automatic Pitch Correction: pulls the pitch of a voice or instrument
// towards the notes of a key and scale as the sound streams. The engine holds
// the values; the component describes them (the key as a note name, the
// scale by name), forwards the stream and reads correction chunks.
#include <vector>

#include "dsp/pitch/PitchCorrectDSP.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

class PitchCorrect : public MultiChannelComponentBase {
public:
    using Engine = dsp::PitchCorrectDSP;
    static constexpr int kParameterCount = Engine::kParameterCount;
    static constexpr int kPresetCount = 5;
    static constexpr int kMaxChannels = 32;

    PitchCorrect();
    ~PitchCorrect() override;

    void SetSampleRate(float rate) override;
    void SetCurrentOffset(std::int64_t offset) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetInitialDelay() const override;
    int GetParameterCount() const override;
    // Indices of 9 or more are ignored.
    void SetParameter(int index, float value) override;
    // 0 for an index of 9 or more.
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool LoadParams(const PresetData& preset) override;
    // A correction list or envelope; false, and nothing changed, without a
    // chunk or for one that does not hold what it announces.
    bool LoadChunkData(const PresetData& preset) override;

    const Engine& GetEngine() const { return engine_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    std::vector<boost::intrusive_ptr<GenericParameterInfo>> infos_;
    Engine engine_;
};

} // namespace kwc::components
