#pragma once
// Flushes denormals to zero (FTZ and DAZ) for the lifetime of the guard, so a
// decaying filter or feedback path never falls into slow subnormal arithmetic.
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kwc {

class DenormalGuard {
public:
#if defined(__SSE__) || defined(__x86_64__)
    // Writing the control register stalls the pipeline; a guard inside another
    // one (around a channel that a component's Process fans out, or in a host
    // that runs with the modes set) finds them set and leaves the register alone.
    DenormalGuard() : saved_(_mm_getcsr()) {
        if ((saved_ & kModes) != kModes) _mm_setcsr(saved_ | kModes);
    }
    ~DenormalGuard() {
        if ((saved_ & kModes) != kModes) _mm_setcsr(saved_);
    }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    static constexpr unsigned kModes = kFlushToZero | kDenormalsAreZero;
    unsigned saved_;
#else
    DenormalGuard() = default;
#endif
public:
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

} // namespace kwc
