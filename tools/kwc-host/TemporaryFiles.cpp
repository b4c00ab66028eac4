/*
 * Keeps paths in a fixed static table, so the signal handler can unlink those still marked used
 * without allocating or locking.
 */
#include "TemporaryFiles.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace kwchost::temporaryfiles {

namespace {

constexpr std::size_t kSlots = 8;
constexpr std::size_t kPathBytes = 4096;

struct Slot {
    std::atomic<bool> used{false};
    char path[kPathBytes];
};
std::array<Slot, kSlots> slots;

void OnSignal(int signal) {
    // Only async-signal-safe calls here.
    for (auto& slot : slots)
        if (slot.used.load()) ::unlink(slot.path);
    // Restoring the default action first lets the raise end the process instead of re-entering
    // this handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void Add(const std::string& path) {
    // With the terminator, 4095 characters fit; longer paths go untracked.
    if (path.size() + 1 > kPathBytes) return;
    for (auto& slot : slots) {
        if (slot.used.load()) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        // Set after the copy, so the handler never reads a half-written path.
        slot.used.store(true);
        return;
    }
}

// Frees the slot for reuse; the file itself is untouched.
void Remove(const std::string& path) {
    for (auto& slot : slots)
        if (slot.used.load() && path == slot.path) slot.used.store(false);
}

void RemoveOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, OnSignal);
}

} // namespace kwchost::temporaryfiles
