#pragma once
// The pieces of the host's streaming: a bounded hand-over queue between two
// threads, planar blocks that travel through it, and the first failure of any
// thread, which stops them all.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace kwchost {

// Frames and channels a stage reads from or writes to.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int Channels() const = 0;
    // Up to `frames` frames into one planar buffer per channel; 0 at the end.
    virtual std::int64_t Read(float* const* planar, std::int64_t frames) = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void Write(const float* const* planar, std::int64_t frames) = 0;
};

// A planar block of audio: `channels` buffers of `capacity` frames.
class Block {
public:
    Block(int channels, std::int64_t capacity)
        : capacity_(capacity), data_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(capacity)),
          pointers_(static_cast<std::size_t>(channels)) {
        for (int c = 0; c < channels; ++c) pointers_[c] = data_.data() + static_cast<std::size_t>(c) * capacity;
    }
    float* const* Channels() { return pointers_.data(); }
    std::int64_t Capacity() const { return capacity_; }
    // Pointers `offset` frames into each channel.
    std::vector<const float*> From(std::int64_t offset) const {
        std::vector<const float*> p(pointers_.size());
        for (std::size_t c = 0; c < p.size(); ++c) p[c] = pointers_[c] + offset;
        return p;
    }
    void Silence(std::int64_t from, std::int64_t to) {
        for (float* c : pointers_)
            for (std::int64_t i = from; i < to; ++i) c[i] = 0.0f;
    }

    std::int64_t frames = 0;      // valid frames from the start
    std::int64_t firstOut = 0;    // first frame of the output to pass on
    std::int64_t outFrames = 0;   // output frames to pass on

private:
    std::int64_t capacity_;
    std::vector<float> data_;
    std::vector<float*> pointers_;
};

// A bounded queue between threads. Close wakes every waiter; a closed queue
// takes nothing and hands out what it still holds.
template <typename T>
class HandOver {
public:
    explicit HandOver(std::size_t capacity) : capacity_(capacity) {}

    bool Push(T value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(value));
        changed_.notify_all();
        return true;
    }
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return value;
    }
    // Like Pop, but gives up after `milliseconds` (nullopt then, too).
    std::optional<T> PopFor(int milliseconds) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return value;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
};

// The first exception any thread of a render met.
class FirstFailure {
public:
    void Set(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = failure;
    }
    bool Failed() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(failure_);
    }
    void RethrowIfFailed() const {
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    mutable std::mutex mutex_;
    std::exception_ptr failure_;
};

} // namespace kwchost
