#include "components/restoration/ClickPopEliminatorDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ClickPopRun.h"
#include "library/Library.h"
#include "support/Signals.h"

namespace {

using kwc::components::ClickPopEliminatorDSP;
using kwctest::RampReader;
using kwctest::RecordingWriter;
using kwctest::SignalReader;
using Engine = ClickPopEliminatorDSP;

constexpr double kRate = 48000.0;

class ClickPopEngineTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};

// Music-like stereo material without clicks: two tones and a little noise,
// faded in over 10 ms as a recording starts (an abrupt start after the
// silence read before the file would be a pop).
kwctest::Channels Material(std::size_t frames) {
    constexpr std::size_t kFadeIn = 480;
    kwctest::Channels c(2);
    for (int ch = 0; ch < 2; ++ch) {
        const auto a = kwctest::Sine(220.0 * (ch + 1), kRate, frames, 0.3f);
        const auto b = kwctest::Sine(1330.0, kRate, frames, 0.1f, 0.4 * ch);
        const auto n = kwctest::WhiteNoise(frames, 0.01f, 7u + ch);
        c[ch].resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            c[ch][i] = (a[i] + b[i] + n[i]) * (i < kFadeIn ? static_cast<float>(i) / kFadeIn : 1.0f);
    }
    return c;
}

struct ValueCase {
    int index;
    float value;
    float expected;
};

// Values are held to their bounds; unknown indices and the processing flag are
// never stored; the counts answer 25 and 26.
TEST(ClickPopEngineValues, SetParameterClampsAndIgnoresWhatItCannotHold) {
    const ValueCase cases[] = {
        {Engine::kFFTSize, 5000.0f, 4096.0f},
        {Engine::kFFTSize, 2.0f, 8.0f},
        {Engine::kThreshold, std::numeric_limits<float>::infinity(), 150.0f},
        {Engine::kAtLevel, -std::numeric_limits<float>::infinity(), -120.0f},
        {Engine::kNumTimes, 0.0f, 1.0f},
        {Engine::kMultiplePass, 7.0f, 1.49f},
        {Engine::kThreshold2, std::numeric_limits<float>::quiet_NaN(), 12.0f},
        {Engine::kIsProcessing, 1.0f, 0.0f},
        {Engine::kCorrectCount, 55.0f, 0.0f},
    };
    for (const ValueCase& c : cases) {
        Engine engine;
        engine.SetParameter(c.index, c.value);
        EXPECT_EQ(engine.GetParameter(c.index), c.expected) << "index " << c.index << " value " << c.value;
    }
    Engine engine;
    engine.SetParameter(-1, 3.0f);
    engine.SetParameter(27, 3.0f);
    engine.SetParameter(std::numeric_limits<int>::min(), 3.0f);
    EXPECT_EQ(engine.GetParameter(27), 0.0f);
    EXPECT_EQ(engine.GetParameter(-1), 0.0f);
    float lo = 5.0f, hi = 6.0f;
    engine.GetBounds(27, lo, hi);
    engine.GetBounds(-3, lo, hi);
    EXPECT_EQ(lo, 5.0f);
    EXPECT_EQ(hi, 6.0f);
    engine.GetBounds(Engine::kFFTSize, lo, hi);
    EXPECT_EQ(lo, 8.0f);
    EXPECT_EQ(hi, 4096.0f);
    EXPECT_EQ(engine.GetParameter(Engine::kThreshold), 30.0f);
    EXPECT_EQ(engine.GetParameter(Engine::kAtLevel2), -50.0f);
}

TEST(ClickPopEngineValues, SwitchesFollowTheirOwnThresholds) {
    Engine engine;
    engine.SetParameter(Engine::kMultiplePass, -0.5f);
    EXPECT_TRUE(engine.IsOn(Engine::kMultiplePass));
    engine.SetParameter(Engine::kMultiplePass, 0.0f);
    EXPECT_FALSE(engine.IsOn(Engine::kMultiplePass));
    engine.SetParameter(Engine::kLinked, 0.5f);
    EXPECT_TRUE(engine.IsOn(Engine::kLinked));
    engine.SetParameter(Engine::kLinked, 0.49f);
    EXPECT_FALSE(engine.IsOn(Engine::kLinked));
    engine.SetParameter(Engine::kPreviewMode, 0.5f);
    EXPECT_FALSE(engine.IsOn(Engine::kPreviewMode));
}

