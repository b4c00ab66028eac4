/*
 * Drives an offline component the way a host would and checks that settings, the reader, the
 * writer and run failures pass between it and its engine. The component under test holds its
 * engine by value and returns it from GetEngine, so a test can act on the component and then look
 * straight at the engine. The rendering tests keep one order: configure, Resume, OfflineRun,
 * follow the writer until it closes, Suspend. The library is initialized before each test body and
 * terminated after it, since the run is a job that needs the library.
 */
#include "framework/OfflineEngineComponent.h"

#include <gtest/gtest.h>

#include "framework/DefaultOfflineWriter.h"
#include "library/Library.h"
#include "support/OfflineFakes.h"
#include "TestOfflineEngine.h"
#include "zormediatypes/ChannelLayout.h"
#include "support/Deadline.h"

namespace {

using kwctest::RampReader;
using kwctest::TestOfflineEngine;

class TestOfflineComponent : public kwc::components::OfflineEngineComponent {
public:
    TestOfflineComponent()
        : OfflineEngineComponent(kwc::AsciiToUTF16String("test"), kwc::AsciiToUTF16String("Test"),
                                 kwc::components::kOfflineMaxChannels) {}
    // Public so that a test can set switches such as failBlocks and compare engine state with what
    // went in through the component.
    TestOfflineEngine engine;

protected:
    kwc::OfflineEngineCore& GetEngine() override { return engine; }
};

class OfflineEngineComponentTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};

TEST_F(OfflineEngineComponentTest, HostOperationsReachTheEngine) {
    boost::intrusive_ptr<TestOfflineComponent> component(new TestOfflineComponent);
    EXPECT_TRUE(component->IsOfflineProcess());
    EXPECT_TRUE(component->OfflineProcessFinished());

    // Fractions are cut, not rounded: 48000.7 becomes 48000 in the engine and a selection start of
    // 12.9 becomes 12, where rounding would give 13.
    component->SetSampleRate(48000.7f);
    component->SetSelectionLeft(12.9);
    component->SetCurrentDuration(300.2);
    component->RequestIOConfiguration({zormediatypes::CreateChannelLayout(6)},
                                      {zormediatypes::CreateChannelLayout(6)});
    EXPECT_EQ(component->engine.GetSampleRate(), 48000);
    EXPECT_EQ(component->engine.GetSelectionStart(), 12);
    EXPECT_EQ(component->engine.GetDuration(), 300);
    EXPECT_EQ(component->engine.GetChannelCount(), 6);
    EXPECT_EQ(component->GetSampleRate(), 48000.7f); // the host base keeps its own

    // A rate the engine cannot use stays with the host base only.
    component->SetSampleRate(std::numeric_limits<float>::quiet_NaN());
    // NaN has no integer value, so the engine still holds the 48000 from the earlier call.
    EXPECT_EQ(component->engine.GetSampleRate(), 48000);

    boost::intrusive_ptr<RampReader> reader(new RampReader);
    component->SetOfflineReader(reader);
    EXPECT_EQ(component->engine.GetReader(), reader);

    component->Resume();
    EXPECT_TRUE(component->IsActive());
    // Resume alone ends the finished state, before any run has been started.
    EXPECT_FALSE(component->OfflineProcessFinished());
    component->Suspend();
    EXPECT_FALSE(component->IsActive());
    EXPECT_TRUE(component->engine.IsStopRequested());
}

// The road a host takes: configure, give a reader and a default writer, Resume,
// OfflineRun, drain the writer on its own thread until the run is over, Suspend.
TEST_F(OfflineEngineComponentTest, AHostDrainsAWholeRunThroughTheDefaultWriter) {
    constexpr std::int64_t kStart = 500;
    constexpr std::int64_t kDuration = 10000;
    boost::intrusive_ptr<TestOfflineComponent> component(new TestOfflineComponent);
    component->RequestIOConfiguration({zormediatypes::CreateChannelLayout(1)},
                                      {zormediatypes::CreateChannelLayout(1)});
    component->SetSampleRate(44100);
    component->SetSelectionLeft(kStart);
    component->SetCurrentDuration(kDuration);
    boost::intrusive_ptr<kwc::DefaultOfflineWriter> writer(new kwc::DefaultOfflineWriter);
    writer->Initialize(1, 256); // far smaller than the run: both sides must wait for each other
    component->SetOfflineReader(new RampReader);
    component->SetOfflineWriter(writer);

    component->Resume();
    ASSERT_TRUE(component->OfflineRun(kStart, kDuration));
    std::vector<float> out;
    std::vector<float> block(300);
    float* channels[1] = {block.data()};
    const kwctest::Deadline deadline;
    for (;;) {
        // Asks for up to 300 frames and gets n, which may be fewer. The channel pointer stays at
        // the start of block, so the first n samples are the new ones.
        const std::int32_t n = writer->GetAudio(channels, 1, 300);
        // Zero frames alone may just mean that the job is behind. The stored count is read after
        // the closed check because a last block can arrive between GetAudio and the closing; it
        // then shows up as stored frames and the next round fetches it.
        if (n == 0 && !writer->IsOpenToWrite() && writer->GetStoredFrames() == 0) break;
        // Turns a stalled run into a test failure instead of an endless loop; the break still
        // leads to Suspend.
        if (deadline.Passed()) {
            ADD_FAILURE() << "the run stopped writing";
            break;
        }
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    component->Suspend();
    EXPECT_TRUE(component->OfflineProcessFinished());
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kDuration));
    // Output frame i must come from source frame 500 + i, so the run covers 500 to 10499. A frame
    // lost, doubled or swapped between the two threads shifts the ramp and shows at its index.
    for (std::int64_t i = 0; i < kDuration; ++i)
        ASSERT_EQ(out[i], TestOfflineEngine::Transform(RampReader::Value(0, kStart + i))) << i;
}

// The host learns of a failed run through the component, and Resume clears it.
TEST_F(OfflineEngineComponentTest, AFailedRunIsReportedThroughTheComponent) {
    boost::intrusive_ptr<TestOfflineComponent> component(new TestOfflineComponent);
    component->SetCurrentDuration(1000);
    boost::intrusive_ptr<kwctest::RecordingWriter> writer(new kwctest::RecordingWriter(2));
    component->SetOfflineWriter(writer);
    component->engine.failBlocks = true;
    component->Resume();
    // True means that the run was started. The block fails later, inside the job, so the failure
    // can be read only after the writer has closed.
    ASSERT_TRUE(component->OfflineRun(0, 1000));
    ASSERT_TRUE(writer->WaitForClose());
    component->Suspend();
    EXPECT_TRUE(component->OfflineProcessFinished());
    EXPECT_TRUE(component->HasOfflineRunFailed());
    EXPECT_EQ(component->GetOfflineRunFailure(), "block failed");
    component->Resume();
    EXPECT_FALSE(component->HasOfflineRunFailed());
    EXPECT_EQ(component->GetOfflineRunFailure(), "");
}

} // namespace
