#pragma once
// A volume envelope whose curve values are the amplification factors
// themselves, with fade shapes as presets.
#include "components/amplitude/VolumeEnvelope.h"

namespace kwc::components {

class FadeEnvelope : public VolumeEnvelope {
public:
    // Unity gain: the curve's value without keyframes after every preset.
    static constexpr float kDefaultValue = 1.0f;

    FadeEnvelope();
    ~FadeEnvelope() override;
    float GetPresetVersion() const override;
};

} // namespace kwc::components
