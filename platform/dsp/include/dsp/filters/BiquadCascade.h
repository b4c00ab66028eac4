#pragma once
// A cascade of second-order sections run over a block, sample for sample the
// same as calling BiquadState::Process for each section in turn (the same
// operations in the same order, so not a bit differs), but faster.
#include "dsp/filters/Biquad.h"

namespace dsp {

// Filters `frames` samples of `in` through sections 0 .. count - 1 and writes
// them, times `gain`, to `out` (which may be `in`). The states carry over to
// the next block.
void RunBiquadCascade(const BiquadCoefficients* sections, BiquadState* states, int count, const float* in, float* out,
                      int frames, double gain);

} // namespace dsp
