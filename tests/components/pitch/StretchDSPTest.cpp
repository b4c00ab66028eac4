// The Stretch and Pitch engine: its values and links, its duration mapping,
// and its render through the outside engine and with the own methods.
#include "components/pitch/StretchDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "framework/PreviewQuality.h"
#include "library/Library.h"
#include "support/FrequencyMeter.h"
#include "support/OfflineFakes.h"
#include "support/Signals.h"
#include "xstretch/OutsideEngine.h"

namespace {

using kwc::components::StretchDSP;
using kwctest::RecordingWriter;
using kwctest::SignalReader;
using xstretch_v1_2::OutsideEngine;
using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;

// A recording outside engine: its streams pass the input through unchanged,
// holding back the last kHeld frames until the stream's last block.
class RecordingEngine : public OutsideEngine {
public:
    // Until the last block arrives, this many frames stay in the queue. The fake therefore has a
    // delay, and a caller that stops after its last input block without checking IsFlushed could
    // lose the end of the sound.
    static constexpr std::int32_t kHeld = 100;
    // One shape serves for the different operations, so the fields change meaning with `op`. For
    // Process, count and finalCount are what they say; for CreateStream, value is the quality,
    // count the channels and finalCount the block size. Setters fill in value alone.
    struct Call {
        std::string op;
        double value = 0.0;
        std::int64_t count = 0;
        std::uint32_t finalCount = 0;
    };
    // Shared between the test and the engine, so the record can still be read after the engine is
    // destroyed. Calls() hands out a copy made under the lock, which the test can walk through
    // without holding the mutex.
    struct Log {
        std::mutex mutex;
        std::vector<Call> calls;
        std::vector<Call> Calls() {
            std::lock_guard lock(mutex);
            return calls;
        }
    };

    explicit RecordingEngine(std::shared_ptr<Log> log) : log_(std::move(log)) { Record({"Create"}); }
    // Runs before the members are destroyed, so log_ is still valid here.
    ~RecordingEngine() override { Record({"Destroy"}); }