struct SelectionCase {
    const char* name;
    std::int64_t start;
    std::int64_t duration;
};

class ClickPopSelectionTest : public ClickPopEngineTest, public ::testing::WithParamInterface<SelectionCase> {};

// With nothing to repair, a pass hands the selection back exactly: bit for bit
// and exactly its length, wherever it lies in the file. At the file start
// the silence read before it makes the first sound a pop; its rebuild
// leaves a start that fades in 30 dB or more under the audio there.
TEST_P(ClickPopSelectionTest, CleanMaterialComesBackBitForBit) {
    constexpr std::size_t kFileFrames = 120000;
    constexpr std::int64_t kOnset = 2048;
    const SelectionCase c = GetParam();
    const kwctest::Channels file = Material(kFileFrames);
    Engine engine;
    const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader(file), c.start, c.duration);
    ASSERT_EQ(out.size(), 2u);
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(static_cast<std::int64_t>(out[ch].size()), c.duration) << c.name;
        for (std::int64_t i = std::max<std::int64_t>(0, kOnset - c.start); i < c.duration; ++i)
            ASSERT_EQ(out[ch][i], file[ch][c.start + i]) << c.name << " channel " << ch << " frame " << i;
        if (c.start < kOnset) {
            const std::vector<float> back = kwctest::WrittenBack(file[ch], c.start, out[ch]);
            const std::vector<float> silence(kOnset, 0.0f);
            EXPECT_LT(10.0 * std::log10(kwctest::DifferenceEnergy(back, file[ch], 0, kOnset) /
                                        kwctest::DifferenceEnergy(file[ch], silence, 0, kOnset)),
                      -30.0)
                << c.name;
        }
    }
    EXPECT_FALSE(engine.HasFailed());
    if (c.start >= kOnset) {
        EXPECT_EQ(engine.GetParameter(Engine::kCorrectCount), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, ClickPopSelectionTest,
                         ::testing::Values(SelectionCase{"FileStart", 0, 30000},
                                           SelectionCase{"FileEnd", 120000 - 25000, 25000},
                                           SelectionCase{"ShorterThanTheOverlap", 5000, 700},
                                           SelectionCase{"ShorterThanOneBlock", 40000, 9000},
                                           SelectionCase{"ManyBlocks", 1000, 100001},
                                           SelectionCase{"Empty", 3000, 0}),
                         [](const auto& info) { return info.param.name; });

// The range read reaches max(391, N0 + 1) samples beyond both ends of the
// selection, N0 being 1024 when the transform size is chosen per click.
TEST_F(ClickPopEngineTest, ReadsTheContextAroundTheSelection) {
    struct Case {
        float autoFFT;
        float fftSize;
        std::int64_t first, last;
    };
    const Case cases[] = {{0.0f, 32.0f, 99609, 130390}, {1.0f, 32.0f, 100000 - 1025, 129999 + 1025},
                          {0.0f, 2048.0f, 100000 - 2049, 129999 + 2049}};
    for (const Case& c : cases) {
        Engine engine;
        engine.SetParameter(Engine::kAutoFFT, c.autoFFT);
        engine.SetParameter(Engine::kFFTSize, c.fftSize);
        boost::intrusive_ptr<RampReader> reader(new RampReader);
        const kwctest::Channels out = kwctest::RunClickPop(engine, reader, 100000, 30000);
        std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = std::numeric_limits<std::int64_t>::min();
        for (const RampReader::Read& r : reader->Reads()) {
            first = std::min(first, r.position);
            last = std::max(last, r.position + r.count - 1);
        }
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        ASSERT_EQ(out[0].size(), 30000u);
        EXPECT_EQ(out[0].front(), RampReader::Value(0, 100000));
        EXPECT_EQ(out[1].back(), RampReader::Value(1, 129999));
    }
}

// A non-finite sample is silence in its own frame: the output stays finite,
// and away from the damaged frames (where the gap may be repaired as a click)
// it is the input bit for bit.
TEST_F(ClickPopEngineTest, NonFiniteSamplesBecomeSilenceInTheirOwnFrame) {
    kwctest::Channels file = Material(60000);
    const kwctest::Channels clean = file;
    file[0][20000] = std::numeric_limits<float>::quiet_NaN();
    file[1][20001] = std::numeric_limits<float>::infinity();
    file[0][20002] = -std::numeric_limits<float>::infinity();
    Engine engine;
    const kwctest::Channels out = kwctest::RunClickPop(engine, new SignalReader(file), 10000, 20000);
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(out[ch].size(), 20000u);
        ASSERT_TRUE(kwctest::AllFinite(out[ch]));
        for (std::size_t i = 0; i < out[ch].size(); ++i)
            if (i + 10000 < 20000 - 2048 || i + 10000 > 20002 + 2048) {
                ASSERT_EQ(out[ch][i], clean[ch][10000 + i]) << ch << " " << i;
            }
    }
}

