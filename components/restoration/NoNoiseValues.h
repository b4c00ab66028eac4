#pragma once
// Conversions of the noise-print holder between its doubles and floats and
// the integers of its record and profile, defined for every input: a plain
// cast of a NaN, an infinity or a value beyond the integer's range is
// undefined behaviour.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace kwc::components::nonoise {

// The integer part of x, cut to the integer's width (its low bits, as a stored
// 16-bit or 32-bit field keeps them); nothing for NaN and infinities.
template <class Int>
std::optional<Int> TruncatedLowBits(double x) {
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 4);
    if (!std::isfinite(x)) return std::nullopt;
    constexpr double kModulus = 4294967296.0; // 2^32, a multiple of every width here
    // fmod is exact, so the result is the integer part's residue, |r| < 2^32.
    const auto residue = static_cast<std::int64_t>(std::fmod(std::trunc(x), kModulus));
    return static_cast<Int>(static_cast<std::uint32_t>(residue)); // modular, as the width keeps it
}

// x truncated toward zero into a 32-bit integer, held at the range's ends;
// 0 for NaN.
inline std::int32_t SaturatedInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// x as a float, held at the float range's ends; NaN stays NaN.
inline float SaturatedFloat(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (x > kMax) return std::numeric_limits<float>::max();
    if (x < -kMax) return std::numeric_limits<float>::lowest();
    return static_cast<float>(x);
}

} // namespace kwc::components::nonoise
