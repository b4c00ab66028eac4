#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ClickPopRun.h"
#include "components/restoration/ClickPopEliminatorDSP.h"
#include "components/restoration/ClickPopLevel.h"
#include "library/Library.h"
#include "support/Signals.h"

namespace {

using kwctest::SignalReader;
using Engine = kwc::components::ClickPopEliminatorDSP;

constexpr double kRate = 48000.0;

// Gives the engine a selection of `audio` to scan.
void Select(Engine& engine, const kwctest::Channels& audio, std::int64_t start, std::int64_t duration) {
    engine.SetChannelCount(static_cast<std::int32_t>(audio.size()));
    engine.SetSampleRate(48000);
    engine.SetReader(new SignalReader(audio));
    engine.SetSelectionLeft(static_cast<double>(start));
    engine.SetCurrentDuration(static_cast<double>(duration));
}

std::vector<float> Tone(double dbfs, std::size_t frames) {
    return kwctest::Sine(3000.0, kRate, frames, static_cast<float>(std::pow(10.0, dbfs / 20.0)));
}

// The scan level follows the audio: over a tone stepping -30, -12 and -6
// dBFS the maximum and minimum are the steady levels of the loudest and
// quietest steps (each the mean level of that step alone), which lie 18 and
// 24 dB apart as the steps do; the mean lies between them.
TEST(ClickPopScans, ThresholdLevelsFollowASteppedTone) {
    constexpr std::size_t kStep = 48000;
    std::vector<float> stepped;
    std::vector<double> alone;
    for (const double db : {-30.0, -12.0, -6.0}) {
        const auto t = Tone(db, kStep);
        stepped.insert(stepped.end(), t.begin(), t.end());
        Engine engine;
        Select(engine, {t}, 0, kStep);
        engine.ScanThresholdLevels();
        alone.push_back(engine.GetParameter(Engine::kAtLevel3));
    }
    EXPECT_NEAR(alone[1] - alone[0], 18.0, 0.1);
    EXPECT_NEAR(alone[2] - alone[0], 24.0, 0.1);
    Engine engine;
    Select(engine, {stepped}, 0, static_cast<std::int64_t>(stepped.size()));
    engine.ScanThresholdLevels();
    EXPECT_NEAR(engine.GetParameter(Engine::kAtLevel), alone[2], 0.1);
    EXPECT_NEAR(engine.GetParameter(Engine::kAtLevel2), alone[0], 0.1);
    EXPECT_GT(engine.GetParameter(Engine::kAtLevel3), alone[0]);
    EXPECT_LT(engine.GetParameter(Engine::kAtLevel3), alone[2]);
    // Truncated toward zero to 0.1 dB.
    const float level = engine.GetParameter(Engine::kAtLevel2);
    EXPECT_FLOAT_EQ(level, static_cast<float>(std::trunc(level * 10.0) / 10.0));
}

// The plain scan level: the detector filter and a follower of 0.5 ms attack
// and 80 ms release, started at the level of the first 36 filtered samples,
// with a logarithm per sample.
std::vector<double> PlainLevels(const std::vector<float>& x) {
    using namespace kwc::components::clickpop;
    DetectorFilter probe, filter;
    double peak = 0.0;
    for (std::size_t i = 0; i < std::min<std::size_t>(x.size(), 36); ++i) peak = std::max(peak, std::fabs(probe.Step(x[i])));
    LevelFollower follower(0.5, 80.0, 48000);
    follower.Start(LevelOf(peak));
    std::vector<double> levels;
    for (const float s : x) levels.push_back(follower.Step(filter.Step(s)));
    return levels;
}

// On music-like audio of one to three channels with a quiet middle, the
// scan's statistics are those of the plain per-sample level: its largest,
// smallest and mean value, to the 0.1 dB the parameters keep.
TEST(ClickPopScans, ThresholdLevelsMatchThePlainLevel) {
    constexpr std::size_t kFrames = 4 * 48000;
    for (const int channels : {1, 2, 3}) {
        kwctest::Channels audio = kwctest::MusicLike(kFrames, channels, kRate);
        for (auto& channel : audio)
            for (std::size_t i = kFrames / 3; i < 2 * kFrames / 3; ++i) channel[i] *= 0.01f;
        double highest = -1e9, lowest = 1e9, mean = 0.0;
        for (const auto& channel : audio) {
            const std::vector<double> levels = PlainLevels(channel);
            for (const double v : levels) {
                highest = std::max(highest, v);
                lowest = std::min(lowest, v);
                mean += v / static_cast<double>(kFrames * audio.size());
            }
        }
        ASSERT_GT(highest - lowest, 30.0); // the fixture spreads the levels

        Engine engine;
        Select(engine, audio, 0, static_cast<std::int64_t>(kFrames));
        engine.ScanThresholdLevels();
        // Each parameter is its value truncated toward zero: it lies within
        // 0.1 dB of the plain value, on the side of zero (to 1e-3 dB).
        const std::pair<int, double> expected[] = {
            {Engine::kAtLevel, highest}, {Engine::kAtLevel2, lowest}, {Engine::kAtLevel3, mean}};
        for (const auto& [index, plain] : expected) {
            const double beyond = (plain - engine.GetParameter(index)) * (plain < 0.0 ? -1.0 : 1.0);
            EXPECT_GT(beyond, -1e-3) << channels << " channels, " << index << " " << plain;
            EXPECT_LT(beyond, 0.1 + 1e-3) << channels << " channels, " << index << " " << plain;
        }
    }
}

// Silence, and selections of no frames: nothing is divided by zero.
TEST(ClickPopScans, SilenceAndEmptySelectionsEndCleanly) {
    const kwctest::Channels silence(2, std::vector<float>(30000, 0.0f));
    {
        Engine engine;
        Select(engine, silence, 0, 30000);
        engine.ScanThresholdLevels();
        EXPECT_FLOAT_EQ(engine.GetParameter(Engine::kAtLevel), -200.0f);
        EXPECT_NEAR(engine.GetParameter(Engine::kAtLevel2), -287.7f, 0.05);
        EXPECT_NEAR(engine.GetParameter(Engine::kAtLevel3), -287.7f, 0.05);
    }
    {
        Engine engine;
        Select(engine, silence, 0, 30000);
        engine.ScanAllLevels();
        const float expected[] = {6, 5, 4, -90, -90, -90, 10, 8, 9};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(engine.GetParameter(i), expected[i], 1e-4) << i;
    }
    for (const bool all : {false, true}) {
        Engine engine;
        Select(engine, silence, 100, 0);
        if (all)
            engine.ScanAllLevels();
        else
            engine.ScanThresholdLevels();
        for (int i = 3; i <= 5; ++i) EXPECT_TRUE(std::isfinite(engine.GetParameter(i))) << i;
        if (!all) {
            EXPECT_EQ(engine.GetParameter(Engine::kAtLevel), -12.0f);
            EXPECT_EQ(engine.GetParameter(Engine::kAtLevel3), -24.0f);
        }
    }
}

class ClickPopScanRunTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};

