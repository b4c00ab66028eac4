#include "framework/Library.h"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <mutex>

#include "framework/ConsoleCommands.h"
#include "zoraudiofilterhost/Registry.h"
#include "zorcore/Threads.h"

namespace kwc {

namespace {

struct LibraryState {
    // Serialises Initialize, Terminate and hook installation. Never held by the
    // read paths, so a task drained during Terminate can still ask questions.
    std::mutex lifetimeMutex;
    std::atomic<int> useCount{0};
    CaptureCoreHooks hooks;

    std::mutex tempDirMutex;
    UTF16String tempDir;

    // Posters on any thread read the executor pointer while Terminate may reset it.
    std::mutex executorMutex;
    boost::shared_ptr<zorcore::threads::AsyncExecutor> executor;
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

} // namespace

void Initialize() {
    LibraryState& s = State();
    std::lock_guard lock(s.lifetimeMutex);
    if (s.useCount.load() == 0) {
        if (s.hooks.create) s.hooks.create();
        RegisterConsoleCommands();
        zoraudiofilterhost::Initialize();
    }
    if (s.useCount.fetch_add(1) + 1 == 1) CreateSharedExecutor();
}

void Terminate() {
    LibraryState& s = State();
    std::lock_guard lock(s.lifetimeMutex);
    // An unmatched call must not leave the count below zero: the next Initialize
    // would then skip its first-time work and never create an executor.
    if (s.useCount.load() <= 0) return;
    if (s.useCount.fetch_sub(1) - 1 != 0) return;
    if (s.hooks.release) s.hooks.release();
    ReleaseSharedExecutor();
}

int GetUseCount() { return State().useCount.load(); }

void SetupTempDir(UTF16String folder) {
    LibraryState& s = State();
    std::lock_guard lock(s.tempDirMutex);
    s.tempDir = std::move(folder);
}

UTF16String GetTempDir() {
    LibraryState& s = State();
    std::lock_guard lock(s.tempDirMutex);
    return s.tempDir;
}

bool PostToSharedExecutor(const boost::function<void()>& task) {
    LibraryState& s = State();
    std::lock_guard lock(s.executorMutex);
    if (!s.executor) return false;
    s.executor->Post(task, nullptr);
    return true;
}

void CreateSharedExecutor() {
    boost::shared_ptr<zorcore::threads::AsyncExecutor> fresh = zorcore::threads::CreateCPUBoundExecutor();
    boost::shared_ptr<zorcore::threads::AsyncExecutor> previous;
    {
        LibraryState& s = State();
        std::lock_guard lock(s.executorMutex);
        previous.swap(s.executor);
        s.executor = fresh;
    }
    // `previous` finishes its queue here, outside the lock, so its tasks may post.
}

void ReleaseSharedExecutor() {
    boost::shared_ptr<zorcore::threads::AsyncExecutor> previous;
    {
        LibraryState& s = State();
        std::lock_guard lock(s.executorMutex);
        previous.swap(s.executor);
    }
    // The executor runs what is still queued before its threads end; tasks that
    // post meanwhile find no executor and are told so.
}

bool HasSharedExecutor() {
    LibraryState& s = State();
    std::lock_guard lock(s.executorMutex);
    return static_cast<bool>(s.executor);
}

CaptureCoreHooks InstallCaptureCoreHooks(CaptureCoreHooks hooks) {
    LibraryState& s = State();
    std::lock_guard lock(s.lifetimeMutex);
    CaptureCoreHooks previous = s.hooks;
    s.hooks = hooks;
    return previous;
}

} // namespace kwc
