/*
 * Drives the lock from real threads to show that its owner may nest a Hold while other threads are
 * kept out: their try_lock fails at once, their Hold waits. Atomics order the threads, so a check
 * runs only once the other side has reached the state it needs.
 */
#include "components/common/ProfileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using kwc::components::ProfileLock;

TEST(ProfileLock, TheAudioThreadsTryFailsWhileAnotherThreadHoldsIt) {
    ProfileLock lock;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread owner([&] {
        ProfileLock::Hold hold(lock);
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    EXPECT_FALSE(lock.try_lock());
    EXPECT_FALSE(lock.IsHeldByThisThread());
    release = true;
    owner.join();
    ASSERT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.IsHeldByThisThread());
    lock.unlock();
    EXPECT_FALSE(lock.IsHeldByThisThread());
}

TEST(ProfileLock, AHoldInsideTheOwnersOwnHoldNeitherWaitsNorReleases) {
    ProfileLock lock;
    {
        std::lock_guard<ProfileLock> outer(lock);
        {
            ProfileLock::Hold inner(lock); // a preset's own parameter change
            EXPECT_TRUE(lock.IsHeldByThisThread());
        }
        // Still held: the inner hold did not release the outer one.
        std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
        other.join();
    }
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(ProfileLock, AHoldOnAnotherThreadWaitsForTheOwner) {
    ProfileLock lock;
    std::atomic<int> step{0};
    lock.lock();
    std::thread waiter([&] {
        ProfileLock::Hold hold(lock);
        step = 2;
    });
    // Gives the waiter time to reach its Hold; a step still at 0 then means it has not got
    // through.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(step.load(), 0);
    // Stored before the unlock, so the waiter's 2 must be the last write.
    step = 1;
    lock.unlock();
    waiter.join();
    EXPECT_EQ(step.load(), 2);
}

} // namespace
