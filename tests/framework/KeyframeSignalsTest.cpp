// The two change signals. Keyframe changes are delivered through
// the calling thread's event loop (at once when it has none or is shutting
// down); the default value is announced at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/framework/KeyframeTestSupport.h"
#include "zorcore/Threads.h"

namespace {

using namespace kwc_test;
using zorcore::threads::EventLoop;

// Installs an event loop on the current thread for the scope of a test.
class ScopedLoop {
public:
    // Declare this before the curve in a test: the curve's handle is then released first, while
    // the loop is still installed.
    ScopedLoop() { loop.InstallOnCurrentThread(); }
    // Pending calls run before the loop is uninstalled, so that the curve references they hold are
    // released. Their slots run too, so whatever those slots capture must still exist.
    ~ScopedLoop() {
        loop.RunPending();
        loop.UninstallFromCurrentThread();
    }
    EventLoop loop;
};

// Logs each emission of the keyframes signal with its thread. The container is kept as a raw
// pointer, for identity checks only, so that recording adds nothing to the use count.
struct Recorder {
    struct Call {
        KeyframeContainer* container;
        bool flag;
        std::thread::id thread;
    };
    std::vector<Call> calls;
    // The slot captures this and nothing here disconnects it. The Recorder must stay at its
    // address and must outlive the last emission.
    void Connect(KeyframeContainer& c) {
        c.GetKeyframesChangedSignal().connect([this](KeyframeContainer::Ptr p, bool flag) {
            calls.push_back({p.get(), flag, std::this_thread::get_id()});
        });
    }
};

TEST(KeyframeSignals, WithoutAnEventLoopKeyframeChangesAreSentAtOnce) {
    // Precondition: a loop left installed by another test would delay the calls and make the
    // counts below wrong.
    ASSERT_EQ(EventLoop::Current(), nullptr);
    const auto c = MakeCurve();
    Recorder r;
    r.Connect(*c);
    c->SetKeyframes(Set({{1, 0.5f}}), false);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].container, c.get());
    EXPECT_FALSE(r.calls[0].flag);
    // Setting the same keyframes again still announces, and the second argument reaches the slot
    // unchanged.
    c->SetKeyframes(Set({{1, 0.5f}}), true);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_TRUE(r.calls[1].flag);
}

TEST(KeyframeSignals, WithAnEventLoopTheyArriveExactlyOnceWhenItRuns) {
    ScopedLoop scope;
    const auto c = MakeCurve();
    Recorder r;
    r.Connect(*c);

    c->SetKeyframes(Set({{1, 0.5f}, {2, 0.6f}}), true);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(scope.loop.PendingCount(), 1u);
    // One reference is the test's own and the other belongs to the posted call. The count is back
    // to 1 once that call has run.
    EXPECT_EQ(c->UseCount(), 2); // the pending call holds a counted reference
    EXPECT_EQ(scope.loop.RunPending(), 1);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].container, c.get());
    EXPECT_TRUE(r.calls[0].flag);
    EXPECT_EQ(r.calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(c->UseCount(), 1);
    EXPECT_EQ(scope.loop.RunPending(), 0);
    EXPECT_EQ(r.calls.size(), 1u);

    // Each announcing edit posts one call.
    c->ShiftKeyframes(0, 10);
    c->EnableSplines(true);
    c->SetSampleRange(0, 100);
    EXPECT_TRUE(r.calls.size() == 1u);
    // The three edits are not merged into one call. SetSampleRange counts among them only because
    // splines were switched on just before it.
    EXPECT_EQ(scope.loop.RunPending(), 3);
    ASSERT_EQ(r.calls.size(), 4u);
    for (const auto& call : r.calls) EXPECT_TRUE(call.flag);
}

TEST(KeyframeSignals, ALoopThatIsShuttingDownGetsNothingPosted) {
    ScopedLoop scope;
    // The loop stays installed but is stopped before the edit, so the signal must reach the slot
    // directly and the queue must stay empty.
    scope.loop.Stop();
    const auto c = MakeCurve();
    Recorder r;
    r.Connect(*c);
    c->SetKeyframes(Set({{1, 0.5f}}), true);
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(scope.loop.PendingCount(), 0u);
}

