/*
 * Defines the fade envelope effect as a set of data for VolumeEnvelope: a component ID, a title, a
 * table of ready-made curves and a default value. The constructor hands these to the base class,
 * and no audio is processed here.
 */
#include "components/amplitude/FadeEnvelope.h"

#include <vector>

#include "framework/ComponentIDs.h"

namespace kwc::components {

namespace {

// The table is built on the first call and shared by every instance; as a local static it is ready
// even if an effect is constructed during program start. The first row has no points. In the other
// rows the first numbers of the pairs rise within 0 to 1, and the second ones stay within 0 to 1;
// Linear Fade In, for example, runs from (0, 0) to (1, 1). Keep that order in new rows.
const std::vector<EnvelopePreset>& Presets() {
    static const std::vector<EnvelopePreset> presets = {
        {"$$$/AudioComponents/DefaultPresetName=(Default)", false, {}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/LinearFadeIn=Linear Fade In", false, {{0.0f, 0.0f}, {1.0f, 1.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/LinearFadeOut=Linear Fade Out", false,
         {{0.0f, 1.0f}, {1.0f, 0.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/SmoothFadeIn=Smooth Fade In", true, {{0.25f, 0.0f}, {0.75f, 1.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/SmoothFadeOut=Smooth Fade Out", true,
         {{0.25f, 1.0f}, {0.75f, 0.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/SmoothAttack=Smooth Attack", true, {{0.0f, 0.0f}, {0.025f, 1.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/SmoothRelease=Smooth Release", true,
         {{0.975f, 1.0f}, {1.0f, 0.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/SmoothEnds=Smooth Ends", false,
         {{0.0f, 0.0f}, {0.01f, 1.0f}, {0.99f, 1.0f}, {1.0f, 0.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/KeepAttackOnly=Keep Attack Only", false,
         {{0.08f, 1.0f}, {0.125f, 0.45f}, {0.25f, 0.18f}, {0.675f, 0.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/RemoveAttack=Remove Attack", false,
         {{0.0f, 0.0f}, {0.04f, 0.5f}, {0.14f, 0.82f}, {0.15f, 1.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/BellCurve=Bell Curve", true, {{0.25f, 1.0f}, {0.5f, 0.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/Pulse=Pulse", true, {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/Tremors=Tremors", true,
         {{0.0f, 1.0f}, {0.1f, 0.0f}, {0.2f, 1.0f}, {0.3f, 0.0f}, {0.4f, 1.0f}, {0.5f, 0.0f}, {0.6f, 1.0f},
          {0.7f, 0.0f}, {0.8f, 1.0f}, {0.9f, 0.0f}, {1.0f, 1.0f}}},
        {"$$$/AudioComponents/VolumeEnvelopePresets/ZigZagCut=Zig Zag Cut", false,
         {{0.0f, 1.0f}, {0.125f, 0.0f}, {0.25f, 1.0f}, {0.375f, 0.0f}, {0.5f, 1.0f}, {0.625f, 0.0f},
          {0.75f, 1.0f}, {0.875f, 0.0f}, {1.0f, 1.0f}}},
    };
    return presets;
}

} // namespace

// Only the title goes through LocalizeString here; the preset names are passed on with their keys.
FadeEnvelope::FadeEnvelope()
    : VolumeEnvelope(kFadeEnvelopeComponentID, LocalizeString("$$$/AudioComponents/FadeEnvelopeTitle=Fade Envelope"),
                     Presets(), kDefaultValue) {}

FadeEnvelope::~FadeEnvelope() = default;

// A fixed number, not derived from the table, so editing the presets does not change it.
float FadeEnvelope::GetPresetVersion() const { return 1.0f; }

} // namespace kwc::components
