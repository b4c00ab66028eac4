#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ClickPopRun.h"
#include "components/restoration/ClickPopEliminatorDSP.h"
#include "library/Library.h"
#include "support/Signals.h"

namespace {

using kwc::components::ClickPopEliminatorDSP;
using kwctest::SignalReader;
using Engine = ClickPopEliminatorDSP;

constexpr double kRate = 48000.0;

class ClickPopDetectionTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};

struct Repairs {
    int within15 = 0; // clicks whose residual is 15 dB or more under the click
    int within20 = 0; // 20 dB or more
};

Repairs Measure(const kwctest::Channels& clean, const kwctest::Channels& damaged, const kwctest::Channels& out,
                const std::vector<kwctest::InsertedClick>& clicks, std::int64_t start) {
    Repairs r;
    for (const auto& k : clicks) {
        const auto& x = clean[static_cast<std::size_t>(k.channel)];
        const auto& d = damaged[static_cast<std::size_t>(k.channel)];
        const auto y = kwctest::WrittenBack(d, start, out[static_cast<std::size_t>(k.channel)]);
        const auto from = static_cast<std::size_t>(k.position), to = from + static_cast<std::size_t>(k.length);
        const double click = kwctest::DifferenceEnergy(d, x, from, to);
        const double residual = kwctest::DifferenceEnergy(y, x, from, to);
        const double db = 10.0 * std::log10(std::max(residual, 1e-30) / click);
        r.within15 += db <= -15.0;
        r.within20 += db <= -20.0;
    }
    return r;
}

// 100 clicks of 1 to 30 samples, 6 to 20 dB over the local level, in stereo
// music-like material: at least 95 found and repaired to a residual 15 dB or
// more under the click, most of them 20 dB or more (what the low bins that the
// rebuild leaves unlimited carry sets the floor); the audio away from the
// clicks is the input bit for bit.
TEST_F(ClickPopDetectionTest, DefaultSettingsFindAndRepairInsertedClicks) {
    constexpr std::size_t kFrames = 10 * 48000;
    constexpr std::int64_t kStart = 4096, kDuration = kFrames - 2 * kStart;
    const kwctest::Channels clean = kwctest::MusicLike(kFrames, 2, kRate);
    kwctest::Channels damaged = clean;
    const auto clicks = kwctest::InsertClicks(damaged, 100, 8000, 4600);
    Engine engine;
    engine.SetSampleRate(48000);
    const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader(damaged), kStart, kDuration);
    ASSERT_EQ(static_cast<std::int64_t>(out[0].size()), kDuration);

    const Repairs r = Measure(clean, damaged, out, clicks, kStart);
    EXPECT_GE(r.within15, 95);
    EXPECT_GE(r.within20, 80);
    EXPECT_GE(engine.GetCorrectedCount(), r.within15);
    RecordProperty("within15", r.within15);
    RecordProperty("within20", r.within20);
    RecordProperty("corrected", engine.GetCorrectedCount());
    RecordProperty("rejected", engine.GetRejectedCount());
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_TRUE(kwctest::AllFinite(out[ch]));
        for (std::int64_t i = 0; i < kDuration; ++i) {
            const std::int64_t at = kStart + i;
            bool near = false;
            for (const auto& k : clicks) near = near || (at > k.position - 2048 && at < k.position + k.length + 2048);
            if (!near) {
                ASSERT_EQ(out[ch][i], damaged[ch][at]) << ch << " " << at;
            }
        }
    }
}

// The list of clicks found but not repaired holds 384 records per block; a
// later pass replaces records two passes old, and a full list only loses records.
TEST(ClickPopClickList, HoldsItsRecordsAndReplacesOldOnes) {
    Engine engine;
    for (int k = 0; k < Engine::kMaxClicks; ++k) ASSERT_TRUE(engine.AddClick(100 * k, 100 * k + 3, 0, 0));
    EXPECT_FALSE(engine.AddClick(1, 2, 0, 1));
    EXPECT_EQ(engine.GetClickCount(), Engine::kMaxClicks);
    EXPECT_TRUE(engine.AddClick(1, 2, 0, 2)); // replaces a record of pass 0
    EXPECT_EQ(engine.GetClickCount(), Engine::kMaxClicks);
}

