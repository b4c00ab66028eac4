/*
 * Converts positions through a table sampled at even steps. MapForward finds its entry by dividing
 * by the step, MapBackward by searching the values, and both interpolate linearly.
 */
#include "components/pitch/TimeMap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kwc::components {

std::optional<double> MapForward(const std::vector<double>& map, double step, double position) {
    // Written as a negation so that NaN fails it too.
    if (!(position >= 0.0)) return std::nullopt;
    const double slot = std::floor(position / step);
    if (slot >= static_cast<double>(map.size())) return std::nullopt;
    const auto i = static_cast<std::size_t>(slot);
    const double v = map[i];
    const double r = position - step * static_cast<double>(i);
    if (r <= 0.0) return v;
    if (i + 1 < map.size()) return v + r / step * (map[i + 1] - v);
    // Past the last entry the previous slope continues: for entries 0, 10, 30 and step 5, position
    // 12 gives 30 + 2 / 5 x 20 = 38.
    if (i > 0) return v + r / step * (v - map[i - 1]);
    return v;
}

std::optional<double> MapBackward(const std::vector<double>& map, double step, double value) {
    if (map.size() < 2 || !(value >= map.front()) || !(value <= map.back())) return std::nullopt;
    // The last entry at or before the value, searched from the first step on
    // (the first step's share of the map included).
    auto next = std::upper_bound(map.begin(), map.end(), value);
    // A value equal to the last entry would leave no next entry, so the first entry equal to it is
    // used.
    if (next == map.end()) next = std::lower_bound(map.begin(), map.end(), value);
    if (next == map.begin()) ++next;
    const auto i = static_cast<std::size_t>(next - map.begin()) - 1;
    const double span = map[i + 1] - map[i];
    const double within = span > 0.0 ? (value - map[i]) / span : 0.0;
    return (static_cast<double>(i) + within) * step;
}

} // namespace kwc::components
