#pragma once
// The persistent pool behind ExecuteCPUBoundTaskOnAllProcessors, apart from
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
#include <boost/function.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zorcore::threads {

class ProcessorPool {
public:
    // The process's pool: one worker for every other processor it may use.
    static ProcessorPool& Shared();

    // A pool of its own with `workers` helpers (none: every batch runs on its caller).
    explicit ProcessorPool(int workers);
    // Ends every worker; no batch may be running.
    ~ProcessorPool();
    ProcessorPool(const ProcessorPool&) = delete;
    ProcessorPool& operator=(const ProcessorPool&) = delete;

    // Runs task(0) .. task(n-1) on the caller and the helpers; returns when all
    // have finished, then rethrows the exception of a run that failed, if any.
    void Run(const boost::function<void(int)>& task, int n);

private:
    struct Batch;
    struct Slot;

    static void RunOne(Batch& batch, int i);
    static bool Take(Batch& batch, int i);
    static void Work(Batch& batch, int participant);
    static void Finish(Batch& batch);
    void Loop(int index, std::uint32_t seen);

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

} // namespace zorcore::threads