// Fill mode: a 2 ms burst of full-scale noise over a -12 dBFS tone is rebuilt
// from the tone on either side of it. The rebuilt samples keep the phases of
// the windows that slide across the burst and take their magnitudes from the
// tone, so the longer the transform against the burst, the closer the result
// comes to the clean tone: 1024 points leave the residual more than 20 dB
// under the burst, the 64 points chosen for 96 samples more than 10 dB.
TEST_F(ClickPopEngineTest, FillRebuildsANoiseBurstFromTheAudioAroundIt) {
    constexpr std::size_t kFrames = 48000;
    constexpr std::int64_t kBurstStart = 24000, kBurst = 96;
    const auto tone = kwctest::Sine(440.0, kRate, kFrames, 0.25f);
    const auto noise = kwctest::WhiteNoise(kBurst, 1.0f, 3);
    std::vector<float> damaged = tone;
    for (std::int64_t i = 0; i < kBurst; ++i) damaged[kBurstStart + i] += noise[i];

    struct Case {
        float autoFFT, fftSize;
        double residualDb;
    };
    for (const Case c : {Case{0.0f, 1024.0f, -20.0}, Case{1.0f, 1024.0f, -10.0}}) {
        Engine engine;
        engine.SetParameter(Engine::kAutoFFT, c.autoFFT);
        engine.SetParameter(Engine::kFFTSize, c.fftSize);
        engine.SetFillSingleClick(true);
        const kwctest::Channels out =
            kwctest::RunClickPop(engine, new SignalReader({damaged}), kBurstStart, kBurst, 1);
        ASSERT_EQ(static_cast<std::int64_t>(out[0].size()), kBurst);
        const std::vector<float> repaired = kwctest::WrittenBack(damaged, kBurstStart, out[0]);

        const double burst = kwctest::DifferenceEnergy(damaged, tone, kBurstStart, kBurstStart + kBurst);
        const double residual = kwctest::DifferenceEnergy(repaired, tone, kBurstStart, kBurstStart + kBurst);
        EXPECT_LT(10.0 * std::log10(residual / burst), c.residualDb) << "auto " << c.autoFFT;
        EXPECT_LT(kwctest::Peak(out[0]), 0.3) << "auto " << c.autoFFT; // the tone's level, not the burst's
        for (std::size_t i = 0; i < kFrames; ++i)
            if (i < std::size_t(kBurstStart) || i >= std::size_t(kBurstStart + kBurst)) {
                ASSERT_EQ(repaired[i], damaged[i]) << i;
            }
        EXPECT_EQ(engine.GetParameter(Engine::kCorrectCount), 0.0f);
        EXPECT_EQ(engine.GetParameter(Engine::kRejectCount), 0.0f);
        EXPECT_TRUE(engine.GetFillSingleClick());
    }
}

// A fill longer than 88,200 samples rebuilds (and writes) the centred 88,200.
TEST_F(ClickPopEngineTest, FillCutsALongSelectionToItsCentre) {
    struct Case {
        std::int64_t duration, written;
    };
    const Case cases[] = {{88201, 88200}, {1000, 1000}, {100000, 88200}};
    for (const Case& c : cases) {
        Engine engine;
        engine.SetParameter(Engine::kAutoFFT, 0.0f);
        engine.SetParameter(Engine::kFFTSize, 16.0f);
        engine.SetFillSingleClick(true);
        const kwctest::Channels out = kwctest::RunClickPop(engine, new RampReader, 1000, c.duration, 1);
        EXPECT_EQ(static_cast<std::int64_t>(out[0].size()), c.written) << c.duration;
    }
}

