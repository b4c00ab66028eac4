#pragma once
// The factory presets of Dynamics Processing.
#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kDynamicsParameterCount = 32;
inline constexpr std::size_t kDynamicsPresetCount = 33;
extern const std::array<PresetRow<kDynamicsParameterCount>, kDynamicsPresetCount> kDynamicsPresets;

} // namespace kwc::components
