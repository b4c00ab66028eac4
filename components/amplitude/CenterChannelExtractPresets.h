#pragma once
// The Center Channel Extractor's factory rows: 22 values each, normalized
// against the bounds at 44100 Hz (the rate that the last value records), with
// the mode and table parameters (Extract, FFT Size, Overlays, Spectrum) given
// as the index itself.
#include <array>
#include <cstddef>

#include "framework/LoadTimeTables.h"

namespace kwc::components {

inline constexpr std::size_t kCenterChannelExtractParameterCount = 22;
inline constexpr std::size_t kCenterChannelExtractPresetCount = 8;

extern const std::array<PresetRow<kCenterChannelExtractParameterCount>, kCenterChannelExtractPresetCount>
    kCenterChannelExtractPresets;

} // namespace kwc::components
