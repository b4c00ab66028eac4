// The FFT Filter's engine against the same kernel applied sample by sample in
// double precision: the block transforms may round, but no more than 100 dB
// below the output, on every channel and at any block size.
#include "components/filters/FFTFilterDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using kwc::components::FFTFilterDSP;

// The kernel the blocks are multiplied by, lag by lag (lags past N/2 are
// negative ones).
std::vector<double> KernelOf(const FFTFilterDSP& dsp) {
    const auto& response = dsp.GetResponse();
    const int n = dsp.GetTransformLength();
    std::vector<double> kernel(static_cast<std::size_t>(n), 0.0);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < n; ++k)
            kernel[static_cast<std::size_t>(t)] +=
                response[static_cast<std::size_t>(k)] * std::cos(2.0 * std::numbers::pi * k * t / n);
    return kernel;
}

TEST(FFTFilterDSPAccuracy, BlocksMatchTheKernelAppliedDirectlyWithin100dB) {
    constexpr int kFilterSize = 64;
    constexpr int kChannels = 3;
    constexpr int kFrames = 6000;
    FFTFilterDSP dsp;
    dsp.Allocate(kFilterSize, kChannels);
    dsp.Design(1.0, 0, [](double x) { return x < 0.3 ? 1.0 : (x < 0.6 ? 0.25 : 0.01); });
    const std::vector<double> kernel = KernelOf(dsp);
    const int n = dsp.GetTransformLength();
    const int reach = kFilterSize / 2 - 1;
    const int latency = dsp.GetLatency();

    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kFrames));
    for (auto& channel : in)
        for (float& x : channel) x = noise(random);

    for (int pos = 0, block = 37; pos < kFrames; pos += block, block = block % 500 + 91) {
        const int frames = std::min(block, kFrames - pos);
        const float* ins[kChannels];
        float* outs[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            ins[c] = in[c].data() + pos;
            outs[c] = out[c].data() + pos;
        }
        dsp.Process(ins, outs, kChannels, frames);
    }

    for (int c = 0; c < kChannels; ++c) {
        double signal = 0.0, error = 0.0;
        for (int i = latency + reach; i < kFrames; ++i) {
            double expected = 0.0;
            for (int t = -reach; t <= reach; ++t)
                expected += kernel[static_cast<std::size_t>((t + n) % n)] *
                            in[c][static_cast<std::size_t>(i - latency - t)];
            signal += expected * expected;
            const double d = out[c][static_cast<std::size_t>(i)] - expected;
            error += d * d;
        }
        ASSERT_GT(signal, 0.0);
        EXPECT_LT(10.0 * std::log10(error / signal), -100.0) << "channel " << c;
    }
}

} // namespace
