#pragma once
// Base of the keyframed volume envelopes: a gain curve drawn over the
// selection multiplies every channel. The curve lives in two forms: logical
// keyframes (position 0..1 in the selection, linear amplification factor),
// which presets and saved settings hold and which do not depend on where the
// selection lies, and a keyframe container in absolute samples and in the
// envelope's normalized value domain, which Process evaluates block by block.
// A derived envelope supplies the preset version, its presets and, where its
// value axis is not linear, the conversion between the two value domains.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/StreamLimits.h"
#include "framework/Keyframe.h"
#include "framework/KeyframeContainer.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterList.h"

namespace kwc::components {

// A factory preset of an envelope: a curve built in code, not a row of
// parameter values.
struct EnvelopePreset {
    const char* nameKey;
    bool splines;
    std::vector<LogicalKeyframe> keyframes;
};

class VolumeEnvelope : public MultiChannelComponentBase {
public:
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    static constexpr int kSplinesIndex = 0;

    // The envelope's factory presets, and the curve's value without keyframes
    // that each of them sets.
    VolumeEnvelope(const UTF16String& componentID, const UTF16String& title,
                   const std::vector<EnvelopePreset>& presets, float presetDefaultValue);
    ~VolumeEnvelope() override;

    void SetSampleRate(float sampleRate) override;
    void SetCurrentOffset(std::int64_t offset) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    float GetCurrentPresetVersion() override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    // Replaces the logical keyframes, the splines switch and the default value
    // in one step and announces it once.
    void SetFactoryPreset(int index) override;
    bool LoadSettings(const PresetData& preset) override;
    bool SaveSettings(PresetData& preset) override;
    AudioFilterPtr Clone() override;

    // The curve as the host's editor sees it, relative to the selection.
    virtual void GetLogicalKeyframes(std::vector<LogicalKeyframe>& out) const;
    virtual float GetPresetVersion() const = 0;
    virtual float GetNormalizedValueFromAmplificationFactor(float amplification) const;
    virtual float GetAmplificationFactorFromNormalizedValue(float normalized) const;
    // "@0% (@1 dB)" for a curve value.
    virtual UTF16String GetTooltipString(float value) const;

    // Rebuilds the curve from the logical keyframes for the present selection.
    void UpdateAbsoluteKeyframes();
    // Takes a curve in absolute samples from the host and derives the logical
    // keyframes from it. Refused whole when a value has no finite gain.
    void SetKeyframes(const KeyframeSet& keyframes);
    void GetKeyframes(KeyframeSet& out) const;
    void ResetKeyframes();
    // A flat curve at a normalized value; a value without a finite gain is refused.
    void SetDefaultValue(float value);
    float GetDefaultValue() const;
    void SetSplines(bool on);
    bool GetSplines() const;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    bool IsUsableNormalizedValue(float normalized) const;
    bool IsUsableAmplificationFactor(float amplification) const;
    void SetLogicalKeyframesFromCurve(const KeyframeSet& keyframes);
    void PrepareCurveForAudio();
    bool ReserveGainBuffer(int frames);

    const std::vector<EnvelopePreset>& presets_;
    float presetDefaultValue_;
    ParameterList parameterInfos_;
    std::atomic<std::size_t> channelCount_;
    std::atomic<bool> splines_{false};
    std::vector<LogicalKeyframe> logicalKeyframes_;
    std::atomic<std::int64_t> currentOffset_{0};
    int gainBufferCapacity_ = 0;
    std::unique_ptr<float[]> gainBuffer_;
    KeyframeContainer::Ptr curve_;
};

// Levels at or below this are shown as MinusInfinityText.
inline constexpr float kMinusInfinityDecibels = -299.0f;
// A minus sign and the infinity sign.
UTF16String MinusInfinityText();

} // namespace kwc::components