    void SetOptionA(xstretch_v1_2::Stream*, float v) override { Record({"OptionA", v}); }
    void SetTimeRatio(xstretch_v1_2::Stream*, double v) override { Record({"TimeRatio", v}); }
    void SetPitchShift(xstretch_v1_2::Stream*, double v) override { Record({"PitchShift", v}); }
    void SetFormantPreservation(xstretch_v1_2::Stream*, bool v) override { Record({"FormantPreservation", double(v)}); }
    void SetFormantShift(xstretch_v1_2::Stream*, float v) override { Record({"FormantShift", v}); }
    void SetPitchCoherence(xstretch_v1_2::Stream*, float v) override { Record({"PitchCoherence", v}); }
    // The stream handed back is really a FakeStream behind a cast pointer. The other methods cast
    // it back, so a pointer from anywhere else must not be passed to them.
    void CreateStream(xstretch_v1_2::Stream** stream, std::int32_t channels, std::int32_t, std::int32_t quality,
                      bool, bool, float, std::int32_t block) override {
        Record({"CreateStream", double(quality), channels, std::uint32_t(block)});
        // Ownership passes to the caller with the pointer; FreeStream is the matching delete.
        auto* s = new FakeStream;
        s->queues.resize(static_cast<std::size_t>(channels));
        *stream = reinterpret_cast<xstretch_v1_2::Stream*>(s);
    }
    // Scales the block by the ratio, cuts off the fraction and adds the held frames: 1000 frames
    // at ratio 8 give 8100.
    std::int32_t GetOutputSize(xstretch_v1_2::Stream*, std::int32_t frames, float ratio) override {
        Record({"OutputSize", ratio, frames});
        return static_cast<std::int32_t>(frames * ratio) + kHeld;
    }
    // Queues the input first and then hands out what is ready, so one call can both take and give
    // frames. The time ratio is recorded elsewhere but not applied here, which is why the output
    // can be compared with the input sample by sample.
    void Process(xstretch_v1_2::Stream* stream, const float* const* in, std::int32_t count, std::int32_t,
                 float* const* out, std::int32_t capacity, std::int32_t, std::uint32_t finalCount,
                 std::uint32_t* produced, void*, void*) override {
        Record({"Process", 0.0, count, finalCount});
        auto* s = reinterpret_cast<FakeStream*>(stream);
        // An ordinary block is taken whole. A last block is cut to its final count, so a draining
        // call with final count 0 adds nothing, whatever its input buffers hold.
        const std::int32_t taken =
            finalCount == kNotFinal ? count : std::int32_t(std::min<std::uint32_t>(finalCount, count));
        for (std::size_t c = 0; c < s->queues.size(); ++c)
            for (std::int32_t i = 0; i < taken; ++i) s->queues[c].push_back(in[c][i]);
        // Stays set for the rest of the stream's life, so the held frames remain free to leave on
        // later draining calls.
        if (finalCount != kNotFinal) s->final = true;
        // The comparison with kHeld comes before the subtraction because the sizes are unsigned
        // and would wrap round. With enough capacity, a first block of 8192 gives 8092 frames, a
        // second gives 8192, and a last one of 3616 gives 3716, the held 100 included.
        const std::size_t ready = s->final ? s->queues[0].size()
                                           : (s->queues[0].size() > kHeld ? s->queues[0].size() - kHeld : 0);
        // What does not fit into the caller's buffers stays queued for the next call.
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(ready, std::size_t(capacity)));
        for (std::size_t c = 0; c < s->queues.size(); ++c)
            for (std::int32_t i = 0; i < n; ++i) {
                out[c][i] = s->queues[c].front();
                s->queues[c].pop_front();
            }
        *produced = static_cast<std::uint32_t>(n);
    }
    // Both conditions are needed: an empty queue before the last block just means that more input
    // is to come. Channel 0 can speak for the others because Process adds and removes equal counts
    // on each queue.
    bool IsFlushed(xstretch_v1_2::Stream* stream) override {
        auto* s = reinterpret_cast<FakeStream*>(stream);
        return s->final && s->queues[0].empty();
    }
    void FreeStream(xstretch_v1_2::Stream* stream) override {
        Record({"FreeStream"});
        // The cast back to FakeStream is needed for the delete to run the right destructor and
        // release the queues.
        delete reinterpret_cast<FakeStream*>(stream);
    }

private:
    struct FakeStream {
        std::vector<std::deque<float>> queues;
        bool final = false;
    };
    // Takes the same mutex as Log::Calls, so recording and reading may happen on different
    // threads.
    void Record(Call call) {
        std::lock_guard lock(log_->mutex);
        log_->calls.push_back(std::move(call));
    }
    std::shared_ptr<Log> log_;
};

class StretchDSPTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    // The factory is reset before Terminate, so a fake set by one test does not serve the next.
    // This also drops the log pointer that the factory's lambda holds.
    void TearDown() override {
        OutsideEngine::SetFactoryForTesting({});
        kwc::Terminate();
    }

    // Copied from the writer once the run is over, so a test can inspect it without touching the
    // writer again. The open events tell how often the output was opened and closed, in order.
    struct Rendered {
        Channels output;
        std::vector<bool> openEvents;
        bool finished = false;
    };
    // One run over frames [first, first + frames) of `input`, as the host drives it.
    static Rendered Render(StretchDSP& dsp, const Channels& input, std::int64_t first, std::int64_t frames) {
        const auto channels = static_cast<std::int32_t>(input.size());
        boost::intrusive_ptr<SignalReader> reader(new SignalReader(input));
        boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(channels));
        // Reader, writer, format and range are all in place before Resume, and the run starts
        // after it.
        dsp.SetReader(reader);
        dsp.SetWriter(writer);
        dsp.SetChannelCount(channels);
        dsp.SetSampleRate(48000);
        dsp.SetSelectionLeft(double(first));
        dsp.SetCurrentDuration(double(frames));
        dsp.Resume();
        dsp.OfflineRun(first, frames);
        // Waiting for the close before suspending lets the run reach its own end, so the snapshot
        // below holds the whole output. As an EXPECT, a failed wait still lets the rest of the
        // sequence run.
        EXPECT_TRUE(writer->WaitForClose());
        dsp.Suspend();
        Rendered r;
        const auto state = writer->Snapshot();
        r.output = state.channels;
        r.openEvents = state.openEvents;
        r.finished = dsp.OfflineProcessFinished();
        return r;
    }
};

