#pragma once
// A non-finite input sample (NaN, +Inf, -Inf) counts as silence: replaced by
// 0 where a kernel first reads it, it never reaches a filter's state, a delay
// line or a level detector, and so never spreads beyond its own frame.
//
// The test looks at the exponent bits only, without a branch, so that loops
// over whole blocks still vectorize.
#include <bit>
#include <cstdint>

namespace dsp {

inline float FiniteOrSilence(float sample) {
    constexpr std::uint32_t kExponent = 0x7f800000u;
    return (std::bit_cast<std::uint32_t>(sample) & kExponent) == kExponent ? 0.0f : sample;
}

// out[i] = FiniteOrSilence(in[i]); `out` may be `in`.
inline void CopyFinite(const float* in, float* out, long frames) {
    for (long i = 0; i < frames; ++i) out[i] = FiniteOrSilence(in[i]);
}

} // namespace dsp
