#include "dsp/restoration/SingleChannelAdaptiveNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/KernelBlocks.h"
#include "support/Signals.h"

namespace {

using Kernel = dsp::SingleChannelAdaptiveNoise;

TEST(SingleChannelAdaptiveNoise, ParametersKeepToTheirBounds) {
    Kernel kernel;
    kwctest::ExpectKeptToBounds(kernel, Kernel::kReduceBy, 0.0f, 40.0f, 20.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kFineTune, -10.0f, 10.0f, 2.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kSignalThreshold, -16.0f, 16.0f, 2.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kNoisiness, 0.0f, 100.0f, 30.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kPreservation, 0.0f, 500.0f, 100.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kDecayRate, 0.0f, 730.0f, 120.0f);
    kwctest::ExpectKeptToBounds(kernel, Kernel::kHighQuality, 0.0f, 1.0f, 0.0f);
    // Numbers the kernel does not use.
    for (int parameter : {-1, 3, 5, 8, 9, 12, 14, 1000}) {
        kernel.SetParameter(parameter, 1.0f);
        EXPECT_EQ(kernel.GetParameter(parameter), 0.0f) << parameter;
    }
}

TEST(SingleChannelAdaptiveNoise, AnFFTSizeOtherThanTheTwoGoesToTheNearerOne) {
    Kernel kernel;
    struct Case {
        float asked;
        float kept;
    };
    for (const Case& c : {Case{512.0f, 512.0f}, Case{2048.0f, 2048.0f}, Case{0.0f, 512.0f}, Case{1.0f, 512.0f},
                          Case{-3.0f, 512.0f}, Case{1000.0f, 512.0f}, Case{1024.0f, 512.0f},
                          Case{1500.0f, 2048.0f}, Case{4096.0f, 2048.0f}, Case{1e30f, 2048.0f}}) {
        kernel.SetParameter(Kernel::kFFTSize, c.asked);
        EXPECT_EQ(kernel.GetParameter(Kernel::kFFTSize), c.kept) << c.asked;
        EXPECT_EQ(kernel.GetLatency(), static_cast<int>(c.kept)) << c.asked;
    }
    kernel.SetParameter(Kernel::kFFTSize, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(kernel.GetParameter(Kernel::kFFTSize), 2048.0f);
}

TEST(SingleChannelAdaptiveNoise, IsProcessingReportsTheStreamAndCannotBeSet) {
    Kernel kernel;
    EXPECT_EQ(kernel.GetParameter(Kernel::kIsProcessing), 0.0f);
    kernel.Resume();
    EXPECT_EQ(kernel.GetParameter(Kernel::kIsProcessing), 1.0f);
    kernel.SetParameter(Kernel::kIsProcessing, 0.0f);
    EXPECT_EQ(kernel.GetParameter(Kernel::kIsProcessing), 1.0f);
    kernel.Suspend();
    EXPECT_EQ(kernel.GetParameter(Kernel::kIsProcessing), 0.0f);
}

TEST(SingleChannelAdaptiveNoise, ReportedLatencyIsTheDelayOfAnImpulse) {
    for (float size : {512.0f, 2048.0f}) {
        for (float quality : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << size << " points, quality " << quality);
            Kernel kernel;
            kernel.SetSampleRate(48000);
            kernel.SetParameter(Kernel::kFFTSize, size);
            kernel.SetParameter(Kernel::kHighQuality, quality);
            kernel.Resume();
            const std::vector<float> out = kwctest::StreamThrough(kernel, kwctest::Impulse(12000, 3000, 0.1f), 441);
            EXPECT_EQ(kwctest::PeakIndex(out), 3000u + static_cast<std::size_t>(kernel.GetLatency()));
            EXPECT_NEAR(out[3000 + static_cast<std::size_t>(kernel.GetLatency())], 0.1f, 0.01f);
        }
    }
}

TEST(SingleChannelAdaptiveNoise, ASizeChangeWhileStreamingRestartsCleanly) {
    Kernel kernel;
    kernel.SetSampleRate(48000);
    kernel.Resume();
    const std::vector<float> noise = kwctest::WhiteNoise(24000, 0.1f, 5);
    kwctest::StreamThrough(kernel, noise, 1000);
    kernel.SetParameter(Kernel::kFFTSize, 2048.0f);
    const std::vector<float> out = kwctest::StreamThrough(kernel, kwctest::Impulse(12000, 3000, 0.1f), 1000);
    // The new size starts from silence: nothing of the earlier noise comes out.
    EXPECT_EQ(kwctest::Peak(out.data(), 3000), 0.0);
    EXPECT_EQ(kwctest::PeakIndex(out), 3000u + 2048u);
}

} // namespace
