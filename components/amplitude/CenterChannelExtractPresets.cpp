/*
 * Holds eight rows of starting settings as constant data, with no logic of its own. Each row pairs
 * a localizable name, written as a key with its English text after the equals sign, with 22
 * numbers in parameter order. Rows are found by position, so moving one changes which preset an
 * index selects.
 */
#include "components/amplitude/CenterChannelExtractPresets.h"

namespace kwc::components {

// Not every number lies in 0..1. The 16th, 18th and 20th values are whole numbers up to 4 (the
// default row has 4, 1 and 3), and the default row's 7th is slightly negative, so clamping a row
// to 0..1 would turn a 4 into a 1. The header fixes the row count: a ninth row does not compile,
// while removing one without lowering the count leaves a blank row at the end.
const std::array<PresetRow<kCenterChannelExtractParameterCount>, kCenterChannelExtractPresetCount>
    kCenterChannelExtractPresets = {{
        {"$$$/AudioComponents/DefaultPresetName=(Default)",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.499546f, 1.0f, -0.000907853f, 1.0f, 0.5f, 0.25f, 0.025f,
          0.1f, 0.0f, 0.5f, 0.1875f, 4.0f, 0.0509751f, 1.0f, 0.498698f, 3.0f, 0.0f, 0.229687f}},
        {"$$$/AudioComponents/CenterChannelExtractPresets/Acapella=Acapella",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.38754f, 0.765547f, 0.0043123f, 0.770767f, 0.68f, 0.3f, 0.075f,
          0.175f, 0.0f, 0.5f, 0.0f, 4.0f, 0.0599632f, 2.0f, 0.785556f, 4.0f, 0.0f, 0.229687f}},
        {"$$$/AudioComponents/CenterChannelExtractPresets/AmplifyVocals6dB=Amplify Vocals 6dB",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.455061f, 0.90286f, 0.00317749f, 0.906945f, 0.5f, 0.25f, 0.05f,
          0.25f, 0.0f, 0.5625f, 0.5f, 4.0f, 0.0659818f, 2.0f, 0.875556f, 0.0f, 0.0f, 0.229687f}},
        {"$$$/AudioComponents/CenterChannelExtractPresets/BoostCenterChannelBass=Boost Center Channel Bass",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.00226963f, 0.00363141f, 0.0f, 0.00453926f, 0.5f, 0.25f, 0.05f,
          0.25f, 0.0f, 0.604167f, 0.5f, 4.0f, 0.0659818f, 2.0f, 0.875556f, 2.0f, 0.0f, 0.229687f}},
        {"$$$/AudioComponents/CenterChannelExtractPresets/Karaoke=Karaoke (Drop Vocals 20dB)",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.342374f, 0.674308f, 0.00476623f, 0.679982f, 0.8f, 0.3f, 0.025f,
          0.125f, 0.0f, 0.291667f, 0.5f, 4.0f, 0.0659818f, 2.0f, 0.875556f, 4.0f, 0.0f, 0.229687f}},
        {"$$$/AudioComponents/CenterChannelExtractPresets/LiftVocals10dB=Lift Vocals 10dB",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.455061f, 0.90286f, 0.00317749f, 0.906945f, 0.77f, 0.25f, 0.05f,
          0.1f, 0.0f, 0.5f, 0.395833f, 4.0f, 0.0659818f, 2.0f, 0.875556f, 0.0f, 0.0f, 0.229687f}},
        {"$$$/AudioComponents/CenterChannelExtractPresets/SingAlong=Sing Along (Drop Vocals 6dB)",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.455061f, 0.90286f, 0.00317749f, 0.906945f, 0.5f, 0.25f, 0.05f,
          0.2f, 0.0f, 0.4375f, 0.5f, 4.0f, 0.0500065f, 2.0f, 0.636667f, 0.0f, 0.0f, 0.229687f}},
        {"$$$/AudioComponents/CenterChannelExtractPresets/VocalRemove=Vocal Remove",
         {0.5f, 0.5f, 0.5f, 0.0f, 0.455742f, 0.901498f, 0.00453926f, 0.906945f, 0.9f, 0.25f, 0.15f,
          0.225f, 0.0f, 0.0833333f, 0.5f, 4.0f, 0.0743039f, 2.0f, 1.0f, 4.0f, 0.0f, 0.229687f}},
}};

} // namespace kwc::components
