// The look-ahead limiter measured on its output: the ceiling is never
// crossed, the delay is what it reports, quiet material passes untouched and
// the gain recovers after a peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/dynamics/HardLimit.h"
#include "support/Signals.h"

namespace {

using dsp::HardLimit;
using kwctest::Peak;
using kwctest::ToDecibels;

using Planar = std::vector<std::vector<float>>;

// Feeds the limiter frame by frame, gathering one sample per channel and spreading the result
// again. Needs at least one channel, equal lengths and the channel count the limiter was set to.
// The limiter keeps its state, so a second call continues the first signal.
Planar Limit(HardLimit& limiter, const Planar& in) {
    const std::size_t channels = in.size();
    Planar out(channels, std::vector<float>(in[0].size()));
    float frameIn[HardLimit::kMaxChannels];
    float frameOut[HardLimit::kMaxChannels];
    for (std::size_t f = 0; f < in[0].size(); ++f) {
        for (std::size_t c = 0; c < channels; ++c) frameIn[c] = in[c][f];
        limiter.ProcessOneSample(frameIn, frameOut);
        for (std::size_t c = 0; c < channels; ++c) out[c][f] = frameOut[c];
    }
    return out;
}

// Sets the format and then resumes. Callers set parameters afterwards, on a limiter that is
// already running, so those have to take effect without another Resume.
HardLimit& Configure(HardLimit& limiter, int channels, int rate) {
    limiter.SetChannels(channels);
    limiter.SetSampleRate(rate);
    limiter.Resume();
    return limiter;
}

// The field order matters: the suite below fills this struct by position.
struct Setting {
    float ceilingDb;
    float boostDb;
    float lookAheadMs;
    float releaseMs;
    float link;
};

class HardLimitCeiling : public testing::TestWithParam<Setting> {};

TEST_P(HardLimitCeiling, FullScaleNoiseBoostedBy20dBStaysAtOrBelowTheCeiling) {
    const Setting s = GetParam();
    HardLimit limiter;
    Configure(limiter, 2, 48000);
    // The peak is later taken over the whole output, so the ceiling must hold from the first frame
    // after these changes and not after a settling time.
    limiter.SetParameter(HardLimit::kCeiling, s.ceilingDb);
    limiter.SetParameter(HardLimit::kInputBoost, s.boostDb);
    limiter.SetParameter(HardLimit::kLookAhead, s.lookAheadMs);
    limiter.SetParameter(HardLimit::kRelease, s.releaseMs);
    limiter.SetParameter(HardLimit::kLinkChannels, s.link);

    // One second, long enough for the longest release of 400 ms to play out twice.
    const std::size_t frames = 48000;
    // Boosted by 20 dB before the limiter; the limiter's own boost on top.
    Planar in = {kwctest::WhiteNoise(frames, 10.0f, 3), kwctest::WhiteNoise(frames, 10.0f, 4)};
    const Planar out = Limit(limiter, in);
    for (const auto& channel : out) {
        ASSERT_TRUE(kwctest::AllFinite(channel));
        // The 0.01 dB is about 0.1 % in amplitude, room for rounding and not for a real overshoot.
        EXPECT_LE(ToDecibels(Peak(channel)), s.ceilingDb + 0.01);
        // Limited, not muted: the loud noise keeps a level near the ceiling.
        EXPECT_GT(ToDecibels(kwctest::Rms(channel)), s.ceilingDb - 24.0);
    }
}

// Covers linked and unlinked channels and the extremes: no look-ahead, no release, and 24 dB of
// boost on noise that is already 20 dB over. Even with -10 dB of boost the noise peaks near +10
// dB, so the limiter works in every case.
INSTANTIATE_TEST_SUITE_P(Settings, HardLimitCeiling,
                         testing::Values(Setting{-0.1f, 0.0f, 2.0f, 150.0f, 1.0f},
                                         Setting{-6.0f, 0.0f, 2.0f, 150.0f, 0.0f},
                                         Setting{-0.1f, 24.0f, 5.0f, 0.0f, 1.0f},
                                         Setting{-3.0f, 2.88f, 0.0f, 0.0f, 1.0f},
                                         Setting{-40.0f, -10.0f, 15.0f, 400.0f, 0.0f}));

// The delay is look-ahead times rate, rounded to whole samples: 2 ms at 44100 Hz is 88.2 and
// becomes 88.
struct DelayCase {
    int rate;
    float lookAheadMs;
    int expectedDelay;
};

class HardLimitDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(HardLimitDelay, AnImpulseComesOutAtTheReportedLatency) {
    const DelayCase d = GetParam();
    HardLimit limiter;
    Configure(limiter, 1, d.rate);
    limiter.SetParameter(HardLimit::kLookAhead, d.lookAheadMs);
    // Stops the test here on a wrong latency, because the positions checked below are built on it.
    ASSERT_EQ(limiter.GetLatency(), d.expectedDelay);

