#pragma once
// Automatic Click Remover: finds and repairs clicks as the sound streams, one
// kernel per channel. Only Threshold is offered to the user; the presets set
// Complexity as well. IsProcessing and Reset reach the kernels like the
// others (see dsp/restoration/SingleChannelAutoClickRemover.h for what they
// do there).
#include "components/restoration/KernelParameterList.h"
#include "dsp/restoration/SingleChannelAutoClickRemover.h"
#include "framework/MultithreadedComponentBase.h"

namespace kwc::components {

class AutoClickRemover : public MultithreadedComponentBase<dsp::SingleChannelAutoClickRemover> {
public:
    using Kernel = dsp::SingleChannelAutoClickRemover;
    // The component's indices are the kernel's parameter numbers.
    enum Parameter : int {
        kThreshold = Kernel::kThreshold,
        kComplexity = Kernel::kComplexity,
        kIsProcessing = Kernel::kIsProcessing,
        kReset = Kernel::kReset,
        kParameterCount = Kernel::kParameterCount,
    };
    static constexpr int kMaxChannels = 32;
    static constexpr int kPresetCount = 4;

    AutoClickRemover();
    ~AutoClickRemover() override;

    int GetParameterCount() const override;
    // Every kernel gets the value in its own units; an index without a
    // description is ignored.
    void SetParameter(int index, float value) override;
    // The first kernel's value, normalized; 0 for an index without a description.
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;

private:
    void BuildParameterList();

    KernelParameterList parameters_;
};

} // namespace kwc::components