// The four are SetKeyframes, ShiftKeyframes, EnableSplines and SetSampleRange, the last only while
// splines are on. No loop is installed, so each emission is counted as soon as the edit returns.
TEST(KeyframeSignals, OnlyTheFourAnnouncingEditsSendAndOnlyOnAChange) {
    const auto c = MakeCurve();
    Recorder r;
    r.Connect(*c);
    Fill(*c, {{0, 0.1f}, {10, 0.9f}, {20, 0.4f}});
    c->InsertKeyframe(Keyframe(30, 0.3f, false, false));
    c->InsertKeyframeAt(5, false, false);
    c->RemoveKeyframe(Keyframe(5, 0.0f, false, false));
    c->RemoveKeyframeAt(30);
    c->RemoveKeyframes(100, 200, true);
    c->MergeKeyframes(Set({{1, 0.5f}}), 100, 0.0f, 1.0f);
    c->BoostKeyframes(3.0f);
    c->OffsetKeyframes(-0.1f, 0, 1000);
    c->CleanupKeyframes(0, 1000);
    c->SetName(u"x");
    c->SetType(2);
    c->SetReadOnly(true);
    c->SetModified();
    c->SetSampleRange(5, 50); // splines off: silent
    KeyframeSet copy;
    c->GetKeyframes(copy);
    c->Flatten(0.5f);
    c->SetKeyframes(copy, false);
    c->Clear();
    c->Dispose();
    ASSERT_EQ(r.calls.size(), 1u); // SetKeyframes only
    // SetKeyframes was the one edit given false here, which ties the single call to it.
    EXPECT_FALSE(r.calls[0].flag);

    c->ShiftKeyframes(0, 0); // delta 0: nothing
    c->EnableSplines(false); // unchanged
    EXPECT_EQ(r.calls.size(), 1u);
    c->EnableSplines(true);
    c->EnableSplines(true);
    EXPECT_EQ(r.calls.size(), 2u);
    // Equal to the range stored silently above while splines were off, so it counts as no change
    // even though splines are now on.
    c->SetSampleRange(5, 50); // unchanged
    EXPECT_EQ(r.calls.size(), 2u);
    c->SetSampleRange(5, 60);
    EXPECT_EQ(r.calls.size(), 3u);
    // The curve was cleared earlier and gets no new keyframes, yet a non-zero delta still
    // announces.
    c->ShiftKeyframes(12345, -7); // the position restricts nothing
    EXPECT_EQ(r.calls.size(), 4u);
    c->EnableSplines(false);
    EXPECT_EQ(r.calls.size(), 5u);
}

TEST(KeyframeSignals, ShiftMovesEveryKeyframeAndAnnouncesOnce) {
    const auto c = MakeCurve();
    Recorder r;
    r.Connect(*c);
    c->InsertKeyframe(10, 0.1f, true, true);
    c->InsertKeyframe(20, 0.2f, false, false);
    // Position 15 lies between the two keyframes, yet both move: 10 becomes 110 and 20 becomes
    // 120. The setup inserts are silent, so the one recorded call is the shift's.
    c->ShiftKeyframes(15, 100);
    EXPECT_EQ(Times(*c), (std::vector<std::int64_t>{110, 120}));
    Keyframe k;
    ASSERT_TRUE(c->GetKeyframe(110, k));
    EXPECT_TRUE(k.hold);
    EXPECT_TRUE(k.userFlag);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_TRUE(r.calls[0].flag);
}

TEST(KeyframeSignals, ASlotMayUseTheContainerItHears) {
    const auto c = MakeCurve();
    int seenCount = -1;
    c->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr p, bool) {
        seenCount = p->GetCount();
        // This insert doesn't announce, so the slot isn't entered again. An announcing edit here
        // would call it recursively, as no loop is there to defer it.
        p->InsertKeyframe(999, 0.5f, false, false); // an edit from inside the slot
    });
    c->SetKeyframes(Set({{1, 0.1f}, {2, 0.2f}}), true);
    EXPECT_EQ(seenCount, 2);
    EXPECT_EQ(c->GetCount(), 3);
    c->ShiftKeyframes(0, 1);
    // The shift moves 999 to 1000 and the slot counts three keyframes before it inserts at 999
    // again.
    EXPECT_EQ(seenCount, 3);
}

