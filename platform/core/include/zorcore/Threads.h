#pragma once
// Threads of the host core: gates, executors, an event loop and named threads.
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace zorcore::threads {

// Open/close synchronisation: PassThrough waits until the gate is open.
class Gate {
public:
    explicit Gate(bool open = true);
    void Open();
    void Close();
    // Waits at most `milliseconds` (-1: without limit); true when the gate was passed.
    bool PassThrough(int milliseconds);
    bool IsOpen() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_;
};

// Runs task(0) .. task(n-1) spread over all processors; the calling thread takes
// runs too. Returns when every run has finished, then rethrows the exception of
// a run that failed, if any. An empty task runs nothing.
void ExecuteCPUBoundTaskOnAllProcessors(const boost::function<void(int)>& task, int n);

class AsyncExecutor {
public:
    virtual ~AsyncExecutor();
    // Queues task to run later; `reserved` must be null.
    virtual void Post(const boost::function<void()>& task, void* reserved) = 0;
};

// A pool of worker threads. Its destructor runs every queued task, then joins.
boost::shared_ptr<AsyncExecutor> CreateCPUBoundExecutor();

// A minimal event loop a thread can install; tasks posted to it run when the
// owning thread pumps it with RunPending.
class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void InstallOnCurrentThread();
    void UninstallFromCurrentThread();
    static EventLoop* Current();

    void Post(boost::function<void()> task);
    // Runs the tasks queued so far (and those they queue); returns how many ran.
    int RunPending();
    std::size_t PendingCount() const;
    // Marks the loop as shutting down: adaptors then answer IsShuttingDown.
    void Stop();
    bool IsStopped() const;

private:
    mutable std::mutex mutex_;
    std::deque<boost::function<void()>> tasks_;
    bool stopped_ = false;
};

class AsyncEventLoopAdaptor : public AsyncExecutor {
public:
    virtual bool IsShuttingDown() const = 0;
};

// An executor over the calling thread's event loop; empty when the thread has none.
boost::shared_ptr<AsyncEventLoopAdaptor> AdaptCurrentEventLoopAsExecutor(bool keepAlive);

enum class ThreadPriority { kLowest = 0, kBelowNormal = 1, kNormal = 2, kAboveNormal = 3, kHighest = 4 };

// Starts a thread that runs onStart, body, onExit; the name is shortened to the
// 15 characters a Linux thread name can hold.
boost::thread CreateNamedThread(const char* name, boost::function<void()> body, ThreadPriority priority,
                                boost::function<void()> onStart, boost::function<void()> onExit);

} // namespace zorcore::threads
