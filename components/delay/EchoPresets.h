#pragma once
// The Echo's factory presets.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kEchoParameterCount = 18;
inline constexpr std::size_t kEchoPresetCount = 14;
extern const std::array<PresetRow<kEchoParameterCount>, kEchoPresetCount> kEchoPresets;

} // namespace kwc::components