// Checks one lengthening and one shortening: 150 % should give 144000 frames and 67 % should give
// 64320, within one block. The channels have different levels, and both must keep 440 Hz within
// 2.2 Hz.
TEST_F(StretchDSPTest, TheOutsideEngineStretchesAToneAndKeepsItsPitch) {
    const auto left = kwctest::Sine(440.0, kRate, 96000, 0.5f);
    const auto right = kwctest::Sine(440.0, kRate, 96000, 0.3f, 1.0);
    for (float percent : {150.0f, 67.0f}) {
        StretchDSP dsp;
        dsp.SetParameter(StretchDSP::kStretch, percent);
        const auto r = Render(dsp, {left, right}, 0, 96000);
        ASSERT_EQ(r.output.size(), 2u);
        const double expected = 96000.0 * percent / 100.0;
        for (const auto& out : r.output) {
            EXPECT_NEAR(double(out.size()), expected, double(StretchDSP::kOutsideBlock)) << percent;
            ASSERT_TRUE(kwctest::AllFinite(out));
            // The phase vocoder's shortening wobbles the zero crossings: the
            // pitch is the spectrum's peak.
            EXPECT_NEAR(kwctest::StrongestFrequency(out, kRate, 420.0, 460.0, 4000, 24000), 440.0, 440.0 * 0.005)
                << percent;
        }
    }
}

TEST_F(StretchDSPTest, TheOutsideEngineShiftsThePitchAtTheSameLength) {
    const auto tone = kwctest::Sine(440.0, kRate, 96000, 0.5f);
    StretchDSP dsp;
    dsp.SetParameter(StretchDSP::kPitchShift, 7.0f);
    const auto r = Render(dsp, {tone, tone}, 0, 96000);
    const auto& out = r.output[0];
    EXPECT_NEAR(double(out.size()), 96000.0, double(StretchDSP::kOutsideBlock));
    // Seven semitones up multiply the frequency by 2^(7/12), about 1.498, so 440 Hz becomes about
    // 659.3 Hz. The search band of 20 Hz either side leaves the original tone out.
    const double expected = 440.0 * std::exp2(7.0 / 12.0);
    EXPECT_NEAR(kwctest::StrongestFrequency(out, kRate, expected - 20.0, expected + 20.0, 4000, 24000), expected,
                expected * 0.005);
}

