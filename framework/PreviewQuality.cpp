#include "framework/PreviewQuality.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace kwc {

namespace {

// Written by the console thread, read by the stretch engine's job.
std::atomic<int>& Quality() {
    static std::atomic<int> quality{kDefaultStretchPreviewQuality};
    return quality;
}

} // namespace

int GetStretchPreviewQuality() { return Quality().load(std::memory_order_relaxed); }

void SetStretchPreviewQuality(float quality) {
    const double q = std::trunc(static_cast<double>(quality));
    // Converting a non-finite or out-of-range value to int is undefined.
    if (!(q >= std::numeric_limits<int>::min() && q <= std::numeric_limits<int>::max())) return;
    Quality().store(static_cast<int>(q), std::memory_order_relaxed);
}

} // namespace kwc
