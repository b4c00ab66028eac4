#pragma once
// Aligned float and double arrays for the vector primitives. The memory is
// aligned to kAlignment bytes, uninitialised, and released with Free.
#include <cstddef>

namespace vec {

inline constexpr std::size_t kAlignment = 64;

// Null for a count of 0 or when the memory cannot be had.
float* AllocateFloat(std::size_t count);
double* AllocateDouble(std::size_t count);
// Releases an array of AllocateFloat or AllocateDouble; null is allowed.
void Free(void* data);

} // namespace vec
