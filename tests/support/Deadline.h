#pragma once
// Bounds on how long a test waits for another thread: a wait that runs out
// fails the test cleanly instead of hanging the whole suite.
#include <chrono>
#include <thread>

namespace kwctest {

// Far longer than any wait of a passing test, even under the sanitizers.
inline constexpr std::chrono::seconds kThreadDeadline{60};

class Deadline {
public:
    explicit Deadline(std::chrono::steady_clock::duration limit = kThreadDeadline)
        : end_(std::chrono::steady_clock::now() + limit) {}
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

private:
    std::chrono::steady_clock::time_point end_;
};

// Yields until ready() answers true or the limit passes; true when it did.
template <class Ready>
bool WaitUntil(Ready ready, std::chrono::steady_clock::duration limit = kThreadDeadline) {
    const Deadline deadline(limit);
    while (!ready()) {
        if (deadline.Passed()) return ready();
        std::this_thread::yield();
    }
    return true;
}

} // namespace kwctest
