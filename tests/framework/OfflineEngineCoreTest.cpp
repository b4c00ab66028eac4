/*
 * Exercises the engine's run cycle: Resume arms it, Start opens the writer and posts a job, the
 * job renders passes from reader to writer, and Suspend stops it and waits until it has ended.
 * Most checks read the recording writer, which logs openings and closings, counts refused calls
 * and keeps the frames it took. Making that writer refuse or fill up holds the job at a known
 * point, so cancelling, a second Start and destruction can be tested without relying on timing.
 * Further tests cover preview looping, failures, setter limits and a Start without the library.
 */
#include "framework/OfflineEngineCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "library/Library.h"
#include "support/OfflineFakes.h"
#include "TestOfflineEngine.h"
#include "support/Deadline.h"

namespace {

using kwctest::RampReader;
using kwctest::RecordingWriter;
using kwctest::TestOfflineEngine;
using State = RecordingWriter::State;

// Not zero, so that mixing up a position within the selection with a position in the source
// changes the expected samples.
constexpr std::int64_t kSelectionStart = 1000;

// Engines are locals of the test body, so they are destroyed before TearDown terminates the
// library that runs their jobs.
class OfflineEngineCoreTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }

    // Gives the engine a ramp reader and a recording writer over a selection.
    void Prepare(TestOfflineEngine& engine, std::int64_t duration, std::int32_t channels = 2) {
        engine.SetChannelCount(channels);
        engine.SetSelectionLeft(static_cast<double>(kSelectionStart));
        engine.SetCurrentDuration(static_cast<double>(duration));
        engine.SetReader(reader);
        engine.SetWriter(writer);
    }

    // A complete run from Resume until the job has closed the writer and ended.
    void RunToEnd(TestOfflineEngine& engine, std::int64_t duration) {
        // The ASSERT macros return from this helper only, not from the test that called it.
        // Callers therefore wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        Prepare(engine, duration);
        engine.Resume();
        ASSERT_TRUE(engine.Start(kSelectionStart, duration));
        ASSERT_TRUE(writer->WaitForClose());
        engine.Suspend(); // returns once the job has opened the gate
    }

    // Tests may replace these two, but must do so before Prepare, which is where the engine
    // receives them.
    boost::intrusive_ptr<RampReader> reader{new RampReader};
    boost::intrusive_ptr<RecordingWriter> writer{new RecordingWriter(2)};
};

// A braced list cannot be passed straight to EXPECT_EQ, because the macro would split it at its
// commas. In the list true is an opening of the writer and false a closing.
std::vector<bool> Events(std::initializer_list<bool> e) { return e; }

TEST_F(OfflineEngineCoreTest, FreshEngineIsFinishedAndSuspendReturnsAtOnce) {
    TestOfflineEngine engine;
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_FALSE(engine.IsJobPending());
    engine.Suspend();
    // Repeating Suspend with no job pending must not block either.
    engine.Suspend();
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_EQ(engine.passes.load(), 0);
}

struct RunCase {
    std::int64_t duration;
    std::int64_t latency;
    bool preRollAdvances;
    // The most frames the writer takes in one call; 1 << 20 is more than any of the runs here
    // needs.
    std::int32_t writerMaxPerCall;
};

class OfflineEngineRunTest : public OfflineEngineCoreTest, public ::testing::WithParamInterface<RunCase> {};

// One pass renders exactly the selection, in blocks of any remainder, after the
// pre-roll; a writer that takes little at a time still receives every frame.
TEST_P(OfflineEngineRunTest, RunRendersTheSelectionOnceAndClosesTheWriter) {
    const RunCase c = GetParam();
    // Replaced before RunToEnd, whose Prepare call hands the writer to the engine.
    writer.reset(new RecordingWriter(2, c.writerMaxPerCall));
    TestOfflineEngine engine(TestOfflineEngine::Settings(c.preRollAdvances));
    engine.latency = c.latency;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(engine, c.duration));

    const State s = writer->Snapshot();
    // One opening and one closing are expected even for the case of zero frames, which also counts
    // as one pass.
    EXPECT_EQ(s.openEvents, Events({true, false}));
    EXPECT_EQ(engine.passes.load(), 1);
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_FALSE(engine.IsJobPending());
    // After a complete pass the position is back at the selection start, not at its end.
    EXPECT_EQ(engine.GetPosition(), kSelectionStart);
    ASSERT_EQ(s.FramesTaken(), c.duration);
    // Where the first delivered frame comes from. With a latency of 70 and an advancing pre-roll
    // the reader has already moved 70 frames, so output starts at source frame 1070; without
    // advancing it starts at 1000.
    const std::int64_t firstRead = kSelectionStart + (c.preRollAdvances ? c.latency : 0);
    for (std::int32_t ch = 0; ch < 2; ++ch)
        for (std::int64_t i = 0; i < c.duration; ++i)
            ASSERT_EQ(s.channels[ch][i], TestOfflineEngine::Transform(RampReader::Value(ch, firstRead + i)))
                << "channel " << ch << " frame " << i;
}

