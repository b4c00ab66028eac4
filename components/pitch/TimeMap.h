#pragma once
// The position maps of the resampling engines: entry i of a map is the
// position on one side after i whole steps on the other (entry 0 is 0), the
// entries never falling.
#include <optional>
#include <vector>

namespace kwc::components {

// The value at `position` (steps of `step`), linear between entries and
// along the last step beyond the last one; none before 0, past the entries or
// for NaN.
std::optional<double> MapForward(const std::vector<double>& map, double step, double position);

// The position at which the map reaches `value`, linear between entries; none
// outside the entries (or with fewer than two).
std::optional<double> MapBackward(const std::vector<double>& map, double step, double value);

} // namespace kwc::components
