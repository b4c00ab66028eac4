#pragma once
// Stretch and Pitch: changes the duration of a selection, its pitch or both,
// constant or gliding from initial to final amounts. The engine (StretchDSP)
// holds the values and does the work; the component describes 23 of them,
// applies the factory presets and saves its settings with the output length
// ("Duration", in seconds), which Lock Duration keeps on load.
#include <cstddef>

#include "components/pitch/StretchDSP.h"
#include "framework/OfflineEngineComponent.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class Stretch : public OfflineEngineComponent {
public:
    static constexpr int kParameterCount = 23;

    Stretch();
    ~Stretch() override;

    void SetSampleRate(float sampleRate) override;
    bool CanChangeDuration() const override;
    double GetProcessedDuration() override;
    double GetProcessedPosition(double position) override;
    double GetOriginalPosition(double position) override;
    double GetProcessedScale() override;
    int GetMaxOutputBlockSize(int frames) override;
    int OfflineProcess(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void SetDoSpectral(bool on) override;
    void SetPreviewMode(bool on) override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool SaveSettings(PresetData& preset) override;
    bool LoadCustomData(const PresetData& preset) override;
    int GetInitialDelay() const override;
    AudioFilterPtr Clone() override;
    bool LoadParams(const PresetData& preset) override;
    bool ValidateParamCount(int count) override;

    // The outside engine's two options that have no description (engine
    // values 23 and 24), in natural units.
    void SetAdditionalOutsideParams(float value23, float value24);

    const StretchDSP& GetStretchEngine() const { return engine_; }

protected:
    OfflineEngineCore& GetEngine() override { return engine_; }
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();
    void SetParameter_Impl(int index, float normalized);
    // Value 13, then 15, then every value from 0 on, as the host's controls would.
    void ApplyInPresetOrder(const float* values, std::size_t count);

    ParameterList parameterInfos_;
    std::size_t channelCount_ = 0;
    StretchDSP engine_;
};

} // namespace kwc::components
