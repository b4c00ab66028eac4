/*
 * Exercises the counted start and stop of the library. The first Initialize brings up a shared
 * executor, a capture core and the filter host; further calls only raise the use count, and the
 * Terminate that takes it to zero finishes the queued tasks and releases the core. Count, hooks
 * and executor are global, so the fixture demands a count of zero, installs hooks that count, and
 * ends every use a test left open before it restores the previous hooks.
 */
#include "library/Library.h"

#include <gtest/gtest.h>

#include <atomic>

#include "library/ConsoleCommands.h"
#include "zoraudiofilterhost/Registry.h"
#include "zorcore/Console.h"
#include "zorcore/Threads.h"

namespace {

// The hooks are plain functions without a context argument, so their counts live at namespace
// scope and SetUp resets them.
std::atomic<int> gCoresCreated{0};
std::atomic<int> gCoresReleased{0};
void CreateCore() { ++gCoresCreated; }
void ReleaseCore() { ++gCoresReleased; }

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Hooks may only be swapped while the library is unused; otherwise a core made by the
        // previous hooks would be released through ReleaseCore and counted here.
        ASSERT_EQ(kwc::GetUseCount(), 0);
        gCoresCreated = 0;
        gCoresReleased = 0;
        previousHooks_ = kwc::InstallCaptureCoreHooks({&CreateCore, &ReleaseCore});
    }
    void TearDown() override {
        while (kwc::GetUseCount() > 0) kwc::Terminate();
        kwc::InstallCaptureCoreHooks(previousHooks_);
    }

    // Posts a task and answers whether it ran (waiting generously, as a hang guard).
    static bool PostedTaskRuns() {
        // The task shares ownership of the gate, so the gate is still there if the wait gives up
        // and the task runs later. A refused post answers false at once, without waiting.
        auto gate = std::make_shared<zorcore::threads::Gate>(false);
        if (!kwc::PostToSharedExecutor([gate] { gate->Open(); })) return false;
        return gate->PassThrough(60000);
    }

private:
    kwc::CaptureCoreHooks previousHooks_;
};

TEST_F(LibraryTest, NestedInitialisationsShareOneExecutorAndOneCaptureCore) {
    // The host's own count is not reset between tests, so only its growth is checked.
    const int hostInitializations = zoraudiofilterhost::GetInitializeCount();
    kwc::Initialize();
    kwc::Initialize();
    EXPECT_EQ(kwc::GetUseCount(), 2);
    EXPECT_EQ(gCoresCreated.load(), 1);
    EXPECT_EQ(zoraudiofilterhost::GetInitializeCount(), hostInitializations + 1);

    kwc::Terminate();
    EXPECT_TRUE(kwc::HasSharedExecutor());
    EXPECT_EQ(gCoresReleased.load(), 0);
    EXPECT_TRUE(PostedTaskRuns());

    kwc::Terminate();
    EXPECT_EQ(kwc::GetUseCount(), 0);
    EXPECT_FALSE(kwc::HasSharedExecutor());
    EXPECT_EQ(gCoresReleased.load(), 1);
    EXPECT_FALSE(PostedTaskRuns());
}

TEST_F(LibraryTest, InitialisingAfterAFullTerminationRepeatsTheFirstTimeWork) {
    kwc::Initialize();
    kwc::Terminate();
    // The commands outlive Terminate. Without removing them here, the search at the end would find
    // those of the first round and prove nothing about the second.
    for (const auto& text : kwc::GetConsoleCommandTexts())
        zorcore::console::CommandRegistry::UnregisterCommand(kwc::AsciiToUTF16String(text.name));
    const int hostInitializations = zoraudiofilterhost::GetInitializeCount();

    kwc::Initialize();
    EXPECT_EQ(gCoresCreated.load(), 2);
    EXPECT_EQ(zoraudiofilterhost::GetInitializeCount(), hostInitializations + 1);
    EXPECT_TRUE(kwc::HasSharedExecutor());
    EXPECT_TRUE(PostedTaskRuns());
    const auto names = zorcore::console::CommandRegistry::Names();
    for (const auto& text : kwc::GetConsoleCommandTexts())
        EXPECT_NE(std::find(names.begin(), names.end(), kwc::AsciiToUTF16String(text.name)), names.end())
            << text.name;
}

TEST_F(LibraryTest, TasksPostedBeforeInitialisationNeverRun) {
    std::atomic<bool> ran{false};
    EXPECT_FALSE(kwc::PostToSharedExecutor([&ran] { ran = true; }));
    // A later executor does not pick up what was dropped.
    kwc::Initialize();
    EXPECT_TRUE(PostedTaskRuns());
    // Reading the flag only after this makes the answer final, as no task is left that could still
    // set it.
    kwc::Terminate(); // finishes every queued task
    EXPECT_FALSE(ran.load());
}

TEST_F(LibraryTest, TerminationFinishesQueuedTasks) {
    kwc::Initialize();
    std::atomic<int> ran{0};
    // The tasks refer to a local variable, which works because Terminate does not return before
    // the queue is empty.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(kwc::PostToSharedExecutor([&ran] { ++ran; }));
    kwc::Terminate();
    EXPECT_EQ(ran.load(), 100);
}

// If the count fell to -2, the next Initialize would bring it to -1 and skip the first-time work.
// Held at zero, it rises to 1 and the core is created.
TEST_F(LibraryTest, AnUnmatchedTerminateDoesNotDisableTheNextInitialisation) {
    kwc::Terminate();
    kwc::Terminate();
    EXPECT_EQ(kwc::GetUseCount(), 0);
    EXPECT_EQ(gCoresReleased.load(), 0);
    kwc::Initialize();
    EXPECT_EQ(kwc::GetUseCount(), 1);
    EXPECT_EQ(gCoresCreated.load(), 1);
    EXPECT_TRUE(PostedTaskRuns());
}

TEST_F(LibraryTest, TheTemporaryFolderIsKeptExactlyAsGiven) {
    // The folder is a global setting, so it is put back at the end. The checks between are
    // EXPECTs, which do not leave the test, so the last line is reached even when one fails.
    const kwc::UTF16String before = kwc::GetTempDir();
    kwc::SetupTempDir(u"cache/impulses"); // no separator is added
    EXPECT_EQ(kwc::GetTempDir(), kwc::UTF16String(u"cache/impulses"));
    kwc::SetupTempDir(u"");
    EXPECT_TRUE(kwc::GetTempDir().empty());
    kwc::SetupTempDir(before);
}

} // namespace
