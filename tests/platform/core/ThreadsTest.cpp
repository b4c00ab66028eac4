// Gates, executors, the processor pool, the event loop and named threads.
// Waits are bounded by generous hang guards only; nothing here measures time.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/Deadline.h"
#include "zorcore/Threads.h"

namespace {

using namespace zorcore::threads;
using namespace std::chrono_literals;

constexpr auto kHangGuard = kwctest::kThreadDeadline;

// ---------------------------------------------------------------------------
// Gate

TEST(Gate, PassesAnOpenGateAtOnceWithOrWithoutLimit) {
    Gate gate(true);
    EXPECT_TRUE(gate.IsOpen());
    EXPECT_TRUE(gate.PassThrough(-1));
    EXPECT_TRUE(gate.PassThrough(0));
    EXPECT_TRUE(gate.PassThrough(1000000));
}

TEST(Gate, AClosedGateTimesOutWithALimit) {
    Gate gate(false);
    EXPECT_FALSE(gate.IsOpen());
    EXPECT_FALSE(gate.PassThrough(0));
    EXPECT_FALSE(gate.PassThrough(5));
    gate.Open();
    EXPECT_TRUE(gate.PassThrough(0));
    gate.Close();
    EXPECT_FALSE(gate.PassThrough(0));
}

// A waiter blocked on a closed gate is let through by Open from another
// thread, whether it waits without limit or with a limit far beyond the test.
class GateWaiter : public testing::TestWithParam<int> {};

TEST_P(GateWaiter, IsReleasedByOpen) {
    Gate gate(false);
    std::promise<void> waiting;
    auto passed = std::async(std::launch::async, [&] {
        waiting.set_value();
        return gate.PassThrough(GetParam());
    });
    waiting.get_future().wait();
    gate.Open();
    ASSERT_EQ(passed.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(passed.get());
}

INSTANTIATE_TEST_SUITE_P(Limits, GateWaiter, testing::Values(-1, 3600 * 1000));

TEST(Gate, OpenReleasesEveryWaiter) {
    Gate gate(false);
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 6; ++i)
        waiters.push_back(std::async(std::launch::async, [&gate, i] { return gate.PassThrough(i % 2 ? -1 : 600000); }));
    gate.Open();
    for (auto& w : waiters) {
        ASSERT_EQ(w.wait_for(kHangGuard), std::future_status::ready);
        EXPECT_TRUE(w.get());
    }
}

// ---------------------------------------------------------------------------
// ExecuteCPUBoundTaskOnAllProcessors

// Runs n tasks and checks that each index ran exactly once and that all had
// finished when the call returned.
void RunAndCheck(int n) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(std::max(n, 0)));
    std::atomic<int> finished{0};
    ExecuteCPUBoundTaskOnAllProcessors(
        [&](int i) {
            // Some work, so that runs overlap and the last ones end after the caller's.
            volatile double x = 0;
            for (int k = 0; k < 2000 * (1 + i % 7); ++k) x = x + k;
            ASSERT_GE(i, 0);
            ASSERT_LT(i, n);
            runs[static_cast<std::size_t>(i)].fetch_add(1);
            finished.fetch_add(1);
        },
        n);
    EXPECT_EQ(finished.load(), std::max(n, 0)) << n;
    for (int i = 0; i < n; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "run " << i << " of " << n;
}

class ProcessorPool : public testing::TestWithParam<int> {};

