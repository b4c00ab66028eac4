/*
 * Declares a constant table of 8 presets by 13 values; both counts are part of its type, so the
 * definition must match.
 */
#pragma once
// The Scientific Filter's factory presets.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kScientificFilterParameterCount = 13;
inline constexpr std::size_t kScientificFilterPresetCount = 8;
extern const std::array<PresetRow<kScientificFilterParameterCount>, kScientificFilterPresetCount>
    kScientificFilterPresets;

} // namespace kwc::components