// Crackle far denser than the click list in one block: the run ends, the
// audio stays finite, and what lies away from the crackle is untouched.
TEST_F(ClickPopDetectionTest, MoreClicksThanTheListHoldsInOneBlock) {
    constexpr std::size_t kFrames = 48000;
    const kwctest::Channels clean = kwctest::MusicLike(kFrames, 1, kRate);
    kwctest::Channels damaged = clean;
    // 400 clicks 28 samples apart inside one block's 12,288 frames.
    for (int k = 0; k < 400; ++k) damaged[0][static_cast<std::size_t>(13000 + 28 * k)] += (k % 3 ? -0.3f : 0.5f);
    Engine engine;
    engine.SetSampleRate(48000);
    const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader(damaged), 2048, kFrames - 4096, 1);
    ASSERT_EQ(out[0].size(), kFrames - 4096);
    ASSERT_TRUE(kwctest::AllFinite(out[0]));
    RecordProperty("corrected", engine.GetCorrectedCount());
    for (std::size_t i = 0; i < 13000 - 2048 - 2048; ++i) ASSERT_EQ(out[0][i], damaged[0][2048 + i]) << i;
}

// Audio without clicks is left alone: silence, and full-scale square waves
// whose edges are steps, not clicks (at most one repair a second). A 100 Hz
// square's edges count as big pops (loud and rising), which are repaired
// without verification, so it is checked with big pops off.
TEST_F(ClickPopDetectionTest, SilenceAndSquareWavesAreNotRepaired) {
    constexpr std::size_t kFrames = 5 * 48000;
    kwctest::Channels silence(2, std::vector<float>(kFrames, 0.0f));
    {
        Engine engine;
        const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader(silence), 0, kFrames);
        EXPECT_EQ(out, silence);
        EXPECT_EQ(engine.GetCorrectedCount(), 0);
    }
    struct Case {
        double frequency;
        float detectBig;
    };
    for (const Case c : {Case{100.0, 0.0f}, Case{1000.0, 1.0f}, Case{5000.0, 1.0f}}) {
        kwctest::Channels square(2, std::vector<float>(kFrames));
        for (std::size_t i = 0; i < kFrames; ++i)
            square[0][i] = square[1][i] = std::fmod(i * c.frequency / kRate, 1.0) < 0.5 ? 1.0f : -1.0f;
        Engine engine;
        engine.SetSampleRate(48000);
        engine.SetParameter(Engine::kDetectBig, c.detectBig);
        const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader(square), 4096, kFrames - 8192);
        ASSERT_EQ(out[0].size(), kFrames - 8192);
        EXPECT_LE(engine.GetCorrectedCount(), 5) << c.frequency << " Hz";
    }
}

// The default detection curve follows its control points (-50, 12), (-24, 15)
// and (-12, 30) closely without passing exactly through them, and the curve
// reads back in order.
TEST(ClickPopCurves, DefaultCurvesFollowTheirControlPoints) {
    Engine engine;
    EXPECT_NEAR(engine.LookUp(Engine::kDetectionCurve, -50.0), 12.0, 2.0);
    EXPECT_NEAR(engine.LookUp(Engine::kDetectionCurve, -24.0), 15.0, 3.0);
    EXPECT_NEAR(engine.LookUp(Engine::kDetectionCurve, -12.0), 30.0, 5.0);
    EXPECT_NEAR(engine.LookUp(Engine::kRejectionCurve, -24.0), 28.0, 4.0);
    EXPECT_EQ(engine.LookUp(Engine::kDetectionCurve, -300.0), engine.GetCurveEntry(1, 0));
    EXPECT_EQ(engine.LookUp(Engine::kDetectionCurve, std::numeric_limits<double>::quiet_NaN()),
              engine.GetCurveEntry(1, 0));
    EXPECT_EQ(engine.LookUp(Engine::kDetectionCurve, 30.0), engine.GetCurveEntry(1, 999));

    std::vector<float> points; // grown by the call
    engine.GetThresholdCurve(points, 1000, -100.0f, -0.1f, Engine::kRejectionCurve);
    ASSERT_EQ(points.size(), 1000u);
    for (int e = 0; e < 1000; e += 37) EXPECT_EQ(points[e], static_cast<float>(engine.GetCurveEntry(2, e))) << e;
    engine.GetThresholdCurve(points, 1000, -120.0f, 0.0f, Engine::kDetectionCurve);
    EXPECT_EQ(points[0], 0.0f); // before the first level on the curve
    std::vector<float> untouched{1.0f, 2.0f};
    engine.GetThresholdCurve(untouched, 0, -100.0f, 0.0f, 1);
    EXPECT_EQ(untouched, (std::vector<float>{1.0f, 2.0f}));
    engine.GetThresholdCurve(untouched, 1, -50.0f, -50.0f, 1);
    EXPECT_EQ(untouched[0], static_cast<float>(engine.LookUp(1, -50.0)));
}