// Clicks every 0.25 s land where GetProcessedPosition puts them, and
// GetOriginalPosition takes them back: through the outside engine (linear)
// and through the own methods' gliding law, including a falling glide.
TEST_F(StretchDSPTest, ThePositionMappingFollowsTheMarkers) {
    std::vector<float> clicks(96000, 0.0f);
    // Seven clicks, from frame 6000 to frame 78000. The bound of 90000 keeps them away from the
    // end of the input, so the search window has sound on both sides.
    for (std::size_t at = 6000; at < 90000; at += 12000) clicks[at] = 1.0f;
    struct Row {
        const char* name;
        bool outside;
        float initial, final;
    };
    const Row rows[] = {{"outside, 150 %", true, 150.0f, 150.0f},
                        {"own, gliding 100 -> 200 %", false, 100.0f, 200.0f},
                        {"own, gliding 200 -> 50 %", false, 200.0f, 50.0f}};
    for (const Row& row : rows) {
        StretchDSP dsp;
        dsp.SetParameter(StretchDSP::kUseOutsideEngine, row.outside ? 1.0f : 0.0f);
        if (!row.outside) {
            // Varying speed: the own method whose law is the mapping's.
            dsp.SetParameter(StretchDSP::kLock, 1.0f);
            // Without gliding the initial stretch would hold for the whole run and the final one
            // would have no effect.
            dsp.SetParameter(StretchDSP::kGliding, 1.0f);
        }
        dsp.SetParameter(StretchDSP::kStretch, row.initial);
        dsp.SetParameter(StretchDSP::kFinalStretch, row.final);
        const auto r = Render(dsp, {clicks}, 0, 96000);
        const auto& out = r.output[0];
        for (std::size_t at = 6000; at < 90000; at += 12000) {
            // Asked after the run has been suspended, so the mapping must still describe the run
            // just made.
            const double mapped = dsp.GetProcessedPosition(double(at));
            // Where the click's energy lies within 10 ms of the mapped place
            // (a phase vocoder spreads a click over a few hundred frames).
            const auto from = static_cast<std::size_t>(std::max(mapped - 480.0, 0.0));
            // Sums for a centre of gravity: each sample weighs by its square, so its sign does not
            // matter and a spread click still gives one position between samples.
            double energy = 0.0, moment = 0.0;
            // The window is 960 frames, 480 either side of the mapped place, and is cut at the end
            // of the output.
            for (std::size_t i = from; i < std::min<std::size_t>(out.size(), from + 960); ++i) {
                energy += double(out[i]) * out[i];
                moment += double(out[i]) * out[i] * double(i);
            }
            // Stops here if the window is silent, as the division below would otherwise be by
            // zero.
            ASSERT_GT(energy, 0.0) << row.name << ", click at " << at;
            const double peak = moment / energy;
            EXPECT_NEAR(peak, mapped, 48.0) << row.name << ", click at " << at;
            // The tolerance doubles on the way back because the peak may already be 48 frames off.
            // At a stretch of 50 % one output frame covers two input frames, so that error grows
            // to 96.
            EXPECT_NEAR(dsp.GetOriginalPosition(peak), double(at), 48.0 * 2.0) << row.name;
        }
        // Positions past the end need care in the falling glide. From 200 to 50 % over 96000
        // frames the output is 120000 long, and the curve, if continued, peaks at 128000. Twice
        // the output length has no original position on it, yet the answer must be a finite
        // number.
        for (double y : {0.0, double(out.size()), 2.0 * double(out.size()), 1e9})
            EXPECT_TRUE(std::isfinite(dsp.GetOriginalPosition(y))) << row.name << " at " << y;
    }
}

TEST_F(StretchDSPTest, TheOutsideEngineSeesTheOperationsInOrderWithTheFinalCounts) {
    auto log = std::make_shared<RecordingEngine::Log>();
    // The lambda keeps its own reference to the log, and each engine it makes shares that one.
    OutsideEngine::SetFactoryForTesting([log] { return new RecordingEngine(log); });
    const auto noise = kwctest::WhiteNoise(20000, 0.5f);
    {
        // Lives in an inner scope so that its destruction, with the freeing of stream and engine,
        // is in the log before the log is read.
        StretchDSP dsp;
        dsp.SetParameter(StretchDSP::kPrecision, 0.8f);
        const auto r = Render(dsp, {noise, noise}, 0, 20000);
        ASSERT_EQ(r.output.size(), 2u);
        // The fake passes the input through: every frame comes out, in place.
        ASSERT_EQ(r.output[0].size(), 20000u);
        // Exact equality is fair because the fake copies samples. A lost, repeated or swapped
        // block would show at its first frame.
        for (std::size_t i = 0; i < 20000; ++i) ASSERT_EQ(r.output[0][i], noise[i]);
        EXPECT_TRUE(r.finished);
        // The stretch is still 100 % here, yet the answer allows for the largest one, 800 %: 1000
        // x 8 plus the held frames. A buffer of this size stays large enough when the stretch is
        // raised later.
        EXPECT_EQ(dsp.GetMaxOutputBlockSize(1000), 8000 + RecordingEngine::kHeld);
    }
    const auto calls = log->Calls();
    std::vector<std::string> ops;
    for (const auto& c : calls) ops.push_back(c.op);
    const std::vector<std::string> expectedStart = {"Create",     "CreateStream", "OutputSize",
                                                    "TimeRatio",  "PitchShift",   "FormantPreservation",
                                                    "FormantShift", "PitchCoherence", "OptionA"};
    // Makes sure the indexed reads below exist, and that the last two operations are not part of
    // the expected start.
    ASSERT_GE(ops.size(), expectedStart.size() + 3);
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + long(expectedStart.size())), expectedStart);
    EXPECT_EQ(calls[1].value, 1.0);  // quality at Precision 0.8
    EXPECT_EQ(calls[1].count, 2);    // channels
    EXPECT_EQ(calls[1].finalCount, 8192u);
    EXPECT_EQ(calls[3].value, 1.0);  // time ratio
    // Blocks of 8192, the last one with its count as the final count, then
    // draining calls with final count 0 until the stream is flushed.
    std::vector<std::pair<std::int64_t, std::uint32_t>> processes;
    for (const auto& c : calls)
        if (c.op == "Process") processes.push_back({c.count, c.finalCount});
    // 20000 frames are two full blocks of 8192 and a rest of 3616. The check comes first because
    // the next lines index three entries.
    ASSERT_GE(processes.size(), 3u);
    EXPECT_EQ(processes[0], std::make_pair(std::int64_t(8192), OutsideEngine::kNotFinal));
    EXPECT_EQ(processes[1], std::make_pair(std::int64_t(8192), OutsideEngine::kNotFinal));
    EXPECT_EQ(processes[2], std::make_pair(std::int64_t(20000 - 16384), std::uint32_t(20000 - 16384)));
    // There may be no such calls at all: if the last block's output had room for everything, the
    // stream is flushed already and the loop body does not run.
    for (std::size_t i = 3; i < processes.size(); ++i) EXPECT_EQ(processes[i].second, 0u);
    EXPECT_EQ(ops.back(), "Destroy");
    // The stream has to be freed while its engine still exists, so this comes just before Destroy.
    EXPECT_EQ(ops[ops.size() - 2], "FreeStream");
}