// The block is 64 frames. 150 leaves a remainder of 22, 128 is exactly two blocks, and a latency
// of 70 is longer than one block. At 7 frames per call a full block needs ten calls, so the engine
// has to keep offering the rest of a block.
INSTANTIATE_TEST_SUITE_P(Cases, OfflineEngineRunTest,
                         ::testing::Values(RunCase{0, 0, true, 1 << 20}, RunCase{150, 0, true, 1 << 20},
                                           RunCase{128, 70, true, 1 << 20}, RunCase{100, 70, false, 1 << 20},
                                           RunCase{200, 0, true, 7}));

TEST_F(OfflineEngineCoreTest, RunWithoutResumeAfterAFinishedRunRendersNothing) {
    TestOfflineEngine engine;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(engine, 100));

    // Start still succeeds and its job opens and closes the writer, but without a Resume the
    // engine is still finished and no second pass runs.
    ASSERT_TRUE(engine.Start(kSelectionStart, 100));
    // The first run left two events, so four means that the second opening and closing have both
    // been recorded.
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.openEvents.size() == 4; }));
    engine.Suspend();
    EXPECT_EQ(writer->Snapshot().openEvents, Events({true, false, true, false}));
    EXPECT_EQ(engine.passes.load(), 1);
    EXPECT_EQ(writer->Snapshot().FramesTaken(), 100);
    EXPECT_TRUE(engine.IsFinished());
}

TEST_F(OfflineEngineCoreTest, SecondStartWhileAJobIsPendingPostsNothing) {
    TestOfflineEngine engine;
    Prepare(engine, 100);
    // A writer that takes nothing keeps the job from finishing, so it is certain to be pending
    // when the second Start comes.
    writer->SetAccepting(false);
    engine.Resume();
    ASSERT_TRUE(engine.Start(kSelectionStart, 100));
    // A refused call proves that the job has reached the writer.
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.refusedCalls > 0; }));

    EXPECT_FALSE(engine.Start(kSelectionStart, 100));
    // The rejected Start must not open the writer again.
    EXPECT_EQ(writer->Snapshot().openEvents, Events({true}));

    // Releases the held job, which then completes as if the second Start had never been made.
    writer->SetAccepting(true);
    ASSERT_TRUE(writer->WaitForClose());
    engine.Suspend();
    EXPECT_EQ(engine.passes.load(), 1);
    EXPECT_EQ(writer->Snapshot().openEvents, Events({true, false}));
    EXPECT_EQ(writer->Snapshot().FramesTaken(), 100);
}

TEST_F(OfflineEngineCoreTest, SuspendDuringAPassWaitsForTheJobAndKeepsThePositionOfAWritingPass) {
    TestOfflineEngine engine;
    Prepare(engine, 1 << 20);
    // One block goes out, then the writer stays full.
    writer->SetFrameLimit(TestOfflineEngine::kBlock);
    engine.Resume();
    ASSERT_TRUE(engine.Start(kSelectionStart, 1 << 20));
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.refusedCalls > 0; }));

    // The writer will not take more, so Suspend has to break the job's wait for space; otherwise
    // this call would hang.
    engine.Suspend();
    EXPECT_FALSE(engine.IsJobPending());
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(writer->Snapshot().openEvents, Events({true, false}));
    // A stopped pass that had written frames does not return to the selection start.
    EXPECT_GT(engine.GetFramesWritten(), 0);
    // The position is 1064: the 64 frames that the writer took count, the block it refused does
    // not.
    EXPECT_EQ(engine.GetPosition(), kSelectionStart + TestOfflineEngine::kBlock);
}

