// The speech leveller kernel: the gain steers quiet and loud passages to the
// target, pauses are not pumped up, the look-ahead is the reported latency,
// the tuning set is checked before it is taken, and the control curves
// replace the second channel only when asked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/dynamics/IntraClip.h"
#include "dsp/dynamics/SpeechLevelTracker.h"
#include "support/Signals.h"

namespace {

using dsp::intraclip::IntraClip;
using dsp::intraclip::IntraClipParam;
using Channels = std::vector<std::vector<float>>;

constexpr float kRate = 48000.0f;

// Every test leaves the process-wide tuning set as it found it.
class IntraClipKernel : public ::testing::Test {
protected:
    void SetUp() override { dsp::intraclip::GetGlobalParam(saved_); }
    void TearDown() override { dsp::intraclip::SetGlobalParam(saved_); }

    static Channels Run(IntraClip& k, Channels in, int block = 1000) {
        Channels out(in.size(), std::vector<float>(in[0].size()));
        std::vector<float*> ip(in.size()), op(in.size());
        for (std::size_t start = 0; start < in[0].size(); start += block) {
            const long n = static_cast<long>(std::min<std::size_t>(block, in[0].size() - start));
            for (std::size_t c = 0; c < in.size(); ++c) {
                ip[c] = in[c].data() + start;
                op[c] = out[c].data() + start;
            }
            k.Process(ip.data(), op.data(), static_cast<long>(in.size()), n);
        }
        return out;
    }

