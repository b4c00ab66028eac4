#pragma once
// Pitch Bender: bends the pitch of a whole selection along a curve drawn over
// it, by reading the selection faster or slower, so the result is shorter
// where the pitch rises and longer where it falls. The curve value 0.5 leaves
// the pitch alone; 0 and 1 bend it by the whole range, in semitones or, in
// tempo mode, from base - range to base + range beats per minute.
//
// The curve lives in two forms: logical keyframes (position 0..1 in the
// selection, value 0..1), which presets and saved settings hold, and the
// keyframe container in absolute samples that the render reads. The engine
// BenderDSP renders and keeps both.
#include <vector>

#include "components/pitch/BenderDSP.h"
#include "components/pitch/ResamplingComponent.h"
#include "framework/Keyframe.h"
#include "framework/KeyframeContainer.h"

namespace kwc::components {

class Bender : public ResamplingComponent {
public:
    enum Parameter {
        kQuality,
        kSemiRange,
        kBPMRange,
        kBaseBPM,
        kUseBPM,
        kSplines,
        kIsProcessing,
        kPreviewMode,
        kParameterCount
    };
    static constexpr int kMaxChannels = 32;
    static constexpr float kPresetVersion = 1.0f;

    Bender();
    ~Bender() override;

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
    bool LoadSettings(const PresetData& preset) override;
    bool SaveSettings(PresetData& preset) override;
    AudioFilterPtr Clone() override;

    virtual void GetLogicalKeyframes(std::vector<LogicalKeyframe>& out) const;
    // The curve editor's text for a curve value: the bend in semitones, or the
    // offset from the base tempo in beats per minute.
    virtual UTF16String GetTooltipString(float value) const;

    void GetKeyframes(KeyframeSet& out) const;
    void SetKeyframes(const KeyframeSet& keyframes);
    void ResetKeyframes();
    void UpdateAbsoluteKeyframes();
    float GetDefaultValue() const;
    // A flat curve at the value (a value that is not finite is refused).
    void SetDefaultValue(float value);
    bool GetSplines() const;
    void SetSplines(bool on);
    void ConvertToAbsoluteKeyframes(const KeyframeContainer::Ptr& curve, double start, double duration);

    BenderDSP& GetBenderEngine() { return engine_; }
    const BenderDSP& GetBenderEngine() const { return engine_; }

protected:
    OfflineEngineCore& GetEngine() override { return engine_; }

private:
    bool splines_ = false;
    KeyframeContainer::Ptr curve_;
    BenderDSP engine_;
};

} // namespace kwc::components
