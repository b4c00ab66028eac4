// The allocation counter behind "Process does not allocate": it must see the
// allocations of every thread while it is armed, so that work Process hands
// to the processor pool is covered too, and none once it is disarmed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AllocationCounter.h"
#include "zorcore/Threads.h"
#include "support/Deadline.h"

namespace {

// True once `flag` holds `value`, false when the deadline passes first.
bool WaitFor(const std::atomic<int>& flag, int value) {
    return kwctest::WaitUntil([&] { return flag.load() == value; });
}

TEST(AllocationScope, CountsAllocationsOfOtherThreadsWhileArmed) {
    std::atomic<int> stage{0};
    // Started before the scope, so that making the thread does not count.
    std::thread other([&] {
        if (!WaitFor(stage, 1)) return;
        auto allocated = std::make_unique<int>(7);
        stage.store(2);
    });
    std::size_t whileArmed = 0;
    bool allocatedInTime = false;
    {
        kwctest::AllocationScope scope;
        stage.store(1);
        allocatedInTime = WaitFor(stage, 2);
        whileArmed = scope.Count();
    }
    other.join();
    ASSERT_TRUE(allocatedInTime) << "the other thread did not run";
    EXPECT_EQ(whileArmed, 1u);
}

TEST(AllocationScope, CountsAllocationsOfTheProcessorPoolsWorkers) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
    const auto caller = std::this_thread::get_id();
    // Runs wait for one another, so that at least two threads take part;
    // those off the calling thread allocate once each when `allocate` is set.
    std::atomic<int> started{0}, elsewhere{0};
    std::atomic<bool> allocate{false};
    const boost::function<void(int)> task = [&](int) {
        started.fetch_add(1);
        kwctest::WaitUntil([&] { return started.load() % 2 == 0; });
        if (allocate.load() && std::this_thread::get_id() != caller) {
            auto allocated = std::make_unique<int>(1);
            elsewhere.fetch_add(1);
        }
    };
    // Once unarmed, so that the pool's own first use does not count.
    zorcore::threads::ExecuteCPUBoundTaskOnAllProcessors(task, 2);
    allocate.store(true);
    std::size_t counted = 0;
    {
        kwctest::AllocationScope scope;
        zorcore::threads::ExecuteCPUBoundTaskOnAllProcessors(task, 2);
        counted = scope.Count();
    }
    ASSERT_GT(elsewhere.load(), 0) << "no run left the calling thread";
    EXPECT_GE(counted, static_cast<std::size_t>(elsewhere.load()));
}

// What the audio thread's fan-out costs in allocations: nothing, however
// many batches it hands over (a queue that grows by blocks would allocate
// once every few dozen).
TEST(AllocationScope, TheProcessorPoolAllocatesNothingPerBatch) {
    std::atomic<long> sum{0};
    // Enough work per run that helpers join in.
    const boost::function<void(int)> task = [&](int i) {
        long local = 0;
        for (int k = 0; k < 2000; ++k) local += k ^ i;
        sum.fetch_add(local);
    };
    for (int runs : {2, 8}) zorcore::threads::ExecuteCPUBoundTaskOnAllProcessors(task, runs);
    std::size_t counted = 0;
    {
        kwctest::AllocationScope scope;
        for (int batch = 0; batch < 2000; ++batch)
            zorcore::threads::ExecuteCPUBoundTaskOnAllProcessors(task, batch % 2 ? 2 : 8);
        counted = scope.Count();
    }
    EXPECT_EQ(counted, 0u);
    EXPECT_GT(sum.load(), 0);
}

} // namespace
