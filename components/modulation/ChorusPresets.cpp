#include "components/modulation/ChorusPresets.h"

namespace kwc::components {

// Normalized values by parameter index: delay time, delay rate, feedback,
// dry and wet level, spread, stereo field, modulation rate and depth, the
// voice count itself (not normalized), and the three switches.
const std::array<PresetRow<kChorusParameterCount>, kChorusPresetCount> kChorusPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {{0.627254f, 0.0f, 0.0f, 0.35f, 0.15f, 0.15f, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/10Voices=10 Voices",
     {{0.498998f, 0.0f, 0.04f, 0.1f, 0.4f, 0.4f, 1.0f, 0.0f, 0.133333f, 10.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/5Voices=5 Voices",
     {{0.398798f, 0.0336134f, 0.2f, 0.2f, 0.3f, 0.125f, 0.8f, 0.66087f, 0.0666667f, 5.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/AcousticDuet=Acoustic Duet",
     {{0.198397f, 0.0f, 0.0f, 0.25f, 0.25f, 0.05f, 0.4f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f}}},
    {"$$$/AudioComponents/ChorusPresets/BassChorus=Bass Chorus",
     {{0.398798f, 0.0f, 0.0f, 0.3f, 0.2f, 0.05f, 0.75f, 0.322074f, 0.266667f, 4.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/BrokenStereo=Broken Stereo",
     {{0.0f, 1.0f, 0.444f, 0.0f, 0.15f, 0.395f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/ChaosPits=Chaos Pits",
     {{0.831663f, 1.0f, 0.2f, 0.0f, 0.5f, 0.885f, 0.2f, 0.428094f, 0.413333f, 4.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/Fluttery=Fluttery",
     {{0.0f, 0.0336134f, 0.0f, 0.15f, 0.25f, 0.05f, 0.8f, 0.491639f, 1.0f, 3.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/ProjectNightmare=Project Nightmare",
     {{0.398798f, 0.0f, 0.2f, 0.35f, 0.15f, 1.0f, 1.0f, 0.0468227f, 0.333333f, 12.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/Quartet=Quartet",
     {{0.627856f, 0.0f, 0.0f, 0.25f, 0.25f, 0.15f, 1.0f, 0.0f, 0.333333f, 4.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/RichChorus=Rich Chorus",
     {{0.0981964f, 0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 1.0f, 0.322074f, 0.333333f, 4.0f, 0.0f, 0.0f, 1.0f}}},
    {"$$$/AudioComponents/ChorusPresets/RoboticBeeAttack=Robotic Bee Attack",
     {{0.0981964f, 0.386555f, 0.44f, 0.0f, 0.005f, 0.6f, 1.0f, 0.118729f, 0.8f, 6.0f, 0.0f, 1.0f, 1.0f}}},
    {"$$$/AudioComponents/ChorusPresets/SubtleVocalChorus=Subtle Vocal Chorus",
     {{0.0981964f, 0.0756303f, 0.0f, 0.4f, 0.1f, 0.6f, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/TinyPebble=Tiny Pebble",
     {{0.0981964f, 0.0756303f, 0.4f, 0.35f, 0.15f, 0.4f, 1.0f, 0.322074f, 0.4f, 2.0f, 0.0f, 0.0f, 0.0f}}},
    {"$$$/AudioComponents/ChorusPresets/WaverySingAlong=Wavery Sing-Along",
     {{0.198397f, 0.495798f, 0.4f, 0.35f, 0.15f, 0.4f, 1.0f, 0.665552f, 0.2f, 4.0f, 0.0f, 0.0f, 0.0f}}},
}};

} // namespace kwc::components