TEST_F(StretchDSPTest, MoreChannelsThanTheFirstRunHadAreRendered) {
    for (bool outside : {true, false}) {
        // One instance does both runs on purpose: whatever was set up for one channel in the first
        // has to grow to six in the second.
        StretchDSP dsp;
        dsp.SetParameter(StretchDSP::kUseOutsideEngine, outside ? 1.0f : 0.0f);
        dsp.SetParameter(StretchDSP::kStretch, 120.0f);
        const auto tone = kwctest::Sine(440.0, kRate, 30000, 0.5f);
        EXPECT_EQ(Render(dsp, {tone}, 0, 30000).output.size(), 1u);
        const auto r = Render(dsp, Channels(6, tone), 0, 30000);
        ASSERT_EQ(r.output.size(), 6u);
        for (const auto& out : r.output) {
            EXPECT_NEAR(double(out.size()), 36000.0, double(StretchDSP::kOutsideBlock));
            // A full sine of amplitude 0.5 has an RMS of about 0.354, so a channel left silent or
            // half filled would fall below 0.3.
            EXPECT_GT(kwctest::Rms(out), 0.3);
        }
    }
}

TEST_F(StretchDSPTest, WithoutAnOutsideEngineTheRunEndsAtOnceWithNothingWritten) {
    // Stands for a system where the outside engine cannot be made.
    OutsideEngine::SetFactoryForTesting([] { return nullptr; });
    StretchDSP dsp;
    const auto tone = kwctest::Sine(440.0, kRate, 30000, 0.5f);
    const auto r = Render(dsp, {tone}, 0, 30000);
    EXPECT_TRUE(r.output.empty() || r.output[0].empty());
    // The writer is opened and closed once even though nothing is written. Render waits for that
    // close, so a run that skipped it would leave the host waiting.
    EXPECT_EQ(r.openEvents, (std::vector<bool>{true, false}));
    EXPECT_TRUE(r.finished);
    // With no engine to ask, the block size comes back unchanged.
    EXPECT_EQ(dsp.GetMaxOutputBlockSize(1234), 1234);
}

