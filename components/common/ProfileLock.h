#pragma once
// The lock that guards a noise-reduction component's noise-print holder
// against its audio thread.
//
// The audio thread only ever tries it (try_lock) and writes silence for a
// block when it is held elsewhere, so a holder hand-over or a preset load
// never blocks playback. The host's threads wait for it (lock). It is not
// recursive, yet a parameter change that arrives while the same thread holds
// it, as a preset load's own parameter changes do, must not wait for itself:
// the lock remembers its owner, and Hold takes it only when the calling
// thread does not own it already.
#include <atomic>
#include <thread>

#include <boost/thread/mutex.hpp>

namespace kwc::components {

class ProfileLock {
public:
    ProfileLock() = default;
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Never waits.
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void lock() {
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Only the owner can see its own id here: no other thread ever stores it.
    bool IsHeldByThisThread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // Holds the lock for a scope: waits for it, unless this thread holds it
    // already (then it neither takes nor releases it).
    class Hold {
    public:
        explicit Hold(ProfileLock& lock) : lock_(lock), taken_(!lock.IsHeldByThisThread()) {
            if (taken_) lock_.lock();
        }
        ~Hold() {
            if (taken_) lock_.unlock();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ProfileLock& lock_;
        bool taken_;
    };

private:
    boost::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

} // namespace kwc::components
