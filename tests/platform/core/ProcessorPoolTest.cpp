// The pool behind ExecuteCPUBoundTaskOnAllProcessors, made and ended on its
// own: what a process's exit (or the library's unloading) does to the shared one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/src/ProcessorPool.h"
#include "support/Deadline.h"

namespace {

using namespace std::chrono_literals;
using zorcore::threads::ProcessorPool;

// Threads that each make and end `lifetimes` pools of one worker, each pool
// after one two-run batch. Several at once, so that workers are often
// preempted and meet the end at every point of their way.
constexpr int kCyclers = 6;
constexpr int kLifetimes = 500;

// Answers how many pools ended. A pool that cannot end leaves its thread
// behind, blocked, rather than the test: the count stops growing, and once it
// has not grown for the thread deadline the answer is short.
int PoolsEndedRightAfterABatch() {
    auto ended = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> cyclers;
    for (int c = 0; c < kCyclers; ++c)
        cyclers.emplace_back([ended] {
            for (int i = 0; i < kLifetimes; ++i) {
                {
                    ProcessorPool pool(1);
                    pool.Run([](int) {}, 2);
                    // A few microseconds more or less before the end.
                    for (int k = 0; k < (i * 37) % 2000; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
                }
                ended->fetch_add(1);
            }
        });
    const int all = kCyclers * kLifetimes;
    for (int last = -1; ended->load() < all;) {
        if (ended->load() != last) {
            last = ended->load();
            const kwctest::Deadline stalled;
            while (ended->load() == last && !stalled.Passed()) std::this_thread::sleep_for(1ms);
            if (ended->load() == last && last < all) {
                for (auto& c : cyclers) c.detach();
                return last;
            }
        }
    }
    for (auto& c : cyclers) c.join();
    return ended->load();
}

// The end of the pool moves the epoch its workers watch, as a batch does. A
// worker that takes in a batch's move only as the pool ends must still see the
// end: one that counted the end's move as the batch's would sleep through it,
// and the end (at exit, the whole process) would wait for that worker for ever.
TEST(ProcessorPoolLifetime, EndsRightAfterABatch) {
    EXPECT_EQ(PoolsEndedRightAfterABatch(), kCyclers * kLifetimes);
}

} // namespace
