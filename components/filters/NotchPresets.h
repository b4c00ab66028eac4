#pragma once
// The Notch Filter's factory presets.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kNotchParameterCount = 29;
inline constexpr std::size_t kNotchPresetCount = 28;
extern const std::array<PresetRow<kNotchParameterCount>, kNotchPresetCount> kNotchPresets;

} // namespace kwc::components