// Without the shared executor the run ends at once, as a failed start.
TEST(ClickPopEngineRun, RunWithoutTheSharedExecutorEndsAtOnce) {
    Engine engine;
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(2));
    engine.SetReader(new RampReader);
    engine.SetWriter(writer);
    engine.Resume();
    EXPECT_FALSE(engine.Start(0, 10000));
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_FALSE(engine.IsJobPending());
    EXPECT_EQ(writer->Snapshot().openEvents, (std::vector<bool>{true, false}));
    EXPECT_EQ(writer->Snapshot().FramesTaken(), 0);
    engine.Suspend(); // returns at once
}

// Suspend ends a pass that is waiting on a full writer, and one that is busy,
// within one block of what was handed over when it was called.
TEST_F(ClickPopEngineTest, SuspendStopsThePassWithinOneBlock) {
    for (const bool full : {true, false}) {
        Engine engine;
        boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(2));
        if (full) writer->SetFrameLimit(50000);
        engine.SetSelectionLeft(0.0);
        engine.SetCurrentDuration(2e9);
        engine.SetReader(new RampReader);
        engine.SetWriter(writer);
        engine.Resume();
        ASSERT_TRUE(engine.Start(0, 2000000000));
        ASSERT_TRUE(writer->WaitUntil([&](const RecordingWriter::State& s) {
            return full ? s.refusedCalls > 0 : s.FramesTaken() > 100000;
        }));
        const std::int64_t before = writer->Snapshot().FramesTaken();
        engine.Suspend();
        const std::int64_t after = writer->Snapshot().FramesTaken();
        EXPECT_LE(after - before, Engine::kBlockFrames) << "full " << full;
        EXPECT_TRUE(engine.IsFinished());
        EXPECT_EQ(engine.GetParameter(Engine::kIsProcessing), 0.0f);
        EXPECT_EQ(writer->Snapshot().openEvents.back(), false);
    }
}

// A negative count, a non-finite duration and selections at the ends of the
// position range end cleanly: nothing written, no endless pass.
TEST_F(ClickPopEngineTest, BadSelectionsEndCleanly) {
    {
        Engine engine;
        EXPECT_FALSE(engine.SetCurrentDuration(std::numeric_limits<double>::quiet_NaN()));
        EXPECT_FALSE(engine.SetCurrentDuration(-5.0));
        EXPECT_FALSE(engine.SetSelectionLeft(std::numeric_limits<double>::infinity()));
        const kwctest::Channels out = kwctest::RunClickPop(engine, new RampReader, 1000, -5000);
        EXPECT_TRUE(out[0].empty());
        EXPECT_FALSE(engine.HasFailed());
    }
    for (const bool fill : {false, true})
        for (const std::int64_t start :
             {std::numeric_limits<std::int64_t>::max() - 10, std::numeric_limits<std::int64_t>::min() + 10}) {
            Engine engine;
            engine.SetFillSingleClick(fill);
            const kwctest::Channels out = kwctest::RunClickPop(engine, new RampReader, start, 1000);
            EXPECT_TRUE(out[0].empty());
            EXPECT_TRUE(engine.HasFailed());
        }
}

// Resume marks the engine as processing; a finished run without Resume makes no pass.
TEST_F(ClickPopEngineTest, RunWithoutResumeAfterAFinishedRunWritesNothing) {
    Engine engine;
    boost::intrusive_ptr<RampReader> reader(new RampReader);
    EXPECT_EQ(kwctest::RunClickPop(engine, reader, 0, 5000)[0].size(), 5000u);
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(2));
    engine.SetWriter(writer);
    ASSERT_TRUE(engine.Start(0, 5000));
    ASSERT_TRUE(writer->WaitForClose());
    engine.Suspend();
    EXPECT_EQ(writer->Snapshot().FramesTaken(), 0);
    engine.Resume();
    EXPECT_EQ(engine.GetParameter(Engine::kIsProcessing), 1.0f);
}

} // namespace
