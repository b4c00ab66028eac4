#pragma once
// Doppler Shifter: the selection as heard from a source that moves past the
// listener on a straight line or around a circle, with the pitch rising as it
// approaches and falling as it recedes, a delay of its own at each ear, and
// optionally the level following the distance and the balance the direction.
// Input channel 0 is the source; the left ear is output 0, the right ear 1.
// Settings are the host's plain parameter list.
#include "components/pitch/DopplerDSP.h"
#include "components/pitch/ResamplingComponent.h"

namespace kwc::components {

class Doppler : public ResamplingComponent {
public:
    enum Parameter {
        kQuality,
        kStartingDistance,
        kVelocity,
        kDirection,
        kFront,
        kRight,
        kCircular,
        kAdjustDistance,
        kAdjustDirection,
        kProcessing,
        kPreview,
        kParameterCount
    };
    static constexpr int kMaxChannels = 32;

    Doppler();
    ~Doppler() override;

    void Suspend() override;
    double GetProcessedPosition(double position) override;
    double GetOriginalPosition(double position) override;
    void SetPreviewMode(bool preview) override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    AudioFilterPtr Clone() override;

    DopplerDSP& GetDopplerEngine() { return engine_; }

protected:
    OfflineEngineCore& GetEngine() override { return engine_; }

private:
    DopplerDSP engine_;
};

} // namespace kwc::components
