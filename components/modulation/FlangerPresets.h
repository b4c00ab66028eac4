/*
 * Declares a fixed-size table of eighteen presets with ten parameter values each, defined
 * elsewhere and shared by every includer.
 */
#pragma once
// The Flanger's factory presets.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kFlangerParameterCount = 10;
inline constexpr std::size_t kFlangerPresetCount = 18;
extern const std::array<PresetRow<kFlangerParameterCount>, kFlangerPresetCount> kFlangerPresets;

} // namespace kwc::components
