#pragma once
// A volume envelope on a fader scale: its curve holds fader positions, whose
// decibels come from the host's fader law, and its presets reach above unity
// gain. Logical keyframes, presets and saved settings keep amplification
// factors; the editor sees fader positions.
#include <vector>

#include "components/amplitude/VolumeEnvelope.h"
#include "zorcore/Translators.h"

namespace kwc::components {

class GainEnvelope : public VolumeEnvelope {
public:
    // The fader position of unity gain, and the curve's value without keyframes
    // after every preset.
    static constexpr float kUnityPosition = 0.65f;
    static constexpr float kFaderRange = 15.0f;

    GainEnvelope();
    ~GainEnvelope() override;

    // The stored keyframes with their values as fader positions.
    void GetLogicalKeyframes(std::vector<LogicalKeyframe>& out) const override;
    float GetPresetVersion() const override;
    float GetNormalizedValueFromAmplificationFactor(float amplification) const override;
    float GetAmplificationFactorFromNormalizedValue(float normalized) const override;
    // "@0 dB (@1%)" for a fader position.
    UTF16String GetTooltipString(float value) const override;

private:
    zorcore::utility::FaderTranslator<float> fader_;
};

} // namespace kwc::components
