#include "zorcore/Threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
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
// Running one task on all processors. A persistent pool of its own, apart from
// the executors, so that long background jobs never delay the audio fan-out.

namespace {

class ProcessorPool {
public:
    static ProcessorPool& Get() {
        static ProcessorPool pool;
        return pool;
    }

    void Run(const boost::function<void(int)>& task, int n) {
        if (n <= 0 || !task) return;
        Batch batch;
        batch.task = &task;
        batch.count = n;
        if (n > 1 && !workers_.empty()) {
            {
                std::lock_guard lock(mutex_);
                Enqueue(batch);
            }
            // Wake only as many workers as there are runs for them: every
            // worker that joins a batch must leave it before the caller
            // returns, so waking all of them for two channels makes each block
            // wait for the slowest thread to be scheduled.
            const int helpers = std::min<int>(n - 1, static_cast<int>(workers_.size()));
            for (int i = 0; i < helpers; ++i) cv_.notify_one();
        }
        // The caller takes runs as well, so a busy pool can never stall it.
        Work(batch);
        {
            // No worker may pick the batch up once the caller is done with it.
            std::lock_guard lock(mutex_);
            Unlink(batch);
        }
        std::unique_lock lock(batch.mutex);
        batch.cv.wait(lock, [&] { return batch.done == batch.count && batch.helpers == 0; });
        // A failed run surfaces here, once no thread touches the batch any more.
        if (batch.error) std::rethrow_exception(batch.error);
    }

private:
    struct Batch {
        Batch* nextQueued = nullptr; // guarded by the pool's mutex
        const boost::function<void(int)>* task = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable cv;
        int done = 0;
        int helpers = 0;
        std::exception_ptr error;
    };

    // Both under mutex_.
    void Enqueue(Batch& batch) {
        batch.nextQueued = nullptr;
        (tail_ ? tail_->nextQueued : head_) = &batch;
        tail_ = &batch;
    }
    void Unlink(Batch& batch) {
        Batch* previous = nullptr;
        for (Batch* b = head_; b; previous = b, b = b->nextQueued) {
            if (b != &batch) continue;
            (previous ? previous->nextQueued : head_) = b->nextQueued;
            if (tail_ == b) tail_ = previous;
            b->nextQueued = nullptr;
            return;
        }
    }

    ProcessorPool() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i + 1 < cores; ++i) workers_.emplace_back([this] { Loop(); });
    }

    ~ProcessorPool() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        for (auto& w : workers_) w.join();
    }

    static void Work(Batch& batch) {
        int finished = 0;
        std::exception_ptr error;
        for (int i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1)) {
            // A run that throws still counts as finished: an exception escaping a
            // worker would end the process, and one escaping the caller would free
            // the batch while other threads still run it.
            try {
                (*batch.task)(i);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
            ++finished;
        }
        if (finished) {
            std::lock_guard lock(batch.mutex);
            batch.done += finished;
            if (error && !batch.error) batch.error = error;
            if (batch.done == batch.count) batch.cv.notify_all();
        }
    }

    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return quit_ || head_ != nullptr; });
            if (quit_) return;
            Batch* batch = head_;
            {
                std::lock_guard batchLock(batch->mutex);
                ++batch->helpers;
            }
            // A batch whose runs are all taken leaves the queue.
            if (batch->next.load() >= batch->count) Unlink(*batch);
            lock.unlock();
            Work(*batch);
            {
                std::lock_guard batchLock(batch->mutex);
                --batch->helpers;
                batch->cv.notify_all();
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    // The batches waiting for helpers, oldest first, linked through the
    // batches themselves: a container would allocate on the audio thread.
    Batch* head_ = nullptr;
    Batch* tail_ = nullptr;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

void ExecuteCPUBoundTaskOnAllProcessors(const boost::function<void(int)>& task, int n) {
    ProcessorPool::Get().Run(task, n);
}

// ---------------------------------------------------------------------------
// CPU-bound executor

AsyncExecutor::~AsyncExecutor() = default;

namespace {

class CPUBoundExecutor final : public AsyncExecutor {
public:
    CPUBoundExecutor() {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) workers_.emplace_back([this] { Loop(); });
    }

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
        }
        cv_.notify_one();
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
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