    // One impulse below the ceiling passes at full height, one above is
    // brought down to the ceiling; both at the same delay.
    for (float height : {0.5f, 4.0f}) {
        // Restarts the limiter so that the gain and the delayed samples from the first impulse do
        // not affect the second.
        limiter.Resume();
        const Planar out = Limit(limiter, {kwctest::Impulse(4000, 100, height)});
        // The impulse sits at 100, so a delay of 96 puts it at 196. The longest delay, 2880, ends
        // at 2980 and still fits into the 4000 frames.
        EXPECT_EQ(kwctest::PeakIndex(out[0]), std::size_t(100 + d.expectedDelay)) << "height " << height;
        // 0.5 is -6.02 dB and passes as it is. 4.0 is +12 dB and comes down to -0.1 dB, the
        // ceiling in force when none has been set.
        EXPECT_NEAR(ToDecibels(Peak(out[0])), height < 1.0f ? ToDecibels(height) : -0.1, 0.01)
            << "height " << height;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndLookAheads, HardLimitDelay,
                         testing::Values(DelayCase{48000, 2.0f, 96}, DelayCase{44100, 2.0f, 88},
                                         DelayCase{48000, 0.0f, 0}, DelayCase{192000, 15.0f, 2880},
                                         DelayCase{8000, 5.0f, 40}));

TEST(HardLimit, QuietMaterialPassesUnchangedButDelayed) {
    HardLimit limiter;
    Configure(limiter, 2, 48000);
    // The latency is read from the limiter, so this test does not depend on the default
    // look-ahead. The first frames up to the delay are not compared.
    const int delay = limiter.GetLatency();
    const auto tone = kwctest::Sine(440.0, 48000.0, 9600, 0.5f);
    const Planar out = Limit(limiter, {tone, tone});
    for (const auto& channel : out)
        for (std::size_t f = static_cast<std::size_t>(delay); f < channel.size(); ++f)
            ASSERT_NEAR(channel[f], tone[f - static_cast<std::size_t>(delay)], 1e-6f) << f;
}

TEST(HardLimit, LinkedChannelsShareTheGainAndUnlinkedOnesDoNot) {
    for (float link : {1.0f, 0.0f}) {
        HardLimit limiter;
        Configure(limiter, 2, 48000);
        limiter.SetParameter(HardLimit::kLinkChannels, link);
        const std::size_t frames = 4800;
        // The left is at +12 dB and must be cut by about 12 dB; the right is at -12 dB and needs
        // no cut of its own. A drop on the right can therefore come only from the link.
        const Planar out = Limit(limiter, {kwctest::Sine(100.0, 48000.0, frames, 4.0f),
                                         kwctest::Sine(1000.0, 48000.0, frames, 0.25f)});
        // Compare the quiet right channel's level after the attack.
        const double rightDb = ToDecibels(Peak(out[1].data() + 2400, 2400));
        if (link >= 0.5f)
            EXPECT_LT(rightDb, ToDecibels(0.25) - 6.0) << "linked: the loud left pulls the right down";
        else
            EXPECT_NEAR(rightDb, ToDecibels(0.25), 0.01) << "unlinked: the right is untouched";
    }
}

TEST(HardLimit, GainRecoversAfterALoudBurstWithinTheReleaseTime) {
    HardLimit limiter;
    Configure(limiter, 1, 48000);
    // 10 ms is 480 samples at this rate, the time constant used for the wait below.
    limiter.SetParameter(HardLimit::kRelease, 10.0f);
    std::vector<float> in = kwctest::Sine(1000.0, 48000.0, 19200, 0.25f);
    for (std::size_t f = 0; f < 4800; ++f) in[f] *= 16.0f; // a 100 ms burst at +12 dB over full scale
    const Planar out = Limit(limiter, {in});
    // While the burst lasts the quiet level is far below 0.25; eight time
    // constants after it the tone is back at its level.
    const std::size_t back = 4800 + 8 * 480 + static_cast<std::size_t>(limiter.GetLatency());
    // The window starts 8 · 480 = 3840 samples after the burst, shifted by the latency because the
    // output lags the input. After eight time constants only e^-8, about 0.03 %, of the gain
    // reduction remains, well inside 0.05 dB.
    EXPECT_NEAR(ToDecibels(Peak(out[0].data() + back, 4800)), ToDecibels(0.25), 0.05);
}

TEST(HardLimit, NonFiniteInputIsSilencedAndDoesNotPoisonTheGain) {
    HardLimit limiter;
    Configure(limiter, 2, 48000);
    std::vector<float> in = kwctest::Sine(440.0, 48000.0, 4800, 0.5f);
    // Both channels get the bad samples early on. A NaN that reached the gain state would spread
    // to every later frame, so the level is checked again in the second half.
    in[10] = std::numeric_limits<float>::quiet_NaN();
    in[20] = std::numeric_limits<float>::infinity();
    const Planar out = Limit(limiter, {in, in});
    for (const auto& channel : out) {
        EXPECT_TRUE(kwctest::AllFinite(channel));
        EXPECT_NEAR(ToDecibels(Peak(channel.data() + 2400, 2400)), ToDecibels(0.5), 0.01);
    }
}

TEST(HardLimit, ParametersAreClampedToTheirBoundsAndBadIndicesIgnored) {
    HardLimit limiter;
    // One row per parameter, in index order; a new parameter needs its own row here, since the
    // loop runs to kParameterCount.
    const float expectedBounds[][2] = {{-100, 0}, {-48, 24}, {0, 15}, {0, 400}, {0, 1}};
    for (int i = 0; i < HardLimit::kParameterCount; ++i) {
        // Start values that match no expected bound, so a GetBounds that writes nothing is
        // noticed.
        float lo = 1, hi = -1;
        limiter.GetBounds(i, lo, hi);
        EXPECT_EQ(lo, expectedBounds[i][0]) << i;
        EXPECT_EQ(hi, expectedBounds[i][1]) << i;
        limiter.SetParameter(i, 1e9f);
        EXPECT_EQ(limiter.GetParameter(i), hi) << i;
        limiter.SetParameter(i, -1e9f);
        EXPECT_EQ(limiter.GetParameter(i), lo) << i;
        // The value before this call is lo, so reading lo again shows that the NaN changed
        // nothing.
        limiter.SetParameter(i, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(limiter.GetParameter(i), lo) << i << ": NaN is refused";
    }
    // 5 is the first index past the end. The bounds start at 1, so the zeros must have been
    // written by the call.
    for (int bad : {-1, 5, 1000}) {
        limiter.SetParameter(bad, 3.0f);
        EXPECT_EQ(limiter.GetParameter(bad), 0.0f);
        float lo = 1, hi = 1;
        limiter.GetBounds(bad, lo, hi);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 0.0f);
    }
    limiter.SetChannels(100);
    EXPECT_EQ(limiter.GetChannels(), HardLimit::kMaxChannels);
    // A rate that is not positive falls back to 44100 and does not keep the 48000 a caller may
    // expect.
    limiter.SetSampleRate(-5);
    EXPECT_EQ(limiter.GetSampleRate(), 44100);
}

TEST(HardLimit, ChangingTheLookAheadWhileRunningMovesTheDelay) {
    HardLimit limiter;
    Configure(limiter, 1, 48000);
    // Fills the delay with loud noise before the change, so old samples are waiting inside when
    // the look-ahead grows.
    Limit(limiter, {kwctest::WhiteNoise(1000, 2.0f)});
    limiter.SetParameter(HardLimit::kLookAhead, 10.0f);
    EXPECT_EQ(limiter.GetLatency(), 480);
    const Planar out = Limit(limiter, {kwctest::Impulse(2000, 50, 0.5f)});
    // 50 + 480 = 530. The earlier noise was limited to a level well above 0.5, so if it still came
    // out after the change, the peak would be found somewhere else.
    EXPECT_EQ(kwctest::PeakIndex(out[0]), 530u);
    EXPECT_TRUE(kwctest::AllFinite(out[0]));
}

} // namespace

namespace {

// Block processing must give exactly what frame-by-frame processing gives,
// whatever the block sizes, the channel count and the linking, in place or not.
TEST(HardLimit, BlocksOfAnySizeMatchFrameByFrameProcessing) {
    // Mono, stereo and three channels, each linked and unlinked, so paths specialised for a
    // channel count are held to the same result.
    for (int channels : {1, 2, 3}) {
        for (float link : {1.0f, 0.0f}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, link " << link);
            Planar in;
            // Noise at 3.0 is about 9.5 dB over full scale, which keeps the gain moving, and a
            // seed per channel makes the channels need different gains.
            for (int c = 0; c < channels; ++c) in.push_back(kwctest::WhiteNoise(9000, 3.0f, 17u + static_cast<std::uint32_t>(c)));
            HardLimit byFrame, byBlock;
            for (HardLimit* l : {&byFrame, &byBlock}) {
                Configure(*l, channels, 48000);
                l->SetParameter(HardLimit::kLinkChannels, link);
                l->SetParameter(HardLimit::kRelease, 20.0f);
            }
            const Planar expected = Limit(byFrame, in);

            Planar out = in; // processed in place
            std::size_t at = 0;
            // Walks through uneven block sizes, 1, 8, 57, 400, 775, 361 and so on, up to 1013.
            // Block edges thus fall at many positions relative to the look-ahead.
            for (std::size_t step = 1; at < in[0].size(); step = step * 7 % 1013 + 1) {
                // The last block is cut to the frames that remain.
                const std::size_t n = std::min(step, in[0].size() - at);
                std::vector<const float*> ins;
                std::vector<float*> outs;
                // Input and output point to the same place. That works because the samples from at
                // onwards have not been overwritten yet.
                for (int c = 0; c < channels; ++c) {
                    ins.push_back(out[c].data() + at);
                    outs.push_back(out[c].data() + at);
                }
                byBlock.Process(ins.data(), outs.data(), static_cast<int>(n));
                at += n;
            }
            // Compared exactly: a block path that rounds in another order fails here, even if the
            // difference cannot be heard.
            EXPECT_EQ(out, expected);
        }
    }
}

} // namespace
