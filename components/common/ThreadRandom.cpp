#include "components/common/ThreadRandom.h"

#include <cstdint>

namespace kwc::components {
namespace {

// A thread that never seeds starts as srand(1) would leave it.
thread_local std::uint32_t gState = 1;

} // namespace

void SeedThreadRandom(unsigned seed) { gState = seed; }

int ThreadRandom() {
    gState = gState * 1103515245u + 12345u;
    return static_cast<int>((gState / 65536u) % 32768u);
}

} // namespace kwc::components