TEST_F(StretchDSPTest, TheQualityLevelFollowsPrecisionAndThePreviewQuality) {
    auto log = std::make_shared<RecordingEngine::Log>();
    OutsideEngine::SetFactoryForTesting([log] { return new RecordingEngine(log); });
    const auto tone = kwctest::Sine(440.0, kRate, 2000, 0.5f);
    struct Row {
        float precision;
        bool preview;
        float previewQuality;
        double level;
    };
    // Without preview, Precision picks the level in steps: 0.79 is still 0, 0.8 gives 1 and 1.5
    // gives 2. In preview the preview quality is the level and Precision has no say, as 0.0 and
    // 2.0 show.
    const Row rows[] = {{0.79f, false, 12, 0}, {0.8f, false, 12, 1}, {1.5f, false, 12, 2},
                        {0.0f, true, 12, 12},  {2.0f, true, 11, 11}};
    for (const Row& row : rows) {
        // This setting belongs to the whole process, not to one instance, hence the reset to 12
        // after the loop.
        kwc::SetStretchPreviewQuality(row.previewQuality);
        StretchDSP dsp;
        dsp.SetParameter(StretchDSP::kPrecision, row.precision);
        dsp.SetParameter(StretchDSP::kPreviewMode, row.preview ? 1.0f : 0.0f);
        {
            std::lock_guard lock(log->mutex);
            // The log is shared by the rows. Clearing it before Resume makes the first
            // CreateStream found below belong to this row.
            log->calls.clear();
        }
        const auto channels = Channels{tone};
        // The run is driven by hand because Render waits for the writer to close, which a preview
        // does not do until it is suspended.
        boost::intrusive_ptr<SignalReader> reader(new SignalReader(channels));
        boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(1));
        dsp.SetReader(reader);
        dsp.SetWriter(writer);
        dsp.SetChannelCount(1);
        dsp.SetCurrentDuration(2000);
        dsp.Resume();
        dsp.OfflineRun(0, 2000);
        // A preview plays until suspended.
        ASSERT_TRUE(writer->WaitUntil([](const RecordingWriter::State& s) { return s.FramesTaken() >= 2000; }));
        dsp.Suspend();
        const auto calls = log->Calls();
        const auto created =
            std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == "CreateStream"; });
        ASSERT_NE(created, calls.end());
        EXPECT_EQ(created->value, row.level) << row.precision << (row.preview ? ", previewing" : "");
    }
    kwc::SetStretchPreviewQuality(12);
}

