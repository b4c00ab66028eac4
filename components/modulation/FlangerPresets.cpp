#include "components/modulation/FlangerPresets.h"

namespace kwc::components {

// Normalized values by parameter index: initial and final delay, stereo
// phasing, rate (Hz), mix, feedback, inverted, special effects, sinusoidal
// and rate (beats). The switches read off below 0.5.
const std::array<PresetRow<kFlangerParameterCount>, kFlangerPresetCount> kFlangerPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {{0.0f, 0.208f, 0.0777778f, 0.00385006f, 0.4f, 0.6f, 0.251256f, 0.251256f, 0.251256f, 0.00429375f}}},
    {"$$$/AudioComponents/FlangerPresets/Aural=Aural",
     {{0.0f, 0.208f, 0.0777778f, 0.00385007f, 0.4f, 0.6f, 0.0f, 1.0f, 1.0f, 0.00429375f}}},
    {"$$$/AudioComponents/FlangerPresets/Buzzed=Buzzed",
     {{0.6f, 0.75f, 0.5f, 0.0499841f, 0.45f, 1.0f, 0.0f, 1.0f, 1.0f, 0.000316674f}}},
    {"$$$/AudioComponents/FlangerPresets/CrazyClock=Crazy Clock of Doom",
     {{1.0f, 0.95f, 0.0833333f, 0.0166503f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.000983351f}}},
    {"$$$/AudioComponents/FlangerPresets/QuillsGuitar=Quill's Guitar",
     {{0.779663f, 0.947753f, 0.941792f, 0.159384f, 0.4f, 0.940449f, 0.0f, 1.0f, 1.0f, 8.78963e-05f}}},
    {"$$$/AudioComponents/FlangerPresets/FlangeVerb=FlangeVerb",
     {{0.395f, 0.15f, 0.0f, 0.179986f, 0.4f, 0.8f, 0.251256f, 0.251256f, 0.251256f, 7.59289e-05f}}},
    {"$$$/AudioComponents/FlangerPresets/GuitarFlange=Guitar Flange",
     {{0.0f, 0.208f, 0.25f, 0.0249838f, 0.5f, 0.8f, 0.251256f, 0.251256f, 0.251256f, 0.000650012f}}},
    {"$$$/AudioComponents/FlangerPresets/HaightAshbury=Haight-Ashbury",
     {{0.0f, 0.2f, 0.0777778f, 0.00165003f, 0.8f, 0.35f, 0.251256f, 0.251256f, 0.251256f, 0.0099835f}}},
    {"$$$/AudioComponents/FlangerPresets/HeavyFlange=Heavy Flange",
     {{0.0f, 0.208f, 0.0777778f, 0.00381673f, 0.4f, 0.6f, 0.0f, 1.0f, 1.0f, 0.00433123f}}},
    {"$$$/AudioComponents/FlangerPresets/HellsChorus=Hell's Chorus",
     {{0.0f, 0.311f, 0.5f, 0.116652f, 0.45f, 0.0f, 0.0f, 1.0f, 1.0f, 0.000126194f}}},
    {"$$$/AudioComponents/FlangerPresets/Pellow=Pellow",
     {{0.01f, 0.15f, 0.430556f, 0.0133168f, 0.4f, 0.8f, 0.0f, 1.0f, 1.0f, 0.00123336f}}},
    {"$$$/AudioComponents/FlangerPresets/LightFlange=Light Flange",
     {{0.0f, 0.208f, 0.0777778f, 0.00384992f, 0.25f, 0.6f, 0.0f, 1.0f, 1.0f, 0.00429391f}}},
    {"$$$/AudioComponents/FlangerPresets/Robotic=Robotic",
     {{1.0f, 1.0f, 1.0f, 0.333322f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 3.33356e-05f}}},
    {"$$$/AudioComponents/FlangerPresets/YoYo=Synthetic YO-YO",
     {{0.0f, 0.025f, 0.269444f, 0.0166503f, 0.65f, 1.0f, 0.0f, 1.0f, 1.0f, 0.000983351f}}},
    {"$$$/AudioComponents/FlangerPresets/Teleport=Teleport",
     {{0.2f, 0.05f, 0.0833333f, 0.133319f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.000108337f}}},
    {"$$$/AudioComponents/FlangerPresets/TonalSadness=Tonal Sadness",
     {{0.3f, 0.3f, 0.269444f, 0.0333172f, 0.65f, 0.8f, 0.0f, 1.0f, 1.0f, 0.000483343f}}},
    {"$$$/AudioComponents/FlangerPresets/TooManyPills=Too Many Pills",
     {{0.185f, 0.1f, 0.233333f, 0.496659f, 1.0f, 0.68f, 0.0f, 1.0f, 1.0f, 1.68923e-05f}}},
    {"$$$/AudioComponents/FlangerPresets/VocalFlange=Vocal Flange",
     {{0.0f, 0.208f, 0.0777778f, 0.00384992f, 0.2f, 0.6f, 0.0f, 1.0f, 1.0f, 0.00429391f}}},
}};

} // namespace kwc::components
