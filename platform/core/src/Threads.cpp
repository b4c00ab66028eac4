#include "zorcore/Threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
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
//
// A batch costs the caller next to nothing: it publishes the batch, runs the
// first run itself at once and then any run nobody has taken, and never waits
// for a worker to wake up. Worker k helps with batches of more than k + 1
// runs, so a stereo batch always has the same helper, whose cache still holds
// its channel; helpers that are awake (they spin for a short while after each
// batch) start within a microsecond, sleeping ones are woken and help if they
// arrive in time. The caller then waits only for runs that others have already
// started. So a fan-out is never much slower than running the batch on the
// caller, and with enough work it spreads over every processor.

namespace {

// How long a worker stays awake for the next batch before it sleeps.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins, then yields, until `done` says so.
template <typename Done>
void SpinUntil(Done done) {
    for (int i = 0; !done(); ++i) {
        if (i < 4096)
            CpuRelax();
        else
            std::this_thread::yield();
    }
}

// The processors this process may run on: a process restricted to a few (by
// taskset or a container) gets no more workers than it has processors.
unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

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
        // One run, no workers, or the pool busy with another caller's batch
        // (or this is a run fanning out itself): the caller runs them all.
        bool idle = false;
        if (n == 1 || workerCount_ == 0 || !busy_.compare_exchange_strong(idle, true)) {
            Work(batch, 0);
            Finish(batch);
            return;
        }
        const int helpers = std::min(n - 1, workerCount_);
        helpers_.store(helpers);
        current_.store(&batch);
        epoch_.fetch_add(1);
        for (int k = 0; k < helpers; ++k) {
            Slot& slot = slots_[static_cast<std::size_t>(k)];
            if (slot.asleep.load()) {
                slot.bell.fetch_add(1);
                slot.bell.notify_one();
            }
        }
        Work(batch, 0);
        // Only runs another thread has started are left to wait for.
        SpinUntil([&] { return batch.done.load(std::memory_order_acquire) == batch.count; });
        current_.store(nullptr);
        // A worker that saw the batch may still be about to find it empty.
        SpinUntil([&] { return users_.load() == 0; });
        busy_.store(false);
        Finish(batch);
    }

private:
    struct Batch {
        const boost::function<void(int)>* task = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        // Runs below kMarkedRuns are taken by setting their bit, so that each
        // helper can first take the run of its own number.
        std::atomic<std::uint64_t> taken{0};
        std::atomic<int> done{0};
        std::atomic<bool> failed{false};
        std::exception_ptr error;
    };

    // A worker's doorbell, on a cache line of its own.
    struct alignas(64) Slot {
        std::atomic<std::uint32_t> bell{0};
        std::atomic<bool> asleep{false};
    };

    ProcessorPool() {
        workerCount_ = static_cast<int>(UsableProcessors()) - 1;
        slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(std::max(workerCount_, 0)));
        // The epoch a worker starts from is the one before any batch: read in
        // the thread, it could already be a batch's, which would go unhelped.
        const std::uint32_t start = epoch_.load();
        for (int k = 0; k < workerCount_; ++k) workers_.emplace_back([this, k, start] { Loop(k, start); });
    }

    ~ProcessorPool() {
        quit_.store(true);
        epoch_.fetch_add(1);
        for (int k = 0; k < workerCount_; ++k) {
            slots_[static_cast<std::size_t>(k)].bell.fetch_add(1);
            slots_[static_cast<std::size_t>(k)].bell.notify_one();
        }
        for (auto& w : workers_) w.join();
    }

    static void RunOne(Batch& batch, int i) {
        // A run that throws still counts as finished: an exception escaping a
        // worker would end the process, and one escaping the caller would free
        // the batch while other threads still run it.
        try {
            (*batch.task)(i);
        } catch (...) {
            if (!batch.failed.exchange(true)) batch.error = std::current_exception();
        }
        batch.done.fetch_add(1, std::memory_order_release);
    }

    static constexpr int kMarkedRuns = 64;

    // Runs from kMarkedRuns on are only ever handed out by `next`.
    static bool Take(Batch& batch, int i) {
        if (i >= kMarkedRuns) return true;
        const std::uint64_t bit = std::uint64_t{1} << i;
        return (batch.taken.fetch_or(bit) & bit) == 0;
    }

    // Participant p (the caller is 0, worker k is k + 1) runs run p if nobody
    // has, then any run that is left. Keeping a channel on the same thread
    // block after block keeps its state in that processor's cache.
    static void Work(Batch& batch, int participant) {
        if (participant < std::min(batch.count, kMarkedRuns) && Take(batch, participant)) RunOne(batch, participant);
        for (int i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1))
            if (Take(batch, i)) RunOne(batch, i);
    }

    // A failed run surfaces here, once no thread touches the batch any more.
    static void Finish(Batch& batch) {
        if (batch.failed.load(std::memory_order_acquire)) std::rethrow_exception(batch.error);
    }

    void Loop(int index, std::uint32_t seen) {
        Slot& slot = slots_[static_cast<std::size_t>(index)];
        // Awake until this long after the last batch the worker helped with,
        // then asleep until its bell rings: batches too small for it do not
        // keep it spinning.
        auto deadline = std::chrono::steady_clock::now() + kSpinBeforeSleep;
        for (;;) {
            for (int i = 0; epoch_.load(std::memory_order_relaxed) == seen; ++i) {
                CpuRelax();
                if ((i & 63) != 63 || std::chrono::steady_clock::now() < deadline) continue;
                const std::uint32_t bell = slot.bell.load();
                // Asleep is announced before the last look at the epoch, and
                // the caller moves the epoch before it looks who is asleep:
                // one of the two always sees the other.
                slot.asleep.store(true);
                if (epoch_.load() == seen) slot.bell.wait(bell);
                slot.asleep.store(false);
                deadline = std::chrono::steady_clock::now() + kSpinBeforeSleep;
            }
            if (quit_.load()) return;
            seen = epoch_.load();
            if (index >= helpers_.load()) continue;
            // Announced before looking, so the caller cannot retire a batch
            // this worker is about to enter.
            users_.fetch_add(1);
            if (Batch* batch = current_.load()) Work(*batch, index + 1);
            users_.fetch_sub(1);
            deadline = std::chrono::steady_clock::now() + kSpinBeforeSleep;
        }
    }

    // The batch being run, if any; the caller that set busy_ owns it.
    std::atomic<bool> busy_{false};
    std::atomic<Batch*> current_{nullptr};
    // How many workers the current batch can use.
    std::atomic<int> helpers_{0};
    // Moves on with every batch (and at shutdown); idle workers watch it.
    std::atomic<std::uint32_t> epoch_{0};
    std::atomic<int> users_{0};
    std::atomic<bool> quit_{false};
    int workerCount_ = 0;
    std::unique_ptr<Slot[]> slots_;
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