// The links between the values, as the host's controls rely on them.
TEST_F(StretchDSPTest, ValuesAreClampedAndLinked) {
    StretchDSP dsp;
    dsp.SetParameter(StretchDSP::kStretch, 1000.0f);
    EXPECT_EQ(dsp.GetParameter(StretchDSP::kStretch), 800.0f);
    // The linked value follows the clamped stretch, not the 1000 asked for.
    EXPECT_EQ(dsp.GetParameter(StretchDSP::kNewDuration), 800.0f);
    // A value that is not a number is ignored, and the last good one stays.
    dsp.SetParameter(StretchDSP::kStretch, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(dsp.GetParameter(StretchDSP::kStretch), 800.0f);
    // An unknown index reads as 0, and writing to it must do no harm.
    EXPECT_EQ(dsp.GetParameter(99), 0.0f);
    dsp.SetParameter(99, 1.0f);

    // The lock ties pitch and duration.
    StretchDSP locked;
    locked.SetParameter(StretchDSP::kPreservePitch, 0.0f);
    locked.SetParameter(StretchDSP::kLock, 1.0f);
    // With pitch not preserved, an octave up means twice the speed: 100 / 2^(12 / 12) = 50 %.
    locked.SetParameter(StretchDSP::kPitchShift, 12.0f);
    EXPECT_FLOAT_EQ(locked.GetParameter(StretchDSP::kStretch), 50.0f);
    EXPECT_FLOAT_EQ(locked.GetParameter(StretchDSP::kNewDuration), 50.0f);
    StretchDSP keeping;
    keeping.SetParameter(StretchDSP::kLock, 1.0f);
    // The link also works from stretch to pitch: twice the length is half the speed, so the pitch
    // is -12 x log2(2) = -12 semitones.
    keeping.SetParameter(StretchDSP::kStretch, 200.0f);
    EXPECT_FLOAT_EQ(keeping.GetParameter(StretchDSP::kPitchShift), -12.0f);

    // Automatic splicing defaults for 100 %.
    StretchDSP automatic;
    automatic.SetParameter(StretchDSP::kAppropriateDefaults, 1.0f);
    EXPECT_NEAR(automatic.GetParameter(StretchDSP::kOverlapping), 27.0 + 27.0 * std::log10(1.16), 1e-4);
    EXPECT_NEAR(automatic.GetParameter(StretchDSP::kSplicingFrequency), 48.0, 1e-4);

    // The spectral latch discards its first value and, once on, resets the stretch.
    StretchDSP latch;
    latch.SetParameter(StretchDSP::kStretch, 150.0f);
    // The first write is swallowed: the value still reads -1 and the stretch is untouched. The
    // same write repeated below is the one that takes effect.
    latch.SetParameter(StretchDSP::kSpectral, 1.49f);
    EXPECT_EQ(latch.GetParameter(StretchDSP::kSpectral), -1.0f);
    EXPECT_EQ(latch.GetParameter(StretchDSP::kStretch), 150.0f);
    latch.SetParameter(StretchDSP::kSpectral, 1.49f);
    EXPECT_EQ(latch.GetParameter(StretchDSP::kSpectral), 1.49f);
    EXPECT_EQ(latch.GetParameter(StretchDSP::kStretch), 100.0f);
    EXPECT_EQ(latch.GetParameter(StretchDSP::kPreservePitch), 0.0f);
    latch.SetParameter(StretchDSP::kStretch, 150.0f);
    // Once on, the latch cannot be written back to 0. It keeps 1.49, and the stretch reads 100
    // again in spite of the 150 just set.
    latch.SetParameter(StretchDSP::kSpectral, 0.0f);
    EXPECT_EQ(latch.GetParameter(StretchDSP::kSpectral), 1.49f);
    EXPECT_EQ(latch.GetParameter(StretchDSP::kStretch), 100.0f);

    // Is Processing follows Resume and Suspend only.
    StretchDSP processing;
    processing.SetParameter(StretchDSP::kIsProcessing, 1.0f);
    EXPECT_EQ(processing.GetParameter(StretchDSP::kIsProcessing), 0.0f);
    // No reader or writer is set, so the status here depends on Resume alone.
    processing.Resume();
    EXPECT_EQ(processing.GetParameter(StretchDSP::kIsProcessing), 1.0f);
    // Previewing is switched only between runs.
    processing.SetParameter(StretchDSP::kPreviewMode, 1.0f);
    EXPECT_EQ(processing.GetParameter(StretchDSP::kPreviewMode), 0.0f);
    processing.Suspend();
    EXPECT_EQ(processing.GetParameter(StretchDSP::kIsProcessing), 0.0f);
}

TEST_F(StretchDSPTest, ThePositionMappingOfTheExamples) {
    StretchDSP linear;
    linear.SetParameter(StretchDSP::kStretch, 150.0f);
    // The forward mapping adds half a frame: 1000 x 1.5 + 0.5. The way back adds it too, 1500 /
    // 1.5 + 0.5, so the two are not exact inverses of each other.
    EXPECT_DOUBLE_EQ(linear.GetProcessedPosition(1000.0), 1500.5);
    EXPECT_DOUBLE_EQ(linear.GetOriginalPosition(1500.0), 1000.5);
    EXPECT_DOUBLE_EQ(linear.GetProcessedScale(), 1.5);

    StretchDSP gliding;
    gliding.SetParameter(StretchDSP::kUseOutsideEngine, 0.0f);
    gliding.SetParameter(StretchDSP::kGliding, 1.0f);
    gliding.SetParameter(StretchDSP::kFinalStretch, 200.0f);
    // The glide is spread over the duration, so the mapping needs it. From the default 100 % to
    // 200 % over 1000 frames the mean stretch is 150 %, which gives the same three answers as the
    // linear case.
    gliding.SetCurrentDuration(1000.0);
    gliding.Resume();
    EXPECT_DOUBLE_EQ(gliding.GetProcessedPosition(1000.0), 1500.5);
    EXPECT_DOUBLE_EQ(gliding.GetOriginalPosition(1500.0), 1000.5);
    EXPECT_DOUBLE_EQ(gliding.GetProcessedScale(), 1.5);
    gliding.Suspend();
}

} // namespace
