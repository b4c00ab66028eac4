#pragma once
// The `--pitch-curve CENTS` option of `kwc-host process`: Manual Pitch
// Correction gets what the host's editor would give it, a pitch profile over
// the input (a point every 10 ms) and a drawn correction curve that stands at
// CENTS all along.
#include <cstdint>
#include <string>

#include "framework/Types.h"

namespace kwchost {

// The most the drawn curve reaches either way.
inline constexpr double kMostCurveCents = 500.0;

// Hands the profile over `frames` at `rate` and the flat curve to the
// component. False, with a message, when the component takes no drawn curve,
// CENTS lies beyond ±500, or the input's length is not known.
bool AdoptPitchCurve(kwc::AudioFilter& component, double cents, std::int64_t frames, int rate, std::string& error);

} // namespace kwchost
