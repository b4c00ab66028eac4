#pragma once
// Keeps the peaks of all channels below a ceiling, with input boost,
// look-ahead and release; the limiting is the kernel's, frame by frame.
#include "dsp/dynamics/HardLimit.h"
#include "dsp/core/StreamLimits.h"
#include "framework/SingleKernelComponentBase.h"

namespace kwc::components {

class HardLimiter : public SingleKernelComponentBase<dsp::HardLimit, dsp::HardLimit::kParameterCount> {
public:
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    using Parameter = dsp::HardLimit::Parameter;

    HardLimiter();
    ~HardLimiter() override;

    void Process(float** inputs, float** outputs, int frames) override;
    int GetInitialDelay() const override;
};

} // namespace kwc::components
