#pragma once
// Values the components read that are built while the library loads: settings
// keys, preset rows and preset curves.
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kwc::components {

// Property-list keys of the saved settings.
namespace keys {
extern const std::string kDuration; // Stretch and Pitch
extern const std::string kBPMRange; // Pitch Bender from here on
extern const std::string kBaseBPM;
extern const std::string kDefaultValue; // also the volume envelopes
extern const std::string kIsBPMRange;
extern const std::string kLogicalKeyframes; // also the volume envelopes
extern const std::string kQuality;
extern const std::string kSemiRange;
extern const std::string kSplines; // also the volume envelopes
} // namespace keys

// A factory preset row: the localized name key and one normalized value per parameter.
template <std::size_t N>
struct PresetRow {
    const char* nameKey;
    std::array<float, N> values;
};

inline constexpr std::size_t kFrequencyBandSplitterParameterCount = 25;
inline constexpr std::size_t kFrequencyBandSplitterPresetCount = 5;
extern const std::array<PresetRow<kFrequencyBandSplitterParameterCount>, kFrequencyBandSplitterPresetCount>
    kFrequencyBandSplitterPresets;

// A curve of (frequency in hertz, value) points.
using CurvePoints = std::vector<std::pair<double, double>>;

struct PresetCurve {
    const char* nameKey;
    CurvePoints points;
};

extern const PresetCurve kGraphicPhaseShifterDefaultCurve;
// Gains in decibels; -300 dB stands for silence.
extern const std::vector<PresetCurve> kFFTFilterPresetCurves;

// The natural logarithm of 10 in single precision.
extern const float kLn10;

} // namespace kwc::components
