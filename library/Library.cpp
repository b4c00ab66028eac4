#include "library/Library.h"

#include <atomic>
#include <mutex>

#include "library/ConsoleCommands.h"
#include "zoraudiofilterhost/Registry.h"

namespace kwc {

namespace {

struct LifetimeState {
    // Serialises Initialize and Terminate. Never held by the read paths, so a
    // task drained during Terminate can still ask questions.
    std::mutex lifetimeMutex;
    std::atomic<int> useCount{0};
};

LifetimeState& State() {
    static LifetimeState state;
    return state;
}

} // namespace

void Initialize() {
    LifetimeState& s = State();
    std::lock_guard lock(s.lifetimeMutex);
    if (s.useCount.load() == 0) {
        if (const CaptureCoreHooks hooks = GetCaptureCoreHooks(); hooks.create) hooks.create();
        RegisterConsoleCommands();
        zoraudiofilterhost::Initialize();
    }
    if (s.useCount.fetch_add(1) + 1 == 1) CreateSharedExecutor();
}

void Terminate() {
    LifetimeState& s = State();
    std::lock_guard lock(s.lifetimeMutex);
    // An unmatched call must not leave the count below zero: the next Initialize
    // would then skip its first-time work and never create an executor.
    if (s.useCount.load() <= 0) return;
    if (s.useCount.fetch_sub(1) - 1 != 0) return;
    if (const CaptureCoreHooks hooks = GetCaptureCoreHooks(); hooks.release) hooks.release();
    ReleaseSharedExecutor();
}

int GetUseCount() { return State().useCount.load(); }

} // namespace kwc
