/*
 * Runs a frame processor with a known answer over noise, cut into blocks of various sizes, and
 * checks the delay, the frame count, the handling of non-finite samples and the clearing of state.
 * The processor's squared sine window makes overlapping frames add up to the input at half-frame
 * hops, so a wrong overlap or delay shows as a sample error. Input and output positions are
 * carried from one block to the next by the frames object, so each run needs a fresh or cleared
 * one.
 */
#include "dsp/fft/OverlapSave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/Signals.h"

namespace {

// Windows each frame with a sine window twice (analysis and synthesis), which
// at a hop of N / 2 sums to exactly 1: the output is the input, delayed.
class SineWindowFrames : public dsp::OverlapSave {
public:
    SineWindowFrames(int n, int hop) { SetFrame(n, hop); }
    int framesRun = 0;

private:
    void ProcessFrame(double* frame) override {
        const int n = GetFrameSize();
        for (int i = 0; i < n; ++i) {
            const double w = std::sin(M_PI * (i + 0.5) / n);
            frame[i] *= w * w;
        }
        ++framesRun;
    }
};

std::vector<float> RunFrames(dsp::OverlapSave& frames, const std::vector<float>& in, int block) {
    std::vector<float> out(in.size());
    for (std::size_t start = 0; start < in.size(); start += static_cast<std::size_t>(block)) {
        // The last block may be short: 5000 samples in blocks of 64 end with one of 8.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - start));
        frames.Process(in.data() + start, out.data() + start, n);
    }
    return out;
}

TEST(OverlapSave, OutputIsTheInputDelayedByTheFrameSizeForAnyBlockSize) {
    const auto in = kwctest::WhiteNoise(5000, 0.5f, 7);
    for (int block : {1, 7, 64, 1000, 5000}) {
        SineWindowFrames frames(256, 128);
        ASSERT_EQ(frames.GetLatency(), 256);
        const auto out = RunFrames(frames, in, block);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << block;
        for (std::size_t i = 256; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i - 256], 1e-6) << "block " << block << " sample " << i;
        // One frame runs for each full hop of input, whatever the block size: 5000 / 128 gives 39.
        EXPECT_EQ(frames.framesRun, static_cast<int>(in.size() / 128)) << block;
    }
}

TEST(OverlapSave, NonFiniteSamplesEnterAsSilenceAndStayInTheirFrames) {
    SineWindowFrames frames(64, 32);
    auto in = kwctest::WhiteNoise(1000, 0.5f, 3);
    in[300] = std::numeric_limits<float>::quiet_NaN();
    in[301] = std::numeric_limits<float>::infinity();
    auto out = RunFrames(frames, in, 17);
    ASSERT_TRUE(kwctest::AllFinite(out));
    EXPECT_EQ(out[300 + 64], 0.0f);
    // No 64-sample frame holding samples 300 or 301 reaches sample 400, so it must come through
    // untouched.
    EXPECT_NEAR(out[400 + 64], in[400], 1e-6);
}

TEST(OverlapSave, ClearedFramesStartAgainFromSilence) {
    SineWindowFrames frames(64, 16);
    const auto in = kwctest::WhiteNoise(500, 0.5f, 5);
    (void)RunFrames(frames, in, 50);
    frames.ClearFrames();
    std::vector<float> out(64);
    frames.Process(in.data(), out.data(), 64);
    // These 64 outputs lie within the latency, so anything but zero would be left over from the
    // first run.
    for (float x : out) ASSERT_EQ(x, 0.0f);
}

} // namespace
