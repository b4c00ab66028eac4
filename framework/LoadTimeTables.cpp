/*
 * Builds the constant data that components share: the text keys of saved settings, the factory
 * rows of the band splitter, and the default curves of the phase shifter and FFT filter. Nothing
 * here runs after initialization, and readers reach the values through the extern declarations in
 * the header. The strings, the curves and their vectors are constructed at run time, so another
 * file's static initializer may run before they exist. The splitter rows hold only literals and
 * pointers to literals, so they are ready earlier.
 */
#include "framework/LoadTimeTables.h"

#include <cmath>

namespace kwc::components {

namespace keys {
// The header's extern declaration gives these constants external linkage; without it a
// namespace-scope const would stay private to this file. The text is the lookup key in saved
// settings, so changing it orphans values stored under the old key.
const std::string kDuration = "Duration";
const std::string kBPMRange = "BPMRange";
const std::string kBaseBPM = "BaseBPM";
const std::string kDefaultValue = "DefaultValue";
const std::string kIsBPMRange = "IsBPMRange";
const std::string kLogicalKeyframes = "LogicalKeyframes";
const std::string kQuality = "Quality";
const std::string kSemiRange = "SemiRange";
const std::string kSplines = "Splines";
} // namespace keys

namespace {
constexpr float kLastBandValue = 0.07767465f;
}

const std::array<PresetRow<kFrequencyBandSplitterParameterCount>, kFrequencyBandSplitterPresetCount>
    kFrequencyBandSplitterPresets{{
        {"$$$/AudioComponents/DefaultPresetName=(Default)",
         {1, 0, 0.020833334f, 0.5f, 0.020833334f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          kLastBandValue}},
        {"$$$/AudioComponents/FrequencyBandSplitterPresets/3PopRock=3-Band Pop/Rock",
         {1, 0, 0.0010416667f, 1, 0.0010416667f, 0.036458332f, 0.5f, 0.036458332f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, kLastBandValue}},
        {"$$$/AudioComponents/FrequencyBandSplitterPresets/4PopRock=4-Band Pop/Rock",
         {1, 0, 0.00125f, 1, 0.00125f, 0.033333335f, 1, 0.033333335f, 0.08229167f, 0.5f, 0.08229167f, 1, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, kLastBandValue}},
        {"$$$/AudioComponents/FrequencyBandSplitterPresets/4SubMidCtrl=4-Band Sub/Mid Control",
         {1, 0, 0.00041666668f, 1, 0.00041666668f, 0.00125f, 1, 0.00125f, 0.046875f, 0.5f, 0.046875f, 1, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, kLastBandValue}},
        {"$$$/AudioComponents/FrequencyBandSplitterPresets/5Broadcast=5-Band Broadcast",
         {1, 0, 0.00041666668f, 1, 0.00041666668f, 0.00125f, 1, 0.00125f, 0.033333335f, 1, 0.033333335f, 0.078125f,
          0.5f, 0.078125f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, kLastBandValue}},
    }};

const PresetCurve kGraphicPhaseShifterDefaultCurve{"$$$/AudioComponents/GraphicPhaseShifterPreset/Default=Default",
                                                   {{20, 0.5}, {192000, 0.5}}};

// Points run in ascending frequency from 20 Hz. A narrow peak takes three points, such as 61.76 Hz
// at -300, 65.4 Hz at 0 and 68.25 Hz at -300. A steep step takes two close ones: the de-esser
// falls from 0 to -9 dB between 6998.29 and 7003.67 Hz.
const std::vector<PresetCurve> kFFTFilterPresetCurves{
    {"$$$/AudioComponents/FFTFilterPreset/Default=Default", {{20, 0}, {192000, 0}}},
    {"$$$/AudioComponents/FFTFilterPreset/CMajorTriad=C Major Triad",
     {{20, -300},      {61.76, -300},   {65.4, 0},       {68.25, -300},   {92.58, -300},   {97.25, 0},
      {102.31, -300},  {155.72, -300},  {164.8, 0},      {172.09, -300},  {249.95, -300},  {261.6, 0},
      {273.79, -300},  {374.55, -300},  {392, 0},        {410.27, -300},  {629.85, -300},  {659.2, 0},
      {689.92, -300},  {999.81, -300},  {1046.4, 0},     {1095.16, -300}, {1498.19, -300}, {1568, 0},
      {1641.06, -300}, {2519.41, -300}, {2636.8, 0},     {2759.66, -300}, {3999.26, -300}, {4185.6, 0},
      {4380.63, -300}, {22050, -300}}},
    {"$$$/AudioComponents/FFTFilterPreset/CassetteTapeFrequencyResponse=Cassette Tape Frequency Response",
     {{20, -2.7}, {29.76, 0}, {59.6, 0}, {7980.23, 0}, {15847.3, -7.5}, {22050, -7.5}}},
    {"$$$/AudioComponents/FFTFilterPreset/DeEsser=De-Esser",
     {{20, 0}, {6998.29, 0}, {7003.67, -9}, {9991.41, -9}, {9996.79, 0}, {22050, 0}}},
    {"$$$/AudioComponents/FFTFilterPreset/KillTheMicRumble=Kill The Mic Rumble",
     {{20, -300}, {80, -300}, {100, 0}, {22050, 0}}},
};

// The float argument selects the float overload of std::log. Powers of ten follow from it as 10^x
// = exp(x * kLn10).
const float kLn10 = std::log(10.0f);

} // namespace kwc::components