TEST_F(OfflineEngineCoreTest, PreviewLoopsTheSelectionUntilSuspended) {
    constexpr std::int64_t kDuration = 150; // not a multiple of the block
    // 50 frames per call fits neither the 64-frame block nor the loop's last piece of 22, so
    // blocks are split while looping.
    writer.reset(new RecordingWriter(2, 50));
    TestOfflineEngine engine;
    engine.preview = true;
    Prepare(engine, kDuration);
    engine.Resume();
    ASSERT_TRUE(engine.Start(kSelectionStart, kDuration));
    // 600 frames can only come from at least four loops of 150.
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.FramesTaken() >= 4 * kDuration; }));
    engine.Suspend();

    const State s = writer->Snapshot();
    // The loops share one opening; the writer is not closed and reopened between them.
    EXPECT_EQ(s.openEvents, Events({true, false}));
    // A lower bound, because how many more loops run before Suspend takes effect depends on
    // timing.
    EXPECT_GE(engine.passes.load(), 4);
    // Every loop restarts at the selection start after exactly `duration` frames.
    for (std::int64_t i = 0; i < s.FramesTaken(); ++i)
        ASSERT_EQ(s.channels[1][i], TestOfflineEngine::Transform(RampReader::Value(1, kSelectionStart + i % kDuration)))
            << "frame " << i;
    EXPECT_FALSE(engine.IsRestartRequested());
}

// An engine whose pass hands over more than the duration: the preview cut keeps
// each loop to the duration and silences the rest of the pass.
class OverlongPassEngine : public TestOfflineEngine {
public:
    OverlongPassEngine() { preview = true; }
    // The job calls the virtual RunPass, so it has to end while this class still exists. Leaving
    // that to the base destructor would be too late, since the derived part is already gone by
    // then.
    ~OverlongPassEngine() override { Shutdown(); }

protected:
    void RunPass() override {
        ++passes;
        // One buffer holds both channels one after the other, the second starting at kBlock. Each
        // is a ramp from 0 to 63.
        std::vector<float> block(kBlock * 2);
        for (std::int32_t i = 0; i < kBlock * 2; ++i) block[i] = static_cast<float>(i % kBlock);
        const float* channels[2] = {block.data(), block.data() + kBlock};
        // Offers 192 frames against a duration of 100: the first block goes out whole, 36 frames
        // of the second follow, and nothing of the third.
        for (int b = 0; b < 3; ++b) WriteStep(channels, kBlock);
        // Cleared after the writes, so that the cut still applies to them, and before EndPass, so
        // that no further loop follows.
        preview = false; // one pass is enough
        EndPass();
    }
};

TEST_F(OfflineEngineCoreTest, PreviewCutNeverHandsMoreThanTheDurationPerPass) {
    OverlongPassEngine engine;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(engine, 100));
    const State s = writer->Snapshot();
    ASSERT_EQ(s.FramesTaken(), 100);
    // Frame 63 is the last of the first block, frame 64 the first of the second, and frame 99 has
    // the value 99 - 64 = 35, the last one before the cut.
    EXPECT_EQ(s.channels[0][63], 63.0f);
    EXPECT_EQ(s.channels[0][64], 0.0f);
    EXPECT_EQ(s.channels[0][99], 35.0f);
    EXPECT_EQ(engine.GetFramesWritten(), 0);
}

TEST_F(OfflineEngineCoreTest, DestructionWhileRunningWaitsForTheJobAndReleasesReaderAndWriter) {
    // Held by pointer so that the test decides when the engine is destroyed.
    auto engine = std::make_unique<TestOfflineEngine>();
    Prepare(*engine, 1 << 20);
    writer->SetAccepting(false);
    engine->Resume();
    ASSERT_TRUE(engine->Start(kSelectionStart, 1 << 20));
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.refusedCalls > 0; }));
    // Destroys the engine while its job is stuck at the writer. The destructor may return only
    // after the job has closed the writer and let go of it.
    engine.reset();
    EXPECT_EQ(writer->Snapshot().openEvents, Events({true, false}));
    // One reference is left, the fixture's own, so neither the engine nor its job still holds the
    // object.
    EXPECT_EQ(writer->UseCount(), 1);
    EXPECT_EQ(reader->UseCount(), 1);
}

TEST_F(OfflineEngineCoreTest, AFailingBlockEndsTheRunCleanly) {
    TestOfflineEngine engine;
    engine.failBlocks = true;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(engine, 1000));
    EXPECT_TRUE(engine.IsFinished());
    // 1000 frames would take sixteen blocks; the run stops at the first one that fails instead of
    // trying the others.
    EXPECT_EQ(engine.blocks.load(), 1);
    EXPECT_EQ(writer->Snapshot().FramesTaken(), 0);
}

