#pragma once
// The Parametric Equalizer's factory presets.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kParametricEQParameterCount = 45;
inline constexpr std::size_t kParametricEQPresetCount = 12;
extern const std::array<PresetRow<kParametricEQParameterCount>, kParametricEQPresetCount> kParametricEQPresets;

} // namespace kwc::components
