#pragma once
// Widens or narrows the stereo image and moves its centre between the
// channels; the processing is the kernel's. Buses stay stereo in, stereo out.
#include <cstddef>
#include <vector>

#include "dsp/channels/StereoExpanderDSP.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class StereoExpander : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = 2;

    StereoExpander();
    ~StereoExpander() override;

    void SetSampleRate(float sampleRate) override;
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
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;
    bool LoadParams(const PresetData& preset) override;

    const dsp::StereoExpanderDSP& GetKernel() const { return kernel_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();

    ParameterList parameters_;
    std::size_t channels_ = 0;
    dsp::StereoExpanderDSP kernel_;
};

} // namespace kwc::components
