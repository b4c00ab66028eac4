#pragma once
// Reproducible test noise for the benchmarks: uniform in [-amplitude, amplitude)
// from a linear congruential generator, the same for the same seed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kwcbench {

inline std::vector<float> UniformNoise(std::size_t frames, std::uint32_t seed, float amplitude) {
    std::vector<float> v(frames);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

} // namespace kwcbench
