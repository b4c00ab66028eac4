#pragma once
// A sample that is not a number or infinite becomes silence, so one bad value
// can never spread through a delay line or a feedback path. Written as x - x
// (0 for every finite x, NaN otherwise) so loops over blocks stay vectorized.
namespace dsp {

inline float FiniteOrSilence(float x) { return x - x == 0.0f ? x : 0.0f; }

} // namespace dsp