// A run that cannot go on is a failure the host can read, not a finished run;
// the writer is closed all the same, and the next run starts clean.
TEST_F(OfflineEngineCoreTest, ARunThatCannotGoOnEndsAsAFailureAndTheNextStartsClean) {
    struct Case {
        const char* what;
        // Receives all three objects so that each case can break the one it is about.
        std::function<void(TestOfflineEngine&, RampReader&, RecordingWriter&)> breakIt;
        const char* cause;
    };
    // The three causes strike at different points: processing fails on the first block, the reader
    // fails at source frame 1200, which is 200 frames into the run, and the writer refuses after
    // two blocks, or 128 frames.
    const Case cases[] = {
        {"processing throws", [](TestOfflineEngine& e, RampReader&, RecordingWriter&) { e.failBlocks = true; },
         "block failed"},
        {"the reader throws",
         [](TestOfflineEngine&, RampReader& r, RecordingWriter&) { r.SetFailingFrom(kSelectionStart + 200); },
         "the source cannot be read"},
        {"the writer refuses",
         [](TestOfflineEngine&, RampReader&, RecordingWriter& w) {
             w.SetFrameLimit(TestOfflineEngine::kBlock * 2);
             // This is what makes it a failure. With the frame limit alone the writer is merely
             // full and the engine keeps waiting for space, as in the Suspend test above.
             w.SetRefusingAtLimit(true);
         },
         "the writer refused the output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reader.reset(new RampReader);
        writer.reset(new RecordingWriter(2));
        TestOfflineEngine engine;
        // Has to come before RunToEnd, which attaches the reader and writer and starts the run.
        c.breakIt(engine, *reader, *writer);
        ASSERT_NO_FATAL_FAILURE(RunToEnd(engine, 1000));
        EXPECT_TRUE(engine.IsFinished());
        EXPECT_TRUE(engine.HasFailed());
        EXPECT_EQ(engine.GetFailure(), c.cause);
        // Only an upper bound, since the number of frames delivered before the break differs from
        // case to case.
        EXPECT_LT(writer->Snapshot().FramesTaken(), 1000);
        EXPECT_EQ(writer->Snapshot().openEvents, Events({true, false}));

        // Mended, the same engine renders the whole selection and reports no failure.
        engine.failBlocks = false;
        // A fresh pair replaces the broken one; RunToEnd attaches it to the same engine, and its
        // Resume clears the old failure.
        reader.reset(new RampReader);
        writer.reset(new RecordingWriter(2));
        ASSERT_NO_FATAL_FAILURE(RunToEnd(engine, 1000));
        EXPECT_FALSE(engine.HasFailed());
        EXPECT_EQ(engine.GetFailure(), "");
        EXPECT_EQ(writer->Snapshot().FramesTaken(), 1000);
    }
}

TEST_F(OfflineEngineCoreTest, ACancelledRunIsNotAFailure) {
    TestOfflineEngine engine;
    Prepare(engine, 1 << 20);
    // A writer that is not accepting makes the job wait. That is not a refusal of the output, so
    // ending the wait with Suspend leaves no failure behind.
    writer->SetAccepting(false);
    engine.Resume();
    ASSERT_TRUE(engine.Start(kSelectionStart, 1 << 20));
    ASSERT_TRUE(writer->WaitUntil([](const State& s) { return s.refusedCalls > 0; }));
    engine.Suspend();
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_FALSE(engine.HasFailed());
}

TEST_F(OfflineEngineCoreTest, WithoutReaderOrWriterTheRunProcessesSilence) {
    TestOfflineEngine engine;
    engine.SetCurrentDuration(300);
    engine.Resume();
    ASSERT_TRUE(engine.Start(0, 300));
    // There is no writer whose closing could be awaited, so the test polls the engine itself.
    EXPECT_TRUE(kwctest::WaitUntil([&] { return engine.IsFinished(); })) << "the run never ended";
    engine.Suspend();
    // The count advances by the whole duration although nothing receives the frames.
    EXPECT_EQ(engine.GetFramesWritten(), 300);
    EXPECT_EQ(engine.passes.load(), 1);
}

TEST_F(OfflineEngineCoreTest, ResumeResetsFlagsAndPositions) {
    TestOfflineEngine engine;
    Prepare(engine, 100);
    // Suspending first sets the stop request, so that Resume has something to clear.
    engine.Suspend();
    EXPECT_TRUE(engine.IsStopRequested());
    engine.Resume();
    EXPECT_FALSE(engine.IsStopRequested());
    EXPECT_FALSE(engine.IsRestartRequested());
    EXPECT_FALSE(engine.IsFinished());
    EXPECT_EQ(engine.GetPosition(), kSelectionStart);
    EXPECT_EQ(engine.GetFramesWritten(), 0);
    // Counts calls of the engine's resume hook: one Resume, one call.
    EXPECT_EQ(engine.resumes.load(), 1);
}

// Runs without the fixture, because the setters do not need the library.
TEST(OfflineEngineCoreSetters, RefuseValuesTheEngineCannotHold) {
    TestOfflineEngine engine;
    ASSERT_TRUE(engine.SetSelectionLeft(44.9));
    ASSERT_TRUE(engine.SetCurrentDuration(10.7));
    ASSERT_TRUE(engine.SetChannelCount(3));
    ASSERT_TRUE(engine.SetSampleRate(48000));
    EXPECT_EQ(engine.GetSelectionStart(), 44);
    // Setting the selection start moves the current position along with it.
    EXPECT_EQ(engine.GetPosition(), 44);
    EXPECT_EQ(engine.GetDuration(), 10);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Converting NaN, an infinity or a value beyond the 64-bit range to an integer is undefined in
    // C++, so these must be refused before the conversion. 1e19 is finite but above the limit of
    // about 9.22e18.
    for (double bad : {nan, inf, -inf, 1e19, -1e19}) {
        EXPECT_FALSE(engine.SetSelectionLeft(bad)) << bad;
        EXPECT_FALSE(engine.SetCurrentDuration(bad)) << bad;
    }
    // This value would fit the type; it is refused because a duration cannot be negative.
    EXPECT_FALSE(engine.SetCurrentDuration(-1));
    for (std::int32_t bad : {0, -1, 33}) EXPECT_FALSE(engine.SetChannelCount(bad)) << bad;
    for (std::int32_t bad : {0, -44100}) EXPECT_FALSE(engine.SetSampleRate(bad)) << bad;

    // A refused call leaves the earlier value in place; it neither clamps nor resets it.
    EXPECT_EQ(engine.GetSelectionStart(), 44);
    EXPECT_EQ(engine.GetDuration(), 10);
    EXPECT_EQ(engine.GetChannelCount(), 3);
    EXPECT_EQ(engine.GetSampleRate(), 48000);
}

TEST(OfflineEngineCoreWithoutLibrary, ARunThatCannotBePostedEndsAtOnce) {
    // The test depends on the library being down. An Initialize left open by another test would
    // let the job be posted and defeat the check.
    ASSERT_EQ(kwc::GetUseCount(), 0);
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(2));
    TestOfflineEngine engine;
    engine.SetWriter(writer);
    engine.SetCurrentDuration(100);
    engine.Resume();
    EXPECT_FALSE(engine.Start(0, 100));
    EXPECT_TRUE(engine.IsFinished());
    EXPECT_FALSE(engine.IsJobPending());
    // The writer was already open when posting failed, so Start has to close it again itself; no
    // job will do that.
    EXPECT_EQ(writer->Snapshot().openEvents, Events({true, false}));
    engine.Suspend(); // must not wait for a job that never runs
    EXPECT_EQ(engine.passes.load(), 0);
}

