#pragma once
// The saved form of a keyframed curve relative to a selection, shared by every
// component that keeps one: a float list position₀, value₀, position₁, value₁, …
// under the key "LogicalKeyframes".
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/Keyframe.h"

namespace kwc {

// Accepts a keyframe value (in the caller's own unit); an empty function accepts every finite value.
using LogicalValueCheck = std::function<bool(float value)>;

std::vector<float> FlattenLogicalKeyframes(const std::vector<LogicalKeyframe>& keyframes);

// The pairs of a saved list in list order (a last unpaired value is ignored),
// cleaned by CleanLogicalKeyframes.
std::vector<LogicalKeyframe> ReadLogicalKeyframes(const std::vector<float>& list, const LogicalValueCheck& usable = {});

// Brings keyframes from outside into the shape the library builds itself, so
// that a curve built from them is the curve the keyframes describe and never a
// time beyond the 64-bit range:
// - a keyframe whose position or value is not finite, or whose value `usable`
//   refuses, is dropped;
// - positions lie within 0..1: of the keyframes before the selection only the
//   nearest one stays, moved to 0, and none when a keyframe lies at 0 already;
//   the same after the selection's end at 1;
// - the order is kept, ascending or not: where two keyframes land on one
//   sample, it decides which one moves on.
void CleanLogicalKeyframes(std::vector<LogicalKeyframe>& keyframes, const LogicalValueCheck& usable = {});

// A host position or length in samples as a 64-bit sample, truncated. NaN
// counts as 0, and the ends of the range hold with room for the one-sample
// move of a collision, so no conversion is undefined.
std::int64_t LogicalSample(double samples);

// The keyframes in absolute samples of a selection at `start` of `duration`
// samples, each value passed through `toCurveValue` (when given). Two
// keyframes on one sample: the later one moves a sample on, and is dropped
// when that one is taken too.
KeyframeSet AbsoluteKeyframes(const std::vector<LogicalKeyframe>& keyframes, double start, double duration,
                              const std::function<float(float)>& toCurveValue = {});

} // namespace kwc
