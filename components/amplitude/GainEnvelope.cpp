/*
 * Converts between amplification factors, the unit of presets and stored keyframes, and the fader
 * positions that the curve and the editor use. Decibels are the step in between: the fader law in
 * fader_ maps a position to decibels and back, and the usual factor of 20 maps decibels to
 * amplification. Keyframes take the path from factor to position when they are read, and a
 * position takes the opposite path when a gain or a tooltip is needed.
 */
#include "components/amplitude/GainEnvelope.h"

#include <algorithm>
#include <cmath>

#include "framework/ComponentIDs.h"

namespace kwc::components {

namespace {

// Keyframe values here are amplification factors, not fader positions, so 2.0 means about +6 dB
// and the 4.7526875 of 0dB Pulse about +13.5 dB, still below kFaderRange.
const std::vector<EnvelopePreset>& Presets() {
    static const std::vector<EnvelopePreset> presets = {
        {"$$$/AudioComponents/DefaultPresetName=(Default)", false, {}},
        {"$$$/AudioComponents/GainEnvelopePresets/SmoothEnds=Smooth Ends", false,
         {{0.0f, 0.0f}, {0.01f, 1.0f}, {0.99f, 1.0f}, {1.0f, 0.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/KeepAttackOnly=Keep Attack Only", false,
         {{0.08f, 1.0f}, {0.125f, 0.45f}, {0.25f, 0.18f}, {0.675f, 0.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/RemoveAttack=Remove Attack", false,
         {{0.0f, 0.0f}, {0.04f, 0.5f}, {0.14f, 0.82f}, {0.15f, 1.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/0dbPulse=0dB Pulse", true,
         {{0.0f, 0.0f}, {0.5f, 4.7526875f}, {1.0f, 0.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/Tremors=Tremors", true,
         {{0.0f, 1.0f}, {0.1f, 0.0f}, {0.2f, 1.0f}, {0.3f, 0.0f}, {0.4f, 1.0f}, {0.5f, 0.0f}, {0.6f, 1.0f},
          {0.7f, 0.0f}, {0.8f, 1.0f}, {0.9f, 0.0f}, {1.0f, 1.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/ZigZagGain=Zig Zag Gain", false,
         {{0.0f, 2.0f}, {0.125f, 0.0f}, {0.25f, 2.0f}, {0.375f, 0.0f}, {0.5f, 2.0f}, {0.625f, 0.0f},
          {0.75f, 2.0f}, {0.875f, 0.0f}, {1.0f, 2.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/3dbHardBump=+3dB Hard Bump", true,
         {{0.0f, 1.0f}, {0.1f, 1.4658359f}, {0.5f, 1.4626273f}, {0.9f, 1.4658359f}, {1.0f, 1.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/3dbSoftBump=+3dB Soft Bump", true,
         {{0.1f, 1.0f}, {0.5f, 1.71893f}, {0.9f, 1.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/BoostAttack=Boost Attack", true,
         {{0.0f, 1.4163883f}, {0.15f, 1.0f}}},
        {"$$$/AudioComponents/GainEnvelopePresets/SoftenAttack=Soften Attack", true,
         {{0.0f, 0.7025185f}, {0.15f, 1.0f}}},
    };
    return presets;
}

} // namespace

// fader_ is constructed only after the VolumeEnvelope constructor has returned, so the base is
// given the constant kUnityPosition rather than a value computed through fader_.
GainEnvelope::GainEnvelope()
    : VolumeEnvelope(kGainEnvelopeComponentID, LocalizeString("$$$/AudioComponents/GainEnvelopeTitle=Gain Envelope"),
                     Presets(), kUnityPosition),
      fader_(kUnityPosition, kFaderRange) {
    // A new envelope leaves the audio as it is, like its (Default) preset: the
    // curve's own initial value 1.0 is a fader position of about +8 dB.
    SetDefaultValue(kUnityPosition);
}

GainEnvelope::~GainEnvelope() = default;

// The base call delivers amplification factors and the loop converts them in place, each exactly
// once; a 1.0 becomes the position for 0 dB.
void GainEnvelope::GetLogicalKeyframes(std::vector<LogicalKeyframe>& out) const {
    VolumeEnvelope::GetLogicalKeyframes(out);
    for (LogicalKeyframe& k : out) k.value = GetNormalizedValueFromAmplificationFactor(k.value);
}

float GainEnvelope::GetPresetVersion() const { return 1.0f; }

// A factor of 2.0 is looked up as about 6.02 dB. Zero and negative factors both take the 1e-15
// floor, which keeps log10 within its domain.
float GainEnvelope::GetNormalizedValueFromAmplificationFactor(float amplification) const {
    // Silence becomes -300 dB, a position just above 0, rather than -infinity.
    return fader_.GetNormalizedValue(20.0f * std::log10(std::max(amplification, 1e-15f)));
}

// Undoes the decibel step of the method above: 0 dB gives 1.0 and -20 dB gives 0.1.
float GainEnvelope::GetAmplificationFactorFromNormalizedValue(float normalized) const {
    return std::pow(10.0f, fader_.GetDecibelValue(normalized) / 20.0f);
}

UTF16String GainEnvelope::GetTooltipString(float value) const {
    const float decibels = fader_.GetDecibelValue(value);
    const float percent = std::pow(10.0f, decibels / 20.0f) * 100.0f;
    // Only @0 and @1 occur in the pattern, so the remaining entries keep their default value. The
    // plus sign flag is set for decibels alone, as a percentage is not relative to unity.
    const UTF16String replacements[10] = {
        decibels <= kMinusInfinityDecibels
            ? MinusInfinityText()
            : zorcore::NumberToString(decibels, 1, 1, zorcore::kNumberToStringPlusSign, 31),
        zorcore::NumberToString(percent, 1, 1, 0, 31),
    };
    return zorcore::ReplaceInString(AsciiToUTF16String("@0 dB (@1%)"), replacements);
}

} // namespace kwc::components
