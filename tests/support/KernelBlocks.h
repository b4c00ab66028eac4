#pragma once
// Drives a single-channel kernel directly: Process(const float*, float*,
// int) over a whole signal, and the checks of its parameter bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace kwctest {

// Runs the kernel over `in` in blocks of `block` frames, as a component would.
template <class Kernel>
std::vector<float> StreamThrough(Kernel& kernel, const std::vector<float>& in, int block) {
    std::vector<float> out(in.size());
    const auto step = static_cast<std::size_t>(std::max(block, 1));
    for (std::size_t i = 0; i < in.size(); i += step) {
        const int n = static_cast<int>(std::min(step, in.size() - i));
        kernel.Process(in.data() + i, out.data() + i, n);
    }
    return out;
}

// Parameter `number` reports the range lo..hi and the value `initial`
// before any set; NaN is ignored and values beyond the range are held to it.
template <class Kernel>
void ExpectKeptToBounds(Kernel& kernel, int number, float lo, float hi, float initial) {
    SCOPED_TRACE(testing::Message() << "parameter " << number);
    float low = -1.0f, high = -1.0f;
    kernel.GetBounds(number, low, high);
    EXPECT_EQ(low, lo);
    EXPECT_EQ(high, hi);
    EXPECT_EQ(kernel.GetParameter(number), initial);
    kernel.SetParameter(number, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(kernel.GetParameter(number), initial);
    kernel.SetParameter(number, hi + 1000.0f);
    EXPECT_EQ(kernel.GetParameter(number), hi);
    kernel.SetParameter(number, lo - 1000.0f);
    EXPECT_EQ(kernel.GetParameter(number), lo);
}

} // namespace kwctest
