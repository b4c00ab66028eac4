#include "framework/LibraryServices.h"

#include <boost/shared_ptr.hpp>
#include <mutex>

#include "zorcore/Threads.h"

namespace kwc {

namespace {

struct ServiceState {
    std::mutex hooksMutex;
    CaptureCoreHooks hooks;

    std::mutex tempDirMutex;
    UTF16String tempDir;

    // Posters on any thread read the executor pointer while Terminate may reset it.
    std::mutex executorMutex;
    boost::shared_ptr<zorcore::threads::AsyncExecutor> executor;
};

ServiceState& State() {
    static ServiceState state;
    return state;
}

} // namespace

void SetupTempDir(UTF16String folder) {
    ServiceState& s = State();
    std::lock_guard lock(s.tempDirMutex);
    s.tempDir = std::move(folder);
}

UTF16String GetTempDir() {
    ServiceState& s = State();
    std::lock_guard lock(s.tempDirMutex);
    return s.tempDir;
}

bool PostToSharedExecutor(const boost::function<void()>& task) {
    ServiceState& s = State();
    std::lock_guard lock(s.executorMutex);
    if (!s.executor) return false;
    s.executor->Post(task, nullptr);
    return true;
}

void CreateSharedExecutor() {
    boost::shared_ptr<zorcore::threads::AsyncExecutor> fresh = zorcore::threads::CreateCPUBoundExecutor();
    boost::shared_ptr<zorcore::threads::AsyncExecutor> previous;
    {
        ServiceState& s = State();
        std::lock_guard lock(s.executorMutex);
        previous.swap(s.executor);
        s.executor = fresh;
    }
    // `previous` finishes its queue here, outside the lock, so its tasks may post.
}

void ReleaseSharedExecutor() {
    boost::shared_ptr<zorcore::threads::AsyncExecutor> previous;
    {
        ServiceState& s = State();
        std::lock_guard lock(s.executorMutex);
        previous.swap(s.executor);
    }
    // The executor runs what is still queued before its threads end; tasks that
    // post meanwhile find no executor and are told so.
}

bool HasSharedExecutor() {
    ServiceState& s = State();
    std::lock_guard lock(s.executorMutex);
    return static_cast<bool>(s.executor);
}

CaptureCoreHooks InstallCaptureCoreHooks(CaptureCoreHooks hooks) {
    ServiceState& s = State();
    std::lock_guard lock(s.hooksMutex);
    CaptureCoreHooks previous = s.hooks;
    s.hooks = hooks;
    return previous;
}

CaptureCoreHooks GetCaptureCoreHooks() {
    ServiceState& s = State();
    std::lock_guard lock(s.hooksMutex);
    return s.hooks;
}

} // namespace kwc
