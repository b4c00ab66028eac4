/*
 * Takes 64-byte-aligned memory from the C heap, which is why Free is plain std::free.
 */
#include "vec/Allocation.h"

#include <cstdlib>
#include <limits>

namespace vec {

namespace {

void* AllocateBytes(std::size_t count, std::size_t elementSize) {
    // The bound leaves room for the rounding below, so the byte count cannot wrap round.
    if (count == 0 || count > std::numeric_limits<std::size_t>::max() / elementSize - kAlignment) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t bytes = (count * elementSize + kAlignment - 1) / kAlignment * kAlignment;
    // 10 floats are 40 bytes, rounded up to 64.
    return std::aligned_alloc(kAlignment, bytes);
}

} // namespace

float* AllocateFloat(std::size_t count) { return static_cast<float*>(AllocateBytes(count, sizeof(float))); }
double* AllocateDouble(std::size_t count) { return static_cast<double*>(AllocateBytes(count, sizeof(double))); }
void Free(void* data) { std::free(data); }

} // namespace vec
