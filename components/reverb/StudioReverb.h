#pragma once
// An algorithmic reverb for up to 32 channels. The reverberation is the
// kernel's; the component describes the kernel's parameters with the bounds
// the kernel reports, translates the host's values and hands every block on.
#include <cstddef>

#include "dsp/reverb/StudioVerb.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class StudioReverb : public MultiChannelComponentBase {
public:
    // The kernel's parameters (dsp::StudioVerb::Parameter), then "Number of Channels".
    static constexpr int kChannelCount = dsp::StudioVerb::kParameterCount;
    static constexpr int kParameterCount = kChannelCount + 1;
    static constexpr int kMaxChannels = dsp::kMaxChannels;

    StudioReverb();
    ~StudioReverb() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool ArePresetsSafeForPlayback() override;
    int GetInitialDelay() const override;

    const dsp::StudioVerb& GetKernel() const { return reverb_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();

    ParameterList parameterDescriptions_;
    std::size_t channelCount_ = 0;
    dsp::StudioVerb reverb_;
};

} // namespace kwc::components
