#include "ProcessorPool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace zorcore::threads {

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

} // namespace

struct ProcessorPool::Batch {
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
struct alignas(64) ProcessorPool::Slot {
    std::atomic<std::uint32_t> bell{0};
    std::atomic<bool> asleep{false};
};

namespace {
constexpr int kMarkedRuns = 64;
}

ProcessorPool& ProcessorPool::Shared() {
    static ProcessorPool pool(static_cast<int>(UsableProcessors()) - 1);
    return pool;
}

ProcessorPool::ProcessorPool(int workers) : workerCount_(std::max(workers, 0)) {
    slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(workerCount_));
    // The epoch a worker starts from is the one before any batch: read in
    // the thread, it could already be a batch's, which would go unhelped.
    const std::uint32_t start = epoch_.load();
    for (int k = 0; k < workerCount_; ++k) workers_.emplace_back([this, k, start] { Loop(k, start); });
}

ProcessorPool::~ProcessorPool() {
    quit_.store(true);
    epoch_.fetch_add(1);
    for (int k = 0; k < workerCount_; ++k) {
        slots_[static_cast<std::size_t>(k)].bell.fetch_add(1);
        slots_[static_cast<std::size_t>(k)].bell.notify_one();
    }
    for (auto& w : workers_) w.join();
}

void ProcessorPool::Run(const boost::function<void(int)>& task, int n) {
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

void ProcessorPool::RunOne(Batch& batch, int i) {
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

// Runs from kMarkedRuns on are only ever handed out by `next`.
bool ProcessorPool::Take(Batch& batch, int i) {
    if (i >= kMarkedRuns) return true;
    const std::uint64_t bit = std::uint64_t{1} << i;
    return (batch.taken.fetch_or(bit) & bit) == 0;
}

// Participant p (the caller is 0, worker k is k + 1) runs run p if nobody
// has, then any run that is left. Keeping a channel on the same thread
// block after block keeps its state in that processor's cache.
void ProcessorPool::Work(Batch& batch, int participant) {
    if (participant < std::min(batch.count, kMarkedRuns) && Take(batch, participant)) RunOne(batch, participant);
    for (int i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1))
        if (Take(batch, i)) RunOne(batch, i);
}

// A failed run surfaces here, once no thread touches the batch any more.
void ProcessorPool::Finish(Batch& batch) {
    if (batch.failed.load(std::memory_order_acquire)) std::rethrow_exception(batch.error);
}

void ProcessorPool::Loop(int index, std::uint32_t seen) {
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
        // The epoch taken as seen is read before the look at quit_. Read after
        // it, it could already be the end's: the worker would take that move
        // for a batch's, find quit_ no more, and sleep through the end.
        seen = epoch_.load();
        if (quit_.load()) return;
        if (index >= helpers_.load()) continue;
        // Announced before looking, so the caller cannot retire a batch
        // this worker is about to enter.
        users_.fetch_add(1);
        if (Batch* batch = current_.load()) Work(*batch, index + 1);
        users_.fetch_sub(1);
        deadline = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    }
}

} // namespace zorcore::threads
