#pragma once
// Transposes the pitch of the sound as it streams. The shifting is the
// kernel's; the component describes the kernel's five parameters with the
// bounds the kernel reports, hands values and audio on, and reports the
// kernel's latency, asked anew every time.
#include <cstddef>

#include "dsp/pitch/Stretch.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class PitchShift : public MultiChannelComponentBase {
public:
    using Parameter = dsp::Stretch::Parameter;
    static constexpr int kParameterCount = dsp::Stretch::kParameterCount;
    static constexpr int kMaxChannels = dsp::Stretch::kMaxChannels;

    PitchShift();
    ~PitchShift() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    UTF16String GetParameterString(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool LoadParams(const PresetData& preset) override;
    int GetInitialDelay() const override;

    const dsp::Stretch& GetKernel() const { return shifter_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();

    ParameterList parameterDescriptions_;
    std::size_t channelCount_ = 0;
    dsp::Stretch shifter_;
};

} // namespace kwc::components
