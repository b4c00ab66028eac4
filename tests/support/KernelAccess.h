#pragma once
// Opens the kernels of a component built on MultithreadedComponentBase to
// the tests, and makes one the way the host prepares it.
#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <cstddef>
#include <vector>

#include "support/ComponentHarness.h"

namespace kwctest {

template <class Component>
class WithKernels : public Component {
public:
    using Component::GetChannelCount;
    using Component::GetKernels;

    // Kernel parameter `number` of every kernel, in channel order.
    std::vector<float> OnEveryKernel(int number) const {
        std::vector<float> values;
        for (std::size_t c = 0; c < GetChannelCount(); ++c) values.push_back(GetKernels()[c].GetParameter(number));
        return values;
    }
};

// `channels` in and out, at `rate`, resumed.
template <class Component>
boost::intrusive_ptr<WithKernels<Component>> PreparedWithKernels(int channels, float rate) {
    boost::intrusive_ptr<WithKernels<Component>> c(new WithKernels<Component>);
    EXPECT_TRUE(Configure(*c, channels)) << channels << " channels refused";
    c->SetSampleRate(rate);
    c->Resume();
    return c;
}

// What OnEveryKernel answers when all `n` kernels hold `value`.
inline std::vector<float> Repeated(std::size_t n, float value) { return std::vector<float>(n, value); }

} // namespace kwctest