// Coincident levels make the curve's slopes infinite or undefined; the run
// still ends, with finite audio and thresholds held in range.
TEST_F(ClickPopDetectionTest, CoincidentControlPointsEndCleanly) {
    constexpr std::size_t kFrames = 12000;
    const kwctest::Channels clean = kwctest::MusicLike(kFrames, 2, kRate);
    kwctest::Channels damaged = clean;
    kwctest::InsertClicks(damaged, 2, 4000, 4000);
    Engine engine;
    engine.SetParameter(Engine::kAtLevel, -30.0f);
    engine.SetParameter(Engine::kAtLevel2, -30.0f);
    engine.SetParameter(Engine::kAtLevel3, -30.0f);
    const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader(damaged), 0, kFrames);
    ASSERT_EQ(out[0].size(), kFrames);
    EXPECT_TRUE(kwctest::AllFinite(out[0]));
    EXPECT_TRUE(kwctest::AllFinite(out[1]));
    std::vector<float> points;
    engine.GetThresholdCurve(points, 50, -100.0f, 0.0f, 1);
    EXPECT_EQ(points.size(), 50u);
}

// A single spike of 0.5 in digital silence stands far above any threshold in
// both directions, and is found and repaired as one click.
TEST_F(ClickPopDetectionTest, SpikeInSilenceIsOneClick) {
    constexpr std::size_t kFrames = 48000;
    std::vector<float> x(kFrames, 0.0f);
    x[20000] = 0.5f;
    Engine engine;
    engine.SetChannelCount(1);
    std::vector<float> d(kFrames), v(kFrames);
    const float* in[] = {x.data()};
    float* det[] = {d.data()};
    float* lev[] = {v.data()};
    engine.DetectClicks(in, 30000, det, lev, 48000, false, false);
    EXPECT_GT(*std::max_element(d.begin() + 19990, d.begin() + 20010), 150.0f);

    const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader({x}), 0, kFrames, 1);
    EXPECT_EQ(engine.GetCorrectedCount(), 1);
    EXPECT_LT(kwctest::Peak(out[0]), 0.05);
}

// Five equal pulses exactly 100 samples apart are a pulse train: with the
// suppression on their peaks are cleared from the detection values.
TEST(ClickPopDetector, PulseTrainsAreClearedWhenAsked) {
    constexpr int kFrames = 4096;
    std::vector<float> x = kwctest::WhiteNoise(kFrames, 0.001f, 5);
    for (int k = 0; k < 5; ++k) x[1000 + 100 * k] += 0.5f;
    Engine engine;
    engine.SetChannelCount(1);
    std::vector<float> d(kFrames), v(kFrames);
    const float* in[] = {x.data()};
    float* det[] = {d.data()};
    float* lev[] = {v.data()};
    for (const bool suppress : {false, true}) {
        engine.DetectClicks(in, kFrames, det, lev, 48000, suppress, false);
        for (int k = 0; k < 5; ++k) {
            const float peak = *std::max_element(d.begin() + 995 + 100 * k, d.begin() + 1006 + 100 * k);
            if (suppress) {
                EXPECT_LE(peak, 35.0f) << k;
            } else {
                EXPECT_GT(peak, 35.0f) << k;
            }
        }
    }
}

// Linking two channels raises a channel's values where the other shows a click.
TEST(ClickPopDetector, LinkedChannelsShareAClick) {
    constexpr int kFrames = 4096;
    std::vector<float> a = kwctest::WhiteNoise(kFrames, 0.01f, 5), b = kwctest::WhiteNoise(kFrames, 0.01f, 6);
    a[2000] += 0.5f;
    Engine engine;
    std::vector<float> d0(kFrames), d1(kFrames), l0(kFrames), l1(kFrames), u0(kFrames), u1(kFrames);
    const float* in[] = {a.data(), b.data()};
    float* plain[] = {u0.data(), u1.data()};
    float* linked[] = {d0.data(), d1.data()};
    float* lev[] = {l0.data(), l1.data()};
    engine.DetectClicks(in, kFrames, plain, lev, 48000, false, false);
    engine.DetectClicks(in, kFrames, linked, lev, 48000, false, true);
    EXPECT_GT(d1[2000], u1[2000] * 2.0f);
    EXPECT_FLOAT_EQ(d1[2000], static_cast<float>(u1[2000] * std::pow(1.05, u0[2000])));
}

} // namespace