TEST_P(ProcessorPool, ReturnsOnlyAfterAllRunsFinished) {
    for (int repeat = 0; repeat < 20; ++repeat) RunAndCheck(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Counts, ProcessorPool, testing::Values(-3, 0, 1, 2, 3, 8, 33, 500));

TEST(ProcessorPoolSharing, ConcurrentCallersEachGetTheirOwnRuns) {
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([t] {
            for (int repeat = 0; repeat < 20; ++repeat) RunAndCheck(1 + (t * 7 + repeat) % 40);
        });
    for (auto& c : callers) c.join();
}

TEST(ProcessorPoolSharing, ARunMayItselfFanOut) {
    std::atomic<int> inner{0};
    ExecuteCPUBoundTaskOnAllProcessors(
        [&](int) { ExecuteCPUBoundTaskOnAllProcessors([&](int) { inner.fetch_add(1); }, 16); }, 16);
    EXPECT_EQ(inner.load(), 16 * 16);
}

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Runs n runs that each wait until all n have started: true when n threads
// took part at once. A run that waits in vain tells the others to stop
// waiting, so a batch that lacks a helper fails once, at the deadline, rather
// than being finished by the caller run after run, one deadline each.
bool RunTogether(int n) {
    std::atomic<int> started{0};
    std::atomic<bool> late{false};
    const kwctest::Deadline deadline;
    ExecuteCPUBoundTaskOnAllProcessors(
        [&](int) {
            started.fetch_add(1);
            while (started.load() < n && !late.load()) {
                if (deadline.Passed()) late.store(true);
                std::this_thread::yield();
            }
        },
        n);
    return !late.load() && started.load() == n;
}

TEST(ProcessorPoolSharing, RunsOnTheCallerAndOtherThreadsWhenThereAreSeveral) {
    if (UsableProcessors() < 2) GTEST_SKIP() << "one processor";
    // n = 2 can only finish together when a helper takes the second run.
    EXPECT_TRUE(RunTogether(2));
}

TEST(ProcessorPoolSharing, WorkersThatFellAsleepAreWokenForTheNextBatch) {
    for (int n : {2, 8}) {
        if (UsableProcessors() < n) continue;
        for (int repeat = 0; repeat < 5; ++repeat) {
            // Far longer than a worker stays awake after a batch.
            std::this_thread::sleep_for(20ms);
            EXPECT_TRUE(RunTogether(n)) << n;
        }
    }
}

TEST(ProcessorPoolSharing, TheSecondRunOfATwoRunBatchAlwaysHasTheSameHelper) {
    // So a stereo component's second channel stays in one processor's cache.
    std::set<std::thread::id> helpers;
    for (int repeat = 0; repeat < 200; ++repeat) {
        std::thread::id second;
        ExecuteCPUBoundTaskOnAllProcessors(
            [&](int i) {
                if (i == 1) second = std::this_thread::get_id();
            },
            2);
        if (second != std::this_thread::get_id()) helpers.insert(second);
    }
    EXPECT_LE(helpers.size(), 1u);
}

TEST(ProcessorPoolSharing, AProcessOnOneProcessorRunsEveryBatchOnTheCaller) {
    // A fresh process, so that its pool is made after the restriction.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(2);
            const auto caller = std::this_thread::get_id();
            std::atomic<int> elsewhere{0};
            ExecuteCPUBoundTaskOnAllProcessors(
                [&](int) {
                    if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
                },
                8);
            std::exit(elsewhere.load() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ProcessorPoolSharing, AnEmptyTaskRunsNothing) {
    ExecuteCPUBoundTaskOnAllProcessors(boost::function<void(int)>(), 50);
    RunAndCheck(50);
}

TEST(ProcessorPoolSharing, AFailingRunIsReportedToTheCallerAfterAllRunsEnded) {
    std::atomic<int> finished{0};
    EXPECT_THROW(ExecuteCPUBoundTaskOnAllProcessors(
                     [&](int i) {
                         finished.fetch_add(1);
                         if (i % 5 == 3) throw std::runtime_error("run failed");
                     },
                     40),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 40);
    // The pool is still whole.
    RunAndCheck(40);
}

// ---------------------------------------------------------------------------
// CPU-bound executor

TEST(CPUBoundExecutor, RunsEveryPostedTaskOffTheCallingThread) {
    constexpr int kTasks = 500;
    std::atomic<int> ran{0};
    std::atomic<int> onCaller{0};
    const auto caller = std::this_thread::get_id();
    std::promise<void> allDone;
    {
        boost::shared_ptr<AsyncExecutor> executor = CreateCPUBoundExecutor();
        ASSERT_TRUE(executor);
        for (int i = 0; i < kTasks; ++i)
            executor->Post(
                [&] {
                    if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
                    if (ran.fetch_add(1) + 1 == kTasks) allDone.set_value();
                },
                nullptr);
        ASSERT_EQ(allDone.get_future().wait_for(kHangGuard), std::future_status::ready);
    }
    EXPECT_EQ(ran.load(), kTasks);
    EXPECT_EQ(onCaller.load(), 0);
}

TEST(CPUBoundExecutor, ReleasingItRunsTheQueuedTasksFirst) {
    std::atomic<int> ran{0};
    Gate hold(false);
    boost::shared_ptr<AsyncExecutor> executor = CreateCPUBoundExecutor();
    // Keep every worker busy so that the rest stays queued.
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) executor->Post([&] { hold.PassThrough(-1); }, nullptr);
    for (int i = 0; i < 300; ++i) executor->Post([&] { ran.fetch_add(1); }, nullptr);
    auto release = std::async(std::launch::async, [&] { executor.reset(); });
    // Give the release a moment to begin while the workers are held (the result
    // does not depend on it).
    std::this_thread::sleep_for(20ms);
    hold.Open();
    ASSERT_EQ(release.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(ran.load(), 300);
}

TEST(CPUBoundExecutor, IgnoresAnEmptyTask) {
    boost::shared_ptr<AsyncExecutor> executor = CreateCPUBoundExecutor();
    executor->Post(boost::function<void()>(), nullptr);
    std::promise<void> done;
    executor->Post([&] { done.set_value(); }, nullptr);
    EXPECT_EQ(done.get_future().wait_for(kHangGuard), std::future_status::ready);
}

TEST(CPUBoundExecutor, EachCallMakesANewExecutor) {
    boost::shared_ptr<AsyncExecutor> a = CreateCPUBoundExecutor();
    boost::shared_ptr<AsyncExecutor> b = CreateCPUBoundExecutor();
    EXPECT_NE(a.get(), b.get());
}

// ---------------------------------------------------------------------------
// Event loop and its executor adaptor

TEST(EventLoop, WithoutAnInstalledLoopThereIsNoAdaptor) {
    EXPECT_EQ(EventLoop::Current(), nullptr);
    EXPECT_FALSE(AdaptCurrentEventLoopAsExecutor(true));
    EXPECT_FALSE(AdaptCurrentEventLoopAsExecutor(false));
}

TEST(EventLoop, PostedTasksRunOnlyWhenTheOwningThreadPumps) {
    EventLoop loop;
    loop.InstallOnCurrentThread();
    boost::shared_ptr<AsyncEventLoopAdaptor> adaptor = AdaptCurrentEventLoopAsExecutor(true);
    ASSERT_TRUE(adaptor);
    EXPECT_FALSE(adaptor->IsShuttingDown());

    std::vector<int> order;
    std::thread::id ranOn;
    // Posted from another thread, run on this one.
    std::thread([&] {
        adaptor->Post([&] { order.push_back(1); }, nullptr);
        adaptor->Post(
            [&] {
                order.push_back(2);
                ranOn = std::this_thread::get_id();
                // A task may queue another; it runs in the same pump.
                adaptor->Post([&] { order.push_back(3); }, nullptr);
            },
            nullptr);
    }).join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.PendingCount(), 2u);

    EXPECT_EQ(loop.RunPending(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(loop.RunPending(), 0);

    loop.Stop();
    EXPECT_TRUE(adaptor->IsShuttingDown());
    loop.UninstallFromCurrentThread();
    EXPECT_FALSE(AdaptCurrentEventLoopAsExecutor(true));
}

TEST(EventLoop, IsInstalledPerThread) {
    EventLoop loop;
    loop.InstallOnCurrentThread();
    bool otherThreadHasOne = true;
    std::thread([&] { otherThreadHasOne = static_cast<bool>(AdaptCurrentEventLoopAsExecutor(true)); }).join();
    EXPECT_FALSE(otherThreadHasOne);
    EXPECT_TRUE(AdaptCurrentEventLoopAsExecutor(true));
    loop.UninstallFromCurrentThread();
}

TEST(EventLoop, DestroyingTheInstalledLoopUninstallsIt) {
    {
        EventLoop loop;
        loop.InstallOnCurrentThread();
        EXPECT_EQ(EventLoop::Current(), &loop);
    }
    EXPECT_EQ(EventLoop::Current(), nullptr);
}

// ---------------------------------------------------------------------------
// Named threads

std::string CurrentThreadName() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(CreateNamedThread, RunsTheHooksAroundTheBodyUnderItsName) {
    std::vector<std::string> events;
    boost::thread thread = CreateNamedThread(
        "ConvolveThread", [&] { events.push_back("body " + CurrentThreadName()); }, ThreadPriority::kAboveNormal,
        [&] { events.push_back("start"); }, [&] { events.push_back("exit"); });
    thread.join();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "body ConvolveThread", "exit"}));
}

TEST(CreateNamedThread, ShortensLongNamesAndToleratesMissingParts) {
    std::string seen;
    CreateNamedThread("AVeryLongThreadNameIndeed", [&] { seen = CurrentThreadName(); }, ThreadPriority::kLowest, {}, {})
        .join();
    EXPECT_EQ(seen, "AVeryLongThread");

    bool ran = false;
    CreateNamedThread(nullptr, [&] { ran = true; }, ThreadPriority::kNormal, {}, {}).join();
    EXPECT_TRUE(ran);
    CreateNamedThread("", {}, ThreadPriority::kHighest, {}, {}).join();
}

} // namespace
