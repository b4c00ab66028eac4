#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "components/filters/ParametricEQPresets.h"
#include "dsp/filters/Parametric.h"
#include "framework/MultithreadedComponentBase.h"

namespace kwc::components {

// Two shelves, five bands, high- and low-pass filters and a master gain, one
// kernel per channel. Values that arrive while the host loads settings are
// held back and given to the kernels in a fixed order when loading ends.
class ParametricEQ : public MultithreadedComponentBase<dsp::Parametric> {
public:
    static constexpr int kParameterCount = static_cast<int>(kParametricEQParameterCount);
    // The parameters are the kernel's, index for index.
    using Parameter = dsp::Parametric::Index;

    ParametricEQ();
    ~ParametricEQ() override;

    void SetSampleRate(float rate) override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    // Curve 0: the response in dB from 20 Hz up to Nyquist on a log axis.
    std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& values) override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool LoadSettings(const PresetData& preset) override;
    void StartLoadingSettings() override;
    void FinishLoadingSettings(bool fromLoadedSettings) override;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();
    void ParkCurrentValues();
    // Gives the held values to the kernels: ConstantQ first, so that the Q and
    // bandwidth rules see it, the original sample rate last.
    void Replay(float originalSampleRate);

    std::array<float, kParameterCount> parked_{};
};

} // namespace kwc::components
