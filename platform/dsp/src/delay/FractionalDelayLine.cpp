#include "dsp/delay/FractionalDelayLine.h"

#include <algorithm>
#include <cmath>

namespace dsp {

void FractionalDelayLine::SetCapacity(int maxDelay) {
    maxDelay_ = std::max(maxDelay, 0);
    // A power of two, so that wrapping is a mask; +3 for the interpolation's
    // neighbours.
    int size = 4;
    while (size < maxDelay_ + 3) size *= 2;
    ring_.assign(static_cast<std::size_t>(size), 0.0f);
    mask_ = size - 1;
    write_ = 0;
}

void FractionalDelayLine::Clear() {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    write_ = 0;
}

void FractionalDelayLine::Write(float sample) {
    if (ring_.empty()) return;
    ring_[static_cast<std::size_t>(write_)] = sample;
    write_ = (write_ + 1) & mask_;
}

float FractionalDelayLine::At(int back) const {
    return ring_[static_cast<std::size_t>((write_ - 1 - back) & mask_)];
}

float FractionalDelayLine::Read(double delay) const {
    if (ring_.empty()) return 0.0f;
    const double d = std::clamp(std::isnan(delay) ? 0.0 : delay, 0.0, double(maxDelay_));
    const int whole = static_cast<int>(d);
    const float t = static_cast<float>(d - whole);
    // Samples at delays whole - 1 (newer) to whole + 2 (older); below one
    // sample of delay the newer one is not written yet and is extrapolated.
    const float x0 = At(whole);
    const float x1 = At(whole + 1);
    const float newer = whole > 0 ? At(whole - 1) : 2.0f * x0 - x1;
    const float older = At(whole + 2);
    // Catmull-Rom between x0 (t = 0) and x1 (t = 1).
    const float a = -0.5f * newer + 1.5f * x0 - 1.5f * x1 + 0.5f * older;
    const float b = newer - 2.5f * x0 + 2.0f * x1 - 0.5f * older;
    const float c = -0.5f * newer + 0.5f * x1;
    return ((a * t + b) * t + c) * t + x0;
}

} // namespace dsp
