#include "components/pitch/SpliceSizes.h"

#include <algorithm>
#include <cmath>

namespace kwc::components {

namespace {

constexpr std::int32_t kShortestSplice = 20;
constexpr double kLowestSplicingFrequency = 5.0;
// The crossfade's samples over all channels stay within this many bytes.
constexpr std::int32_t kMostFadeBytes = 131070;
// The search spans at least this many offsets (and the window's half), at most the other.
constexpr std::int32_t kShortestSearch = 6000;
constexpr std::int32_t kLongestSearch = 7000;

double SplicingFrequency(const SpliceSettings& s) { return std::max(s.splicingFrequency, kLowestSplicingFrequency); }

// How much wider than its spacing a window is made to leave room for the
// search: more for stronger stretches, less at the lower precision.
double SearchFactor(double mean, bool finest) {
    if (mean > 1.0) return finest ? std::min(1.0 + 0.44 * mean, 3.0) : std::min(1.0 + 0.24 * mean, 2.1);
    if (mean < 1.0) return finest ? std::min(1.0 + 0.38 / mean, 3.0) : std::min(1.0 + 0.15 / mean, 2.1);
    return 1.0;
}

} // namespace

LowSplice LowPrecisionSplice(const SpliceSettings& s, std::int32_t channels) {
    LowSplice splice;
    if (s.sampleRate > 0)
        splice.period = static_cast<std::int32_t>(std::min(std::trunc(s.sampleRate / SplicingFrequency(s)), 1e9));
    splice.period = std::max(splice.period, kShortestSplice);
    splice.fade = static_cast<std::int32_t>(std::clamp(s.overlapping, 0.0, 50.0) * splice.period / 100.0);
    if (channels > 0 && std::int64_t(splice.fade) * channels * 4 > kMostFadeBytes)
        splice.fade = kMostFadeBytes / (4 * channels);
    return splice;
}

bool PlacePreciseWindows(const SpliceSettings& s, std::int64_t total, double mean, std::int32_t channels,
                         PreciseWindows& placed) {
    if (channels < 1 || s.sampleRate <= 0 || total <= 0 || !(std::isfinite(mean) && mean > 0.0)) return false;
    placed.overlap = std::clamp(s.overlapping / 100.0, 0.0, 50.0);
    const double count = std::trunc(static_cast<double>(total) * SplicingFrequency(s) / s.sampleRate + 0.5);
    if (!(count > 1.0) || count > static_cast<double>(total)) return false;
    placed.count = static_cast<std::int64_t>(count);
    placed.search = SearchFactor(mean, s.precision >= 1.5);
    const double width =
        2.0 * std::trunc((placed.overlap + 1.0) * static_cast<double>(total) / count * placed.search * 0.5);
    if (!(width >= 2.0) || width > kSpliceWindowBytes / (4 * channels)) return false;
    placed.width = static_cast<std::int32_t>(width);
    return true;
}

std::int32_t PreciseSearchSpan(const PreciseWindows& placed) {
    const std::int32_t half = placed.width / 2;
    return std::max(std::min({std::max(half, kShortestSearch), static_cast<std::int32_t>(placed.width / placed.search),
                              kLongestSearch}),
                    half);
}

} // namespace kwc::components
