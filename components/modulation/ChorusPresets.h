/*
 * Fixes the preset table's dimensions here, so its definition and its readers agree on rows and
 * columns.
 */
#pragma once
// The Chorus's factory presets.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kChorusParameterCount = 13;
inline constexpr std::size_t kChorusPresetCount = 15;
extern const std::array<PresetRow<kChorusParameterCount>, kChorusPresetCount> kChorusPresets;

} // namespace kwc::components