int RepairedWithin15Db(const kwctest::Channels& clean, const kwctest::Channels& damaged, const kwctest::Channels& out,
                       const std::vector<kwctest::InsertedClick>& clicks, std::int64_t start) {
    int repaired = 0;
    for (const auto& k : clicks) {
        const auto ch = static_cast<std::size_t>(k.channel);
        const auto y = kwctest::WrittenBack(damaged[ch], start, out[ch]);
        const auto from = static_cast<std::size_t>(k.position), to = from + static_cast<std::size_t>(k.length);
        const double click = kwctest::DifferenceEnergy(damaged[ch], clean[ch], from, to);
        repaired += 10.0 * std::log10(std::max(kwctest::DifferenceEnergy(y, clean[ch], from, to), 1e-30) / click) <= -15.0;
    }
    return repaired;
}

std::int64_t ChangedAwayFromClicks(const kwctest::Channels& damaged, const kwctest::Channels& out,
                                   const std::vector<kwctest::InsertedClick>& clicks, std::int64_t start) {
    std::int64_t changed = 0;
    for (std::size_t ch = 0; ch < out.size(); ++ch)
        for (std::size_t i = 0; i < out[ch].size(); ++i) {
            const std::int64_t at = start + static_cast<std::int64_t>(i);
            bool near = false;
            for (const auto& k : clicks) near = near || (at > k.position - 2048 && at < k.position + k.length + 2048);
            changed += !near && out[ch][i] != damaged[ch][static_cast<std::size_t>(at)];
        }
    return changed;
}