TEST_F(OfflineEngineCoreTest, StartingAndCancellingAThousandTimesNeitherHangsNorLeaks) {
    TestOfflineEngine engine;
    Prepare(engine, 1 << 20);
    writer->SetAccepting(false);
    constexpr int kRuns = 1000;
    for (int i = 0; i < kRuns; ++i) {
        engine.Resume();
        ASSERT_TRUE(engine.Start(kSelectionStart, 1 << 20)) << "run " << i;
        // Follows Start at once, so over the thousand runs the stop can land before the job has
        // begun or while it waits at the writer.
        engine.Suspend();
        ASSERT_FALSE(engine.IsJobPending()) << "run " << i;
        ASSERT_TRUE(engine.IsFinished()) << "run " << i;
    }
    const State s = writer->Snapshot();
    // Checked before the loop: 1000 runs give 2000 events. Openings sit at even indexes and
    // closings at odd ones, so no run opened the writer while the previous one still had it open.
    ASSERT_EQ(s.openEvents.size(), 2u * kRuns);
    for (std::size_t i = 0; i < s.openEvents.size(); ++i) ASSERT_EQ(s.openEvents[i], i % 2 == 0) << i;
    EXPECT_FALSE(s.open);
    // Only the engine's own reference remains besides ours.
    EXPECT_EQ(writer->UseCount(), 2);
    EXPECT_EQ(reader->UseCount(), 2);
}

} // namespace
