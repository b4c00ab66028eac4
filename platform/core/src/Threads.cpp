#include "zorcore/Threads.h"

#include "ProcessorPool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zorcore::threads {

// ---------------------------------------------------------------------------
// Gate

Gate::Gate(bool open) : open_(open) {}

void Gate::Open() {
    // Notified under the lock: a waiter that passes may destroy the gate (an
    // engine waiting for its job) as soon as it can take the mutex again.
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

void Gate::Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool Gate::PassThrough(int milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds < 0) {
        cv_.wait(lock, [this] { return open_; });
        return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return open_; });
}

bool Gate::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

// ---------------------------------------------------------------------------
// Running one task on all processors

void ExecuteCPUBoundTaskOnAllProcessors(const boost::function<void(int)>& task, int n) {
    ProcessorPool::Shared().Run(task, n);
}

// ---------------------------------------------------------------------------
// CPU-bound executor

AsyncExecutor::~AsyncExecutor() = default;

namespace {

class CPUBoundExecutor final : public AsyncExecutor {
public:
    // Workers start as tasks need them, up to one per processor, so that a
    // process that posts nothing (or little) never pays for idle threads.
    CPUBoundExecutor() : maxWorkers_(std::max(2u, std::thread::hardware_concurrency())) {}

    ~CPUBoundExecutor() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        for (auto& w : workers_) w.join();
    }

    void Post(const boost::function<void()>& task, void*) override {
        if (!task) return;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(task);
            // Every task waiting has a worker to take it, until all processors have one.
            if (tasks_.size() > idle_ && workers_.size() < maxWorkers_) workers_.emplace_back([this] { Loop(); });
        }
        cv_.notify_one();
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            cv_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
            --idle_;
            // Queued tasks run even while the executor shuts down: a job's
            // owner may be waiting for it to finish.
            if (tasks_.empty()) return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<boost::function<void()>> tasks_;
    bool quit_ = false;
    const std::size_t maxWorkers_;
    std::size_t idle_ = 0; // workers waiting for a task
    std::vector<std::thread> workers_;
};

} // namespace

boost::shared_ptr<AsyncExecutor> CreateCPUBoundExecutor() { return boost::shared_ptr<AsyncExecutor>(new CPUBoundExecutor); }

// ---------------------------------------------------------------------------
// Event loop

namespace {
thread_local EventLoop* tCurrentLoop = nullptr;
}

EventLoop::EventLoop() = default;

EventLoop::~EventLoop() {
    if (tCurrentLoop == this) tCurrentLoop = nullptr;
}

void EventLoop::InstallOnCurrentThread() { tCurrentLoop = this; }

void EventLoop::UninstallFromCurrentThread() {
    if (tCurrentLoop == this) tCurrentLoop = nullptr;
}

EventLoop* EventLoop::Current() { return tCurrentLoop; }

void EventLoop::Post(boost::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

int EventLoop::RunPending() {
    int ran = 0;
    for (;;) {
        boost::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        if (task) task();
        ++ran;
    }
}

std::size_t EventLoop::PendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void EventLoop::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

bool EventLoop::IsStopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

namespace {

class EventLoopAdaptor final : public AsyncEventLoopAdaptor {
public:
    explicit EventLoopAdaptor(EventLoop* loop) : loop_(loop) {}
    void Post(const boost::function<void()>& task, void*) override { loop_->Post(task); }
    bool IsShuttingDown() const override { return loop_->IsStopped(); }

private:
    EventLoop* loop_;
};

} // namespace

boost::shared_ptr<AsyncEventLoopAdaptor> AdaptCurrentEventLoopAsExecutor(bool) {
    EventLoop* loop = EventLoop::Current();
    if (!loop) return {};
    return boost::shared_ptr<AsyncEventLoopAdaptor>(new EventLoopAdaptor(loop));
}

// ---------------------------------------------------------------------------
// Named threads

boost::thread CreateNamedThread(const char* name, boost::function<void()> body, ThreadPriority,
                                boost::function<void()> onStart, boost::function<void()> onExit) {
    std::string shortName = name ? std::string(name).substr(0, 15) : std::string();
    return boost::thread([shortName, body, onStart, onExit] {
        if (!shortName.empty()) pthread_setname_np(pthread_self(), shortName.c_str());
        if (onStart) onStart();
        if (body) body();
        if (onExit) onExit();
    });
}

} // namespace zorcore::threads