    IntraClipParam saved_;
};

double RmsDb(const std::vector<float>& v, std::size_t start, std::size_t frames) {
    return kwctest::ToDecibels(kwctest::Rms(v.data() + start, frames));
}

TEST_F(IntraClipKernel, SteadyPassagesGoToTheTarget) {
    // Noise at -6 and -30 dB: the first is cut, the second boosted, both to
    // within the tolerance of the target.
    for (float levelDb : {-6.0f, -30.0f}) {
        IntraClip k;
        ASSERT_TRUE(k.Initialize(2, kRate, 512));
        k.Resume();
        const auto noise = kwctest::WhiteNoise(4 * 48000, std::pow(10.0f, levelDb / 20.0f) * std::sqrt(3.0f), 4);
        const Channels out = Run(k, {noise, noise});
        EXPECT_NEAR(RmsDb(out[0], 3 * 48000, 48000), -14.0, 1.5) << levelDb;
        EXPECT_NEAR(k.GetParameter(IntraClip::kAmplificationMeter), -14.0 - levelDb, 2.0) << levelDb;
    }
}

TEST_F(IntraClipKernel, PausesAreNotPumpedUp) {
    IntraClip k;
    ASSERT_TRUE(k.Initialize(1, kRate, 512));
    k.Resume();
    // Speech-level noise, then a long pause of faint noise.
    std::vector<float> in = kwctest::WhiteNoise(6 * 48000, 0.05f, 8);
    for (std::size_t i = 2 * 48000; i < in.size(); ++i) in[i] *= 0.001f;
    const Channels out = Run(k, {in});
    const double gainBefore = RmsDb(out[0], 48000, 48000) - RmsDb(in, 48000, 48000);
    const double gainInPause = RmsDb(out[0], 5 * 48000, 48000) - RmsDb(in, 5 * 48000, 48000);
    EXPECT_NEAR(gainInPause, gainBefore, 1.0);
}

TEST_F(IntraClipKernel, TheLatencyIsTheLookAheadPlusTheLimiter) {
    struct Case {
        float delayCompensationMs;
        int blocks;
    };
    for (const Case c : {Case{-200, 15}, Case{0, 15}, Case{-50, 0}, Case{-10, 4}}) {
        IntraClipParam p = saved_;
        p.DelayCompensationTime = c.delayCompensationMs;
        p.ProcessingBlockActiveBitField = c.blocks;
        ASSERT_TRUE(dsp::intraclip::SetGlobalParam(p));
        IntraClip k;
        ASSERT_TRUE(k.Initialize(2, kRate, 512));
        k.Resume();
        const int lookAhead = static_cast<int>(std::lround(-c.delayCompensationMs / 1000.0 * kRate));
        const int limiter = (c.blocks & 4) ? static_cast<int>(std::lround(p.FinLimLookAhead / 1000.0 * kRate)) : 0;
        EXPECT_EQ(k.GetLatency(), lookAhead + limiter);
        const auto tone = kwctest::Sine(441, kRate, 2 * 48000, 0.1f);
        const Channels out = Run(k, {tone, tone});
        EXPECT_GT(kwctest::Correlation(tone, out[0], 48000, 20000, k.GetLatency()), 0.999);
    }
}

TEST_F(IntraClipKernel, PassesThroughUntilInitializedAndBeyondItsChannels) {
    IntraClip k;
    EXPECT_EQ(k.GetLatency(), 0);
    const auto noise = kwctest::WhiteNoise(3000, 0.5f, 2);
    EXPECT_EQ(Run(k, {noise, noise})[1], noise);
    for (long channels : {0L, -1L, 33L}) EXPECT_FALSE(k.Initialize(channels, kRate, 512)) << channels;
    for (float rate : {0.0f, -1.0f, 1e7f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(k.Initialize(1, rate, 512)) << rate;
    EXPECT_FALSE(k.IsInitialized());
    ASSERT_TRUE(k.Initialize(1, kRate, 16));
    k.Resume();
    // A third channel the leveller was not set up for passes unchanged; blocks
    // far longer than the hinted size are fine.
    const Channels out = Run(k, {noise, noise, noise}, 3000);
    EXPECT_EQ(out[1], noise);
    EXPECT_EQ(out[2], noise);
    EXPECT_TRUE(kwctest::AllFinite(out[0]));
}

TEST_F(IntraClipKernel, ControlCurvesReplaceTheSecondChannelOnlyWhenAsked) {
    const auto noise = kwctest::WhiteNoise(2 * 48000, 0.05f, 6);
    for (int mode : {0, 1, 2, 3, 4, 5, 6}) {
        IntraClipParam p = saved_;
        p.DebugMode = mode;
        ASSERT_TRUE(dsp::intraclip::SetGlobalParam(p));
        IntraClip k;
        k.Initialize(2, kRate, 512);
        k.Resume();
        const Channels out = Run(k, {noise, noise});
        if (mode == 0) {
            EXPECT_EQ(out[0], out[1]);
            continue;
        }
        EXPECT_NE(out[0], out[1]) << mode;
        EXPECT_LE(kwctest::Peak(out[1]), 1.0) << mode;
        if (mode != 1) continue;
        // The gain curve glides: no step larger than the gain's slew allows.
        double largestStep = 0;
        for (std::size_t i = 1; i < out[1].size(); ++i)
            largestStep = std::max(largestStep, double(std::fabs(out[1][i] - out[1][i - 1])));
        EXPECT_LT(largestStep, p.MaxGainDelta / kRate / 40.0 * 1.01);
        EXPECT_GT(out[1].back(), 0.2f); // about +15 dB for noise at -31 dB
    }
    IntraClipParam p = saved_;
    p.DebugMode = 6;
    dsp::intraclip::SetGlobalParam(p);
    IntraClip k;
    k.Initialize(2, kRate, 512);
    k.Resume();
    const Channels out = Run(k, {noise, noise});
    EXPECT_NEAR(out[1].back(), p.MinRMSNoise / 100.0f, 0.11f); // the noise floor, in hundreds of dB
}

TEST_F(IntraClipKernel, TheTuningSetIsCheckedBeforeItIsTaken) {
    using Field = void (*)(IntraClipParam&);
    const Field invalid[] = {
        [](IntraClipParam& p) { p.NumRMSBuckets = 0; },
        [](IntraClipParam& p) { p.NumRMSBuckets = 65; },
        [](IntraClipParam& p) { p.SelBucketIndex = p.NumRMSBuckets; },
        [](IntraClipParam& p) { p.SelBucketIndex = -1; },
        [](IntraClipParam& p) { p.RMSWindowTime = 0.0f; },
        [](IntraClipParam& p) { p.MaxGain = std::numeric_limits<float>::quiet_NaN(); },
        [](IntraClipParam& p) { p.CompReleaseTime = std::numeric_limits<float>::infinity(); },
        [](IntraClipParam& p) { p.NoiseGateHoldTime = -1.0f; },
        [](IntraClipParam& p) { p.DelayCompensationTime = 5.0f; },
        [](IntraClipParam& p) { p.FinLimLookAhead = 16.0f; },
        [](IntraClipParam& p) { p.MinRMSNoise = -40.0f; }, // above MaxRMSNoise
        [](IntraClipParam& p) { p.ProcessingBlockActiveBitField = 16; },
        [](IntraClipParam& p) { p.DebugMode = 7; },
    };
    IntraClipParam before;
    dsp::intraclip::GetGlobalParam(before);
    for (std::size_t i = 0; i < std::size(invalid); ++i) {
        IntraClipParam p = before;
        invalid[i](p);
        EXPECT_FALSE(dsp::intraclip::IsValid(p)) << "case " << i;
        EXPECT_FALSE(dsp::intraclip::SetGlobalParam(p)) << "case " << i;
        IntraClipParam after;
        dsp::intraclip::GetGlobalParam(after);
        EXPECT_TRUE(after == before) << "case " << i;
    }
    EXPECT_TRUE(dsp::intraclip::IsValid(IntraClipParam{}));
    IntraClipParam negativeDebug = before;
    negativeDebug.DebugMode = -2; // normal processing
    EXPECT_TRUE(dsp::intraclip::IsValid(negativeDebug));
}

TEST_F(IntraClipKernel, ParametersAreClampedAndTheMeterIsReadOnly) {
    IntraClip k;
    float lo = 0, hi = 0;
    k.GetBounds(IntraClip::kTargetVolumeLevel, lo, hi);
    EXPECT_LT(lo, hi);
    k.SetParameter(IntraClip::kTargetVolumeLevel, 1e9f);
    EXPECT_EQ(k.GetParameter(IntraClip::kTargetVolumeLevel), hi);
    k.SetParameter(IntraClip::kLevelingAmount, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(k.GetParameter(IntraClip::kLevelingAmount), 100.0f);
    k.SetParameter(IntraClip::kAmplificationMeter, 12.0f);
    EXPECT_EQ(k.GetParameter(IntraClip::kAmplificationMeter), 0.0f);
    EXPECT_EQ(k.GetParameter(-1), 0.0f);
    EXPECT_EQ(k.GetParameter(9), 0.0f);
}

TEST(SpeechLevelTracker, LowSignalsAreBoostedOnlyWhenAsked) {
    IntraClipParam p;
    p.MinRMSNoise = p.MaxRMSNoise = -100.0f; // so that quiet windows still count as speech
    for (bool boost : {false, true}) {
        dsp::intraclip::SpeechLevelTracker t;
        t.Configure(p, 20.0);
        dsp::intraclip::SpeechLevelTracker::Goal goal;
        goal.boostLowSignals = boost;
        t.SetGoal(goal);
        // Windows at -50 dB with peaks at -45 dB, below PeakMin (-40 dB).
        for (int i = 0; i < 100; ++i) t.EndWindow(1e-5, std::pow(10.0, -45.0 / 20.0));
        EXPECT_NEAR(t.SpeechLevelDb(), -50.0, 0.01);
        if (boost)
            EXPECT_NEAR(t.GainDb(), p.MaxGain, 0.01);
        else
            EXPECT_EQ(t.GainDb(), 0.0);
    }
}

TEST(SpeechLevelTracker, TheLevelIsTheRmsOfTheSpeechWithItsShortPauses) {
    IntraClipParam p;
    dsp::intraclip::SpeechLevelTracker t;
    t.Configure(p, 20.0); // 50 ms windows
    const double peak = std::pow(10.0, -10.0 / 20.0);
    // Syllables at -20 and -30 dB in turn: the RMS, not the louder ones.
    for (int i = 0; i < 200; ++i) t.EndWindow(i % 2 ? 1e-2 : 1e-3, peak);
    EXPECT_NEAR(t.SpeechLevelDb(), 10.0 * std::log10((1e-2 + 1e-3) / 2.0), 0.05);
    EXPECT_NEAR(t.GainDb(), -14.0 - t.SpeechLevelDb(), 0.05);
    // A pause of 0.2 s between -20 dB words is part of the speech ...
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 6; ++i) t.EndWindow(1e-2, peak);
        for (int i = 0; i < 4; ++i) t.EndWindow(0.0, 0.0);
    }
    t.EndWindow(1e-2, peak);
    EXPECT_NEAR(t.SpeechLevelDb(), 10.0 * std::log10(1e-2 * 0.6), 0.5);
    // ... and a pause of 2 s is not: the level and the gain hold through it.
    for (int i = 0; i < 40; ++i) t.EndWindow(1e-2, peak);
    const double before = t.GainDb();
    for (int i = 0; i < 40; ++i) t.EndWindow(0.0, 0.0);
    t.EndWindow(1e-2, peak);
    EXPECT_NEAR(t.SpeechLevelDb(), -20.0, 0.01);
    EXPECT_NEAR(t.GainDb(), before, 0.01);
}

} // namespace
