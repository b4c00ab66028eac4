// The block convolver gives the direct convolution of its response, however
// the stream is cut into calls, for one channel, a pair and an odd count.
#include "dsp/filters/BlockConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/Signals.h"

namespace {

// Checks a streaming convolver against a time-domain sum worked out from the definition. Noise
// goes through the convolver in place, in calls of unequal length, for each pairing of response
// length and channel count. Each channel's result is then compared with Direct on the untouched
// input, and an impulse after Reset shows that the stream's history is gone.
std::vector<float> Direct(const std::vector<float>& h, const std::vector<float>& x) {
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double s = 0.0;
        // Stopping at k <= n treats input before the start as zero and keeps the unsigned n - k
        // from wrapping.
        for (std::size_t k = 0; k < h.size() && k <= n; ++k) s += double(h[k]) * x[n - k];
        y[n] = static_cast<float>(s);
    }
    return y;
}

TEST(BlockConvolver, MatchesTheDirectConvolutionWhateverTheCuts) {
    for (int taps : {1, 7, 321, 4097}) {
        const std::vector<float> h = kwctest::WhiteNoise(static_cast<std::size_t>(taps), 0.5f, 11);
        for (int channels : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(taps) + " taps, " + std::to_string(channels) + " channels");
            std::vector<std::vector<float>> x;
            for (int c = 0; c < channels; ++c) x.push_back(kwctest::WhiteNoise(20000, 0.5f, 20 + c));
            dsp::BlockConvolver convolver;
            ASSERT_TRUE(convolver.Setup(h, 8192, channels));
            std::vector<std::vector<float>> y = x;
            // The five cuts add up to 13296, so 20000 samples take seven calls; the last asks for
            // 8192 and is clipped to the 6703 left.
            const int cuts[] = {1, 8192, 100, 5000, 3};
            std::size_t at = 0;
            for (int i = 0; at < y[0].size(); ++i) {
                const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(cuts[i % 5]), y[0].size() - at));
                std::vector<float*> p;
                for (auto& ch : y) p.push_back(ch.data() + at);
                convolver.Process(p.data(), channels, n);
                at += static_cast<std::size_t>(n);
            }
            for (int c = 0; c < channels; ++c) {
                const std::vector<float> expected = Direct(h, x[static_cast<std::size_t>(c)]);
                double worst = 0.0;
                for (std::size_t i = 0; i < expected.size(); ++i)
                    worst = std::max(worst, double(std::fabs(expected[i] - y[static_cast<std::size_t>(c)][i])));
                EXPECT_LT(worst, 1e-4) << "channel " << c;
            }
            // Without the Reset the tail of the noise would be added to the impulse's first
            // output, which should be h[0] alone.
            convolver.Reset();
            std::vector<float> impulse(10, 0.0f);
            impulse[0] = 1.0f;
            float* one[] = {impulse.data(), impulse.data(), impulse.data()};
            convolver.Process(one, 1, 10);
            EXPECT_NEAR(impulse[0], h[0], 1e-6);
        }
    }
}

} // namespace
