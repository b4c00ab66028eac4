// The lag estimator on noise that is delayed (by whole and fractional samples)
// and inverted: lag, polarity and confidence as they were made, with and
// without the phase-transform weighting; nothing from silence or from
// unrelated channels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/channels/ChannelLagEstimator.h"
#include "dsp/delay/FractionalDelayLine.h"
#include "support/Signals.h"

namespace {

// Noise, and the same noise `lag` samples later (fractional lags through the
// interpolating delay line), times `gain`.
void Feed(dsp::ChannelLagEstimator& e, double lag, float gain, int frames, std::uint32_t seed = 3) {
    const auto noise = kwctest::WhiteNoise(frames, 0.5f, seed);
    dsp::FractionalDelayLine line;
    line.SetCapacity(200);
    for (int i = 0; i < frames; ++i) {
        line.Write(noise[i]);
        // The first channel is held back by 100 so that negative lags exist too.
        e.Push(line.Read(100.0), gain * line.Read(100.0 + lag));
    }
}

TEST(ChannelLagEstimator, FindsLagAndPolarity) {
    struct Case {
        double lag;
        float gain;
        int window;
        bool whitened;
    };
    const Case cases[] = {
        {5, -1, 256, true},   {5, -1, 256, false}, {-12, 1, 256, true},  {0, 0.25f, 512, true},
        {2.5, 1, 1024, true}, {-40.25, -0.5f, 4096, false}, {60, 1, 8192, true}, {3, 1, 64, true},
    };
    for (const Case& c : cases) {
        dsp::ChannelLagEstimator e;
        Feed(e, c.lag, c.gain, 20000);
        const auto r = e.Measure(c.window, 64, c.whitened);
        ASSERT_TRUE(r.valid) << c.lag;
        const bool whole = c.lag == std::round(c.lag);
        EXPECT_NEAR(r.lag, c.lag, whole ? 0.05 : 0.35) << "lag " << c.lag << ", window " << c.window;
        EXPECT_EQ(r.correlation < 0, c.gain < 0) << c.lag;
        EXPECT_GT(std::fabs(r.correlation), whole ? 0.95 : 0.6) << c.lag;
        EXPECT_GT(r.coherence, 0.6) << c.lag;
        EXPECT_FALSE(r.atRangeEdge) << c.lag;
    }
}

TEST(ChannelLagEstimator, ALagBeyondTheRangeIsWeakOrOnItsEdge) {
    // Pink noise correlates with itself far from its lag; a lag of 96 searched
    // up to 48 either way must not look like a confident estimate.
    const auto noise = kwctest::PinkNoise(40000, 0.2f, 4);
    for (int window : {256, 512}) {
        dsp::ChannelLagEstimator e;
        int confident = 0, measured = 0;
        for (std::size_t i = 96; i < noise.size(); ++i) {
            e.Push(noise[i], noise[i - 96]);
            if (i % 64 != 0 || i < 2 * 8192) continue;
            const auto r = e.Measure(window, 48, true);
            ++measured;
            if (r.valid && !r.atRangeEdge && r.coherence > 0.45) ++confident;
        }
        EXPECT_EQ(confident, 0) << "of " << measured << ", window " << window;
    }
}

TEST(ChannelLagEstimator, NothingFromSilenceShortHistoryOrUnrelatedChannels) {
    dsp::ChannelLagEstimator silent;
    for (int i = 0; i < 10000; ++i) silent.Push(0.0f, 0.0f);
    EXPECT_FALSE(silent.Measure(256, 32, true).valid);

    dsp::ChannelLagEstimator young;
    Feed(young, 3, 1, 200);
    EXPECT_FALSE(young.Measure(256, 32, true).valid);
    EXPECT_TRUE(young.Measure(128, 32, true).valid);

    dsp::ChannelLagEstimator unrelated;
    const auto a = kwctest::WhiteNoise(20000, 0.5f, 1), b = kwctest::WhiteNoise(20000, 0.5f, 2);
    for (int i = 0; i < 20000; ++i) unrelated.Push(a[i], b[i]);
    const auto r = unrelated.Measure(4096, 32, true);
    ASSERT_TRUE(r.valid);
    EXPECT_LT(std::fabs(r.correlation), 0.1);
}

TEST(ChannelLagEstimator, WindowsAreRoundedToSupportedPowersOfTwo) {
    EXPECT_EQ(dsp::ChannelLagEstimator::WindowFor(256), 256);
    EXPECT_EQ(dsp::ChannelLagEstimator::WindowFor(300), 256);
    EXPECT_EQ(dsp::ChannelLagEstimator::WindowFor(400), 512);
    EXPECT_EQ(dsp::ChannelLagEstimator::WindowFor(-5), 64);
    EXPECT_EQ(dsp::ChannelLagEstimator::WindowFor(1e9), 8192);
    EXPECT_EQ(dsp::ChannelLagEstimator::WindowFor(std::nan("")), 64);
}

} // namespace
