#pragma once
// What the Pitch Bender and the Doppler Shifter share: offline components
// that read the selection at a varying speed, so the rendered length is known
// only once rendered, with descriptions that are all plain linear values and
// switches, none automatable.
#include <cstddef>

#include "framework/OfflineEngineComponent.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class ResamplingComponent : public OfflineEngineComponent {
public:
    // A plain value's description: its name key and bounds.
    struct ValueText {
        const char* nameKey;
        float lo, hi;
    };

    using OfflineEngineComponent::OfflineEngineComponent;
    ~ResamplingComponent() override;

    // Nothing for the current rate.
    void SetSampleRate(float sampleRate) override;
    bool CanChangeDuration() const override;
    double GetProcessedDuration() override; // 0: not known before the render
    int GetMaxOutputBlockSize(int frames) override;
    int OfflineProcess(float** inputs, float** outputs, int frames) override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    // The value in its own units with two decimals.
    UTF16String GetParameterString(int index) const override;
    int GetInitialDelay() const override;

protected:
    // The values first, then the switches, which show the texts of onKey and offKey.
    void SetupParameterInfos(const ValueText* values, std::size_t valueCount, const char* const* switches,
                             std::size_t switchCount, const char* onKey, const char* offKey);
    void OnNumberOfChannelsChanged(std::size_t channels) override;

    ParameterList parameterInfos_;
    std::size_t channelCount_ = 0;
};

} // namespace kwc::components
