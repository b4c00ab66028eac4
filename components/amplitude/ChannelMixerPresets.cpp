/*
 * Keeps the mixer's factory matrices in a compact form and expands one on request. A row holds a
 * name, a channel count in eighths, a fill percentage and a short list of gains as output, input
 * and percent, with channels counted from 1. ChannelMixerPresetValues turns a row into the full
 * set of normalized parameters, which the mixer applies both in its constructor and when a preset
 * is chosen. The constructor takes row 0, so that row must remain the straight pass-through.
 */
#include "components/amplitude/ChannelMixerPresets.h"

namespace kwc::components {

// Ambisonic, downmix and matrixed-stereo coefficients are the usual ones
// (-3 dB is 70.7106 %, -6 dB is 50 %); channels 7 and 8 pass through unless
// the row uses them.
const std::array<ChannelMixerPreset, kChannelMixerPresetCount> kChannelMixerPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     0.0f, 0.0f, {{{1, 1, 100}, {2, 2, 100}, {3, 3, 100}, {4, 4, 100}, {5, 5, 100}, {6, 6, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/AllChannels50=All Channels 50%",
     1.0f, 50.0f, {}},
    {"$$$/AudioComponents/ChannelMixerPresets/AmbisonicTo51=Ambisonic B-Format to ITU 5.1",
     0.75f, 0.0f, {{{1, 1, 16.9}, {1, 2, 7.97}, {1, 3, -8.91}, {2, 1, 16.9}, {2, 2, 7.97}, {2, 3, 8.91}, {3, 1, 16.35},
      {3, 2, 9.23}, {5, 1, 45.63}, {5, 2, -12.59}, {5, 3, -15.43}, {6, 1, 45.63}, {6, 2, -12.59}, {6, 3, 15.43},
      {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/AmbisonicToL_R_Ls_Rs=Ambisonic B-Format to [L R Ls Rs]",
     0.75f, 0.0f, {{{1, 1, 35.35}, {1, 2, 17.6776}, {1, 3, -17.6776}, {2, 1, 35.35}, {2, 2, 17.6776}, {2, 3, 17.6776},
      {3, 1, 35.35}, {3, 2, -17.6776}, {3, 3, -17.6776}, {4, 1, 35.35}, {4, 2, -17.6776}, {4, 3, 17.6776},
      {5, 5, 100}, {6, 6, 100}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/DownmixToMono=Downmix to 1/0 (Mono)",
     1.0f, 0.0f, {{{1, 1, 70.7106}, {1, 2, 70.7106}, {1, 3, 100}, {1, 5, 50}, {1, 6, 50}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/DownmixToStereo=Downmix to 2/0 (Stereo)",
     1.0f, 0.0f, {{{1, 1, 100}, {1, 3, 70.7106}, {1, 5, 70.7106}, {2, 2, 100}, {2, 3, 70.7106}, {2, 6, 70.7106},
      {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/DownmixToL_R_Cs=Downmix to 2/1 [L R Cs]",
     1.0f, 0.0f, {{{1, 1, 100}, {1, 3, 70.7106}, {2, 2, 100}, {2, 3, 70.7106}, {3, 5, 70.7106}, {3, 6, 70.7106},
      {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/DownmixToL_R_Ls_Rs=Downmix to 2/2 [L R Ls Rs]",
     1.0f, 0.0f, {{{1, 1, 100}, {1, 3, 70.7106}, {2, 2, 100}, {2, 3, 70.7106}, {3, 5, 100}, {4, 6, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/DownmixToL_R_C=Downmix to 3/0 [L R C]",
     1.0f, 0.0f, {{{1, 1, 100}, {1, 5, 70.7106}, {2, 2, 100}, {2, 6, 70.7106}, {3, 3, 100}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/DownmixToL_R_C_Cs=Downmix to 3/1 [L R C Cs]",
     1.0f, 0.0f, {{{1, 1, 100}, {1, 3, 70.7106}, {2, 2, 100}, {2, 3, 70.7106}, {3, 3, 100}, {4, 5, 70.7106},
      {4, 6, 70.7106}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/DownmixToMatrixedStereo=Downmix to Matrixed Stereo [Lt Rt]",
     1.0f, 0.0f, {{{1, 1, 100}, {1, 3, 70.7106}, {1, 5, -70.7106}, {1, 6, -70.7106}, {2, 2, 100}, {2, 3, 70.7106},
      {2, 5, 70.7106}, {2, 6, 70.7106}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/FillLeft=Fill Right with Left",
     1.0f, 0.0f, {{{1, 1, 100}, {2, 1, 100}, {3, 1, 100}, {4, 1, 100}, {5, 1, 100}, {6, 1, 100}, {7, 1, 100},
      {8, 1, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/FillRight=Fill Left with Right",
     1.0f, 0.0f, {{{1, 2, 100}, {2, 2, 100}, {3, 2, 100}, {4, 2, 100}, {5, 2, 100}, {6, 2, 100}, {7, 2, 100},
      {8, 2, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/ITU51To51_Lt_Rt=ITU 5.1 to 5.1 + [Lt Rt]",
     1.0f, 0.0f, {{{1, 1, 100}, {2, 2, 100}, {3, 3, 100}, {4, 4, 100}, {5, 5, 100}, {6, 6, 100}, {7, 1, 100},
      {7, 3, 70.7106}, {7, 5, -70.7106}, {7, 6, -70.7106}, {8, 2, 100}, {8, 3, 70.7106}, {8, 5, 70.7106},
      {8, 6, 70.7106}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/ITU51ToC_L_R_Ls_Rs_LFE=ITU 5.1 to [C L R Ls Rs LFE]",
     1.0f, 0.0f, {{{1, 3, 100}, {2, 1, 100}, {3, 2, 100}, {4, 5, 100}, {5, 6, 100}, {6, 4, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/ITU51ToL_C_R_Ls_Rs_LFE=ITU 5.1 to [L C R Ls Rs LFE]",
     1.0f, 0.0f, {{{1, 1, 100}, {2, 3, 100}, {3, 2, 100}, {4, 5, 100}, {5, 6, 100}, {6, 4, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/ITU51ToL_R_Ls_Rs_C_LFE=ITU 5.1 to [L R Ls Rs C LFE]",
     1.0f, 0.0f, {{{1, 1, 100}, {2, 2, 100}, {3, 5, 100}, {4, 6, 100}, {5, 3, 100}, {6, 4, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/MatrixedStereoToITU51=Matrixed Stereo [Lt Rt] to ITU 5.1",
     1.0f, 0.0f, {{{1, 1, 100}, {2, 2, 100}, {3, 1, 70.7106}, {3, 2, 70.7106}, {5, 1, 70.7106}, {5, 2, -70.7106},
      {6, 1, -70.7106}, {6, 2, 70.7106}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/MidSideToStereo=Mid/Side to Stereo",
     1.0f, 0.0f, {{{1, 1, 70.7106}, {1, 2, 70.7106}, {2, 1, 70.7106}, {2, 2, -70.7106}, {3, 3, 100}, {4, 4, 100},
      {5, 5, 100}, {6, 6, 100}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/StereoToMidSide=Stereo to Mid/Side",
     1.0f, 0.0f, {{{1, 1, 70.7106}, {1, 2, 70.7106}, {2, 1, 70.7106}, {2, 2, -70.7106}, {3, 3, 100}, {4, 4, 100},
      {5, 5, 100}, {6, 6, 100}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/SwapLeftRight=Swap Left & Right",
     0.25f, 0.0f, {{{1, 2, 100}, {2, 1, 100}, {3, 3, 100}, {4, 4, 100}, {5, 5, 100}, {6, 6, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/TypeIAFormatToAmbisonicBFormat=Type I A-Format to Ambisonic B-Format",
     0.75f, 0.0f, {{{1, 1, 100}, {1, 2, 100}, {1, 3, 100}, {1, 4, 100}, {2, 1, 100}, {2, 2, 100}, {2, 3, -100},
      {2, 4, 100}, {3, 1, 100}, {3, 2, -100}, {3, 3, 100}, {3, 4, -100}, {4, 1, 100}, {4, 2, -100}, {4, 3, -100},
      {4, 4, 100}, {5, 5, 100}, {6, 6, 100}, {7, 7, 100}, {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/C_L_R_Ls_Rs_LFE_ToITU51=[C L R Ls Rs LFE] to ITU 5.1",
     1.0f, 0.0f, {{{1, 2, 100}, {2, 3, 100}, {3, 1, 100}, {4, 6, 100}, {5, 4, 100}, {6, 5, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/L_C_R_Ls_Rs_LFE_ToITU51=[L C R Ls Rs LFE] to ITU 5.1",
     1.0f, 0.0f, {{{1, 1, 100}, {2, 3, 100}, {3, 2, 100}, {4, 6, 100}, {5, 4, 100}, {6, 5, 100}, {7, 7, 100},
      {8, 8, 100}}}},
    {"$$$/AudioComponents/ChannelMixerPresets/L_R_Ls_Rs_C_LFE_ToITU51=[L R Ls Rs C LFE] to ITU 5.1",
     1.0f, 0.0f, {{{1, 1, 100}, {2, 2, 100}, {3, 5, 100}, {4, 6, 100}, {5, 3, 100}, {6, 4, 100}, {7, 7, 100},
      {8, 8, 100}}}},
}};

// Builds the values in layers: the fill everywhere, then the channel count, then the listed gains
// in order, so a pair listed twice keeps its last percentage. For Swap Left & Right, {1, 2, 100}
// lands in values[2] and {2, 1, 100} in values[9], while values[1] and values[10], the straight
// paths of the first two channels, stay at the 0 % fill.
std::array<float, kChannelMixerParameterCount> ChannelMixerPresetValues(const ChannelMixerPreset& preset) {
    std::array<float, kChannelMixerParameterCount> values;
    // The array starts uninitialized, so the fill has to come first. Clearing it to zero would not
    // do: gains run from -100 % to 100 %, so a normalized 0 means -100 %, not silence. All
    // Channels 50% lists no gains and consists of this fill alone.
    values.fill(ChannelMixerNormalized(preset.fillPercent));
    // Replaces the fill in slot 0. The number is already normalized, an eighth per channel (0.75
    // for six, 0.25 for two), so it is not converted. It never resizes the mixer, whose
    // SetParameter ignores index 0.
    values[0] = preset.channelCount;
    for (const ChannelMixerGain& g : preset.gains) {
        // Unused entries are zero, and as real outputs start at 1, a zero output marks the end of
        // the list. Entries after such a gap would be skipped. Without the stop, an empty entry
        // would give index 1 - 8 - 1 = -8, outside the array.
        if (g.output == 0) break;
        // Matches ChannelMixer::GainIndex with one-based channels: {3, 5} gives 1 + 16 + 4 = 21,
        // and {8, 8} gives 64, the last slot. Both numbers must stay within 1 to 8, as nothing
        // checks them: {1, 9} would land in slot 9, which belongs to {2, 1}.
        values[1 + 8 * (g.output - 1) + (g.input - 1)] = ChannelMixerNormalized(g.percent);
    }
    // Percentages are passed on as listed, with no scaling for the sum of a row. In the mono
    // downmix, output 1 adds up to about 341 %, and the mixer does not limit its output, so loud
    // material can exceed full scale.
    return values;
}

} // namespace kwc::components
