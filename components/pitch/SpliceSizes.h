#pragma once
// The sizes the splice stretchers and the pitch methods built on them derive
// from the settings alike.
#include <cstdint>

#include "components/pitch/SpliceStretch.h"

namespace kwc::components {

// Floats per channel, over all channels, of the longest high-precision window.
inline constexpr std::int32_t kSpliceWindowBytes = 240000;

// The low-precision splicer's segment (a splice period, at least 20 frames)
// and its crossfade (the Overlapping share of it, at most 131070 bytes over
// all channels).
struct LowSplice {
    std::int32_t period = 20;
    std::int32_t fade = 0;
};
LowSplice LowPrecisionSplice(const SpliceSettings& settings, std::int32_t channels);

// The high-precision splicer's windows for `total` output frames at a mean
// stretch factor `mean`: their count, their width and how much wider than
// their spacing the search makes them.
struct PreciseWindows {
    std::int64_t count = 0;
    std::int32_t width = 0;
    double search = 1.0;
    double overlap = 0.0; // Overlapping as a fraction
};
// False when fewer than two windows fit or a window would be too long.
bool PlacePreciseWindows(const SpliceSettings& settings, std::int64_t total, double mean, std::int32_t channels,
                         PreciseWindows& placed);
// The offsets a window's search covers at first.
std::int32_t PreciseSearchSpan(const PreciseWindows& placed);

} // namespace kwc::components
