#pragma once
// Widens or narrows the stereo image and moves its centre between the
// channels; the processing is the kernel's. Buses stay stereo in, stereo out.
#include <vector>

#include "dsp/channels/StereoExpanderDSP.h"
#include "framework/SingleKernelComponentBase.h"

namespace kwc::components {

class StereoExpander
    : public SingleKernelComponentBase<dsp::StereoExpanderDSP, dsp::StereoExpanderDSP::kParameterCount> {
public:
    using Parameter = dsp::StereoExpanderDSP::Parameter;

    StereoExpander();
    ~StereoExpander() override;

    void Process(float** inputs, float** outputs, int frames) override;
    void Resume() override;
    void SetFactoryPreset(int index) override;
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;
    bool LoadParams(const PresetData& preset) override;
};

} // namespace kwc::components