// The thresholds proposed by the full scan still find most of the inserted
// clicks (the scan sets the detection thresholds at weighted points of the
// peaks of the verified clicks it collects, so on material whose candidates
// are nearly all real clicks it proposes stricter thresholds than the
// defaults), with no more repairs away from them; the scans write no audio
// and keep the counts of the last run. Run for a
// selection scanned whole and for one long enough to be scanned in windows.
TEST_F(ClickPopScanRunTest, ProposedThresholdsFindTheClicksAndKeepTheCounts) {
    for (const std::size_t seconds : {9u, 12u}) {
        const std::size_t frames = seconds * 48000;
        const std::int64_t start = 4096, duration = static_cast<std::int64_t>(frames) - 2 * start;
        const kwctest::Channels clean = kwctest::MusicLike(frames, 2, kRate);
        kwctest::Channels damaged = clean;
        const auto clicks = kwctest::InsertClicks(damaged, static_cast<int>(seconds) * 10, 8000, 4600);
        Engine engine;
        engine.SetSampleRate(48000);
        const kwctest::Channels before = kwctest::RunClickPop(engine, new SignalReader(damaged), start, duration);
        const int corrected = engine.GetCorrectedCount(), rejected = engine.GetRejectedCount();
        const int foundBefore = RepairedWithin15Db(clean, damaged, before, clicks, start);

        boost::intrusive_ptr<kwctest::RecordingWriter> writer(new kwctest::RecordingWriter(2));
        engine.SetWriter(writer);
        engine.ScanThresholdLevels();
        engine.ScanAllLevels();
        EXPECT_EQ(engine.GetCorrectedCount(), corrected);
        EXPECT_EQ(engine.GetRejectedCount(), rejected);
        EXPECT_EQ(writer->Snapshot().FramesTaken(), 0);
        EXPECT_EQ(writer->Snapshot().putCalls, 0);
        for (int i = 0; i <= 8; ++i) EXPECT_TRUE(std::isfinite(engine.GetParameter(i))) << i;
        RecordProperty("threshold" + std::to_string(seconds), std::to_string(engine.GetParameter(0)) + " " +
                                                                  std::to_string(engine.GetParameter(1)) + " " +
                                                                  std::to_string(engine.GetParameter(2)));

        const kwctest::Channels after = kwctest::RunClickPop(engine, new SignalReader(damaged), start, duration);
        const int foundAfter = RepairedWithin15Db(clean, damaged, after, clicks, start);
        RecordProperty("found" + std::to_string(seconds), std::to_string(foundBefore) + " " + std::to_string(foundAfter));
        EXPECT_GE(foundAfter, foundBefore / 2) << seconds << " s";
        EXPECT_LE(ChangedAwayFromClicks(damaged, after, clicks, start),
                  ChangedAwayFromClicks(damaged, before, clicks, start))
            << seconds << " s";
    }
}

// A selection shorter than one scan block, and one shorter than the context.
TEST(ClickPopScans, ShortSelectionsAreScanned) {
    kwctest::Channels audio = kwctest::MusicLike(48000, 1, kRate);
    for (const std::int64_t duration : {5000, 300}) {
        Engine engine;
        Select(engine, audio, 20000, duration);
        engine.ScanAllLevels();
        engine.ScanThresholdLevels();
        for (int i = 0; i <= 8; ++i) EXPECT_TRUE(std::isfinite(engine.GetParameter(i))) << i;
        EXPECT_GT(engine.GetParameter(Engine::kAtLevel), -90.0f);
    }
}

} // namespace
