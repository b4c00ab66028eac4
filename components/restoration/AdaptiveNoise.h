#pragma once
// Adaptive Noise Reduction: reduces broadband noise that it learns from the
// sound itself while it streams, one kernel per channel. The component's
// indices map to the kernel's parameter numbers by a fixed table; the FFT
// size, the quality mode and the status travel as plain values through the
// normalized interface (their descriptions span 0 to 1). The status
// (IsProcessing) is the kernel's to report: setting it changes nothing.
#include <array>

#include "components/restoration/KernelParameterList.h"
#include "dsp/restoration/SingleChannelAdaptiveNoise.h"
#include "framework/MultithreadedComponentBase.h"

namespace kwc::components {

class AdaptiveNoise : public MultithreadedComponentBase<dsp::SingleChannelAdaptiveNoise> {
public:
    using Kernel = dsp::SingleChannelAdaptiveNoise;
    enum Parameter : int {
        kReduceNoiseBy = 0,
        kNoisiness = 1,
        kFineTuneNoiseFloor = 2,
        kSignalThreshold = 3,
        kSpectralDecayRate = 4,
        kBroadbandPreservation = 5,
        kFFTSize = 6,
        kHighQualityMode = 7,
        kIsProcessing = 8,
        kParameterCount = 9,
    };
    static constexpr int kMaxChannels = 32;
    static constexpr int kPresetCount = 4;

    // The kernel's parameter number for a component index (0 outside the table).
    static int KernelParameter(int index);

    AdaptiveNoise();
    ~AdaptiveNoise() override;

    int GetParameterCount() const override;
    // Every kernel gets the value in its own units under its own number;
    // IsProcessing and indices without a description are ignored.
    void SetParameter(int index, float value) override;
    // The first kernel's value, normalized; 0 for an index without a description.
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    // The host is not to apply presets while it plays: a new FFT size
    // restarts the learning.
    bool ArePresetsSafeForPlayback() override;

private:
    void BuildParameterList();

    KernelParameterList parameters_;
};

} // namespace kwc::components
