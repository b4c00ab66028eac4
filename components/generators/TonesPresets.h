/*
 * Declares the preset table and its two dimensions; the rows that fill it must match both counts.
 */
#pragma once
// Generate Tones' factory presets.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kTonesParameterCount = 45;
inline constexpr std::size_t kTonesPresetCount = 14;
extern const std::array<PresetRow<kTonesParameterCount>, kTonesPresetCount> kTonesPresets;

} // namespace kwc::components
