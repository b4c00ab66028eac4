// The phase-correction kernel as a listener would judge it: a second channel
// that is late by a few samples and inverted comes out aligned with the first,
// whichever channel is moved; manual shifts move a channel by their time; an
// unbalanced pair is centred; parameter input stays within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/channels/AutoPhaseCorrection.h"
#include "dsp/delay/FractionalDelayLine.h"
#include "support/Signals.h"

namespace {

using Engine = dsp::AutoPhaseCorrection;
using Channels = std::vector<std::vector<float>>;

// Also serves as a frame count: a Pair of kRate frames lasts one second, and kRate / 2 splits it
// into halves.
constexpr int kRate = 48000;

// Feeds the engine block by block, as a host would, into separate output buffers. The engine is
// not reset here, so a second call carries on from the state the first one left. The second
// channel must be at least as long as the first, whose length drives the loop.
Channels ProcessAll(Engine& e, const Channels& in, int block = 512) {
    Channels out(2, std::vector<float>(in[0].size()));
    for (std::size_t start = 0; start < in[0].size(); start += block) {
        // The last block may be short: 48000 frames make 93 blocks of 512 and one of 384.
        const int n = static_cast<int>(std::min<std::size_t>(block, in[0].size() - start));
        // The casts are there because ProcessReplacing takes pointers to non-const samples.
        float* inputs[2] = {const_cast<float*>(in[0].data()) + start, const_cast<float*>(in[1].data()) + start};
        float* outputs[2] = {out[0].data() + start, out[1].data() + start};
        e.ProcessReplacing(inputs, outputs, n);
    }
    return out;
}

// Noise with most of its energy below 8 kHz, as in music or speech, with the
// second channel `lag` samples later and times `gain`.
Channels Pair(double lag, float gain, std::size_t frames) {
    // The fixed seed gives every call the same noise, so results repeat from run to run.
    auto noise = kwctest::WhiteNoise(frames, 0.5f, 5);
    float a = 0.0f, b = 0.0f;
    for (float& s : noise) {
        // Two one-pole low-passes in a row, the second fed with the value the first has just
        // produced.
        a += 0.5f * (s - a);
        b += 0.5f * (a - b);
        s = b;
    }
    dsp::FractionalDelayLine line;
    line.SetCapacity(300);
    Channels c(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        line.Write(noise[i]);
        // The first channel is itself held back by 100, which leaves room for a second channel
        // that comes early: a lag of -7 reads at 93, one of 30 at 130, well within the capacity of
        // 300.
        c[0][i] = line.Read(100.0);
        c[1][i] = gain * line.Read(100.0 + lag);
    }
    return c;
}

// Leaves parameters alone, so tests may set them before or after it. Returns the engine it was
// given.
Engine& Prepared(Engine& e) {
    e.SetChannels(2);
    e.SetSampleRate(kRate);
    e.Resume();
    return e;
}

TEST(AutoPhaseCorrectionKernel, AlignsALateInvertedChannelWhicheverChannelMoves) {
    struct Case {
        double lag;
        float gain;
        float channel;
        float frequencyScale;
    };
    // A negative lag means that the second channel is early; 2.5 needs a shift between samples.
    const Case cases[] = {{5, -1, 2, 1}, {5, -1, 1, 1}, {5, -1, 3, 0}, {-7, 1, 2, 1}, {2.5, -1, 2, 1},
                          {30, 1, 3, 1}};
    for (const Case& c : cases) {
        Engine e;
        Prepared(e);
        e.SetParameter(Engine::kChannel, c.channel);
        e.SetParameter(Engine::kFrequencyScale, c.frequencyScale);
        const Channels in = Pair(c.lag, c.gain, kRate);
        // Both correlations use the second half of the signal, which gives the engine half a
        // second to settle.
        ASSERT_LT(kwctest::Correlation(in[0], in[1], kRate / 2, kRate / 2), 0.6) << "misaligned to begin with";
        const Channels out = ProcessAll(e, in);
        ASSERT_TRUE(kwctest::AllFinite(out[0]) && kwctest::AllFinite(out[1]));
        const bool whole = c.lag == std::round(c.lag);
        EXPECT_GT(kwctest::Correlation(out[0], out[1], kRate / 2, kRate / 2), whole ? 0.99 : 0.95)
            << "lag " << c.lag << ", channel " << c.channel;
        // The measured lag describes the input, so its sign stays the same whichever channel is
        // moved.
        EXPECT_NEAR(e.GetMeasuredLag(), c.lag, 0.3);
        EXPECT_EQ(e.IsSecondInverted(), c.gain < 0);
        // Levels are untouched.
        EXPECT_NEAR(kwctest::Rms(out[0].data() + kRate / 2, kRate / 2), kwctest::Rms(in[0]), 0.02);
    }
}

TEST(AutoPhaseCorrectionKernel, ManualShiftsMoveEachChannelByTheirTime) {
    struct Case {
        float leftUs, rightUs;
        bool global;
    };
    for (const Case c : {Case{1000, 0, true}, Case{0, -500, true}, Case{-2000, 2000, true}, Case{1000, 0, false}}) {
        Engine e;
        // With automatic alignment off, only the manual shifts can move the impulses.
        e.SetParameter(Engine::kAutoAlignChannels, 0);
        e.SetParameter(Engine::kGlobalTimeShift, c.global ? 1.0f : 0.0f);
        e.SetParameter(Engine::kLeftChannelShift, c.leftUs);
        e.SetParameter(Engine::kRightChannelShift, c.rightUs);
        Prepared(e);
        const auto impulse = kwctest::Impulse(4000, 1000, 1.0f);
        const Channels out = ProcessAll(e, {impulse, impulse});
        const int latency = e.GetLatency();
        // Microseconds to samples: 1000 gives 48 at 48 kHz, and -500 gives -24. With the global
        // switch off the shifts must have no effect, so 0 is expected.
        const int left = c.global ? static_cast<int>(std::lround(c.leftUs * 1e-6 * kRate)) : 0;
        const int right = c.global ? static_cast<int>(std::lround(c.rightUs * 1e-6 * kRate)) : 0;
        // The latency is part of the expected position, so a channel can be moved earlier: -2000
        // us peaks 96 samples before 1000 + latency.
        EXPECT_EQ(kwctest::PeakIndex(out[0]), std::size_t(1000 + latency + left)) << c.leftUs;
        EXPECT_EQ(kwctest::PeakIndex(out[1]), std::size_t(1000 + latency + right)) << c.rightUs;
        // Full height at the peak shows that a shift by whole samples does not smear the impulse.
        EXPECT_FLOAT_EQ(out[0][1000 + latency + left], 1.0f);
    }
}

// Only the ratio of the channels is checked, not the level they meet at. The gains start the
// second channel about 12 dB below and 6 dB above the first.
TEST(AutoPhaseCorrectionKernel, AutoCenterBalancesTheLevels) {
    for (float gain : {0.25f, 2.0f}) {
        Engine e;
        e.SetParameter(Engine::kAutoCenterPanning, 1);
        Prepared(e);
        const Channels out = ProcessAll(e, Pair(0, gain, kRate));
        const double left = kwctest::Rms(out[0].data() + kRate / 2, kRate / 2);
        const double right = kwctest::Rms(out[1].data() + kRate / 2, kRate / 2);
        EXPECT_NEAR(kwctest::ToDecibels(left / right), 0.0, 0.5) << gain;
    }
}

// One engine runs through all the steps, each relying on the correction the previous one left.
TEST(AutoPhaseCorrectionKernel, LockAndSilenceHoldTheCorrection) {
    Engine e;
    Prepared(e);
    ProcessAll(e, Pair(6, -1, kRate / 2));
    EXPECT_NEAR(e.GetMeasuredLag(), 6, 0.1);
    // Silence tells nothing: the correction stays.
    ProcessAll(e, Channels(2, std::vector<float>(kRate / 4, 0.0f)));
    EXPECT_NEAR(e.GetMeasuredLag(), 6, 0.1);
    e.SetParameter(Engine::kLock, 1);
    // As long as the stretch that was enough to learn the first lag, so only the lock can explain
    // an unchanged result.
    ProcessAll(e, Pair(-3, 1, kRate / 2));
    EXPECT_NEAR(e.GetMeasuredLag(), 6, 0.1);
    EXPECT_TRUE(e.IsSecondInverted());
    e.SetParameter(Engine::kLock, 0);
    // The same signal again, now unlocked, is followed in both lag and polarity.
    ProcessAll(e, Pair(-3, 1, kRate / 2));
    EXPECT_NEAR(e.GetMeasuredLag(), -3, 0.1);
    EXPECT_FALSE(e.IsSecondInverted());
}

TEST(AutoPhaseCorrectionKernel, ParametersStayInTheirBounds) {
    Engine e;
    float lo = 0, hi = 0;
    e.GetBounds(Engine::kLeftChannelShift, lo, hi);
    EXPECT_EQ(lo, -Engine::kMaxManualShiftUs);
    EXPECT_EQ(hi, Engine::kMaxManualShiftUs);
    e.SetParameter(Engine::kAnalysisSize, 512);
    EXPECT_EQ(e.GetParameter(Engine::kAnalysisSize), 512.0f);
    e.SetParameter(Engine::kAnalysisSize, 1e9f);
    EXPECT_EQ(e.GetParameter(Engine::kAnalysisSize), 8192.0f);
    e.SetParameter(Engine::kTimeResolution, -1);
    EXPECT_GT(e.GetParameter(Engine::kTimeResolution), 0.0f);
    // NaN compares false with both limits, so a plain clamp could let it through.
    e.SetParameter(Engine::kResponsiveness, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(e.GetParameter(Engine::kResponsiveness), 1.0f);
    // The status follows Resume and Suspend and cannot be set.
    EXPECT_EQ(e.GetParameter(Engine::kIsProcessing), 0.0f);
    e.SetParameter(Engine::kIsProcessing, 1);
    EXPECT_EQ(e.GetParameter(Engine::kIsProcessing), 0.0f);
    Prepared(e);
    EXPECT_EQ(e.GetParameter(Engine::kIsProcessing), 1.0f);
    // Resume alone does not count as playing; it takes a processed block.
    EXPECT_FALSE(e.IsPlaying());
    ProcessAll(e, Pair(1, 1, 1024));
    EXPECT_TRUE(e.IsPlaying());
    e.Suspend();
    EXPECT_FALSE(e.IsPlaying());
    EXPECT_EQ(e.GetParameter(Engine::kIsProcessing), 0.0f);
    // Reading at index -1 or 13 yields 0.
    EXPECT_EQ(e.GetParameter(-1), 0.0f);
    EXPECT_EQ(e.GetParameter(13), 0.0f);
    // Rates the delay lines cannot hold are ignored.
    const int latency = e.GetLatency();
    e.SetSampleRate(0);
    e.SetSampleRate(100000000);
    EXPECT_EQ(e.GetSampleRate(), kRate);
    EXPECT_EQ(e.GetLatency(), latency);
}

} // namespace
