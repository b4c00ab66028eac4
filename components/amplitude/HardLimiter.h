#pragma once
// Keeps the peaks of all channels below a ceiling, with input boost,
// look-ahead and release; the limiting is the kernel's, frame by frame.
#include <cstddef>

#include "dsp/dynamics/HardLimit.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class HardLimiter : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = 5;
    static constexpr int kMaxChannels = 32;

    HardLimiter();
    ~HardLimiter() override;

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
    int GetInitialDelay() const override;

    const dsp::HardLimit& GetKernel() const { return limiter_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();

    ParameterList parameters_;
    std::size_t channels_ = 0;
    dsp::HardLimit limiter_;
};

} // namespace kwc::components