TEST(KeyframeSignals, DefaultValueChangesAreEmittedAtOnceEvenWithALoop) {
    ScopedLoop scope;
    const auto c = MakeCurve();
    std::vector<KeyframeContainer*> calls;
    c->GetDefaultValueChangedSignal().connect([&](KeyframeContainer::Ptr p) {
        calls.push_back(p.get());
        EXPECT_EQ(p->GetDefaultValue(), 0.25f); // stored before the slots run
    });
    Recorder r;
    r.Connect(*c);
    // A new curve's default value is 1.0, so this sets what is already there. The slot's own check
    // expects 0.25 and would fail if it ran.
    c->SetDefaultValue(1.0f); // the present value: nothing
    EXPECT_TRUE(calls.empty());
    c->SetDefaultValue(0.25f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], c.get());
    c->SetDefaultValue(0.25f);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(scope.loop.PendingCount(), 0u);
    EXPECT_TRUE(r.calls.empty()); // the keyframes signal is not involved
}

TEST(KeyframeSignals, ACurveReleasedBeforeItsLoopRunsLivesUntilTheCallHasRun) {
    // Static because a local class can't use the function's automatic variables. It is reset below
    // because it keeps its value if the test runs again in the same process.
    static std::atomic<int> destroyed{0};
    class Tracked : public KeyframeContainer {
    public:
        ~Tracked() override { ++destroyed; }
    };
    destroyed = 0;
    ScopedLoop scope;
    KeyframeContainer* seen = nullptr;
    int countSeen = -1;
    {
        // The inner scope drops the test's only reference, leaving the posted call as the sole
        // owner. The variables the slot writes are declared outside, so they outlive the curve.
        const boost::intrusive_ptr<Tracked> c(new Tracked());
        c->GetKeyframesChangedSignal().connect([&](KeyframeContainer::Ptr p, bool) {
            seen = p.get();
            countSeen = p->GetCount();
        });
        c->SetKeyframes(Set({{1, 0.1f}, {2, 0.2f}}), true);
    }
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(scope.loop.RunPending(), 1);
    // The curve is gone by now, so the pointer may be compared with null but not dereferenced.
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(countSeen, 2);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(KeyframeSignals, EachThreadsEditsArriveOnItsOwnLoop) {
    ScopedLoop mainScope;
    const auto c = MakeCurve();
    Recorder r;
    r.Connect(*c);
    std::thread::id editor;
    int ranThere = 0;
    // The worker installs a loop of its own and must run it before uninstalling, or the two posted
    // calls would not be delivered there.
    std::thread worker([&] {
        EventLoop loop;
        loop.InstallOnCurrentThread();
        editor = std::this_thread::get_id();
        c->SetKeyframes(Set({{1, 0.5f}}), true);
        c->ShiftKeyframes(0, 3);
        ranThere = loop.RunPending();
        loop.UninstallFromCurrentThread();
    });
    // The join must come before the checks: the worker writes editor, ranThere and the recorder's
    // list without a lock.
    worker.join();
    EXPECT_EQ(ranThere, 2);
    EXPECT_EQ(mainScope.loop.PendingCount(), 0u);
    ASSERT_EQ(r.calls.size(), 2u);
    for (const auto& call : r.calls) EXPECT_EQ(call.thread, editor);
}

TEST(KeyframeSignals, TheDestructorDisconnectsItsSlots) {
    auto c = MakeCurve();
    // This reference must not be used after the reset, because the signal belongs to the curve.
    // Only the separate connection object is asked afterwards.
    auto& signal = c->GetKeyframesChangedSignal();
    const auto connection = signal.connect([](KeyframeContainer::Ptr, bool) {});
    EXPECT_TRUE(connection.connected());
    c.reset();
    EXPECT_FALSE(connection.connected());
}

} // namespace
