#pragma once
// The library's own offline writer: a bounded multi-channel ring of float
// samples between one producer (an engine's job, through PutAudio) and one
// consumer (the host, through GetAudio). Each side waits for the other a bounded
// time, so both notice a cancelled run quickly.
#include <atomic>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/core/StreamLimits.h"
#include "framework/OfflineOInterface.h"
#include "zorcore/Threads.h"

namespace kwc {

class DefaultOfflineWriter : public OfflineOInterface {
public:
    using MediaReadySignal = boost::signals2::signal<void()>;

    // Bounded waits of each side.
    static constexpr int kPutWaitMilliseconds = 50;
    static constexpr int kGetWaitMilliseconds = 250;
    // Larger sizes are refused rather than allocated.
    static constexpr std::int32_t kMaxChannels = dsp::kMaxChannels;
    static constexpr std::int64_t kMaxSamples = std::int64_t{1} << 28;

    DefaultOfflineWriter();

    std::int32_t GetChannelCount() const override;
    void SetOpenToWrite(bool open) override;
    void Flush() override;
    // Copies as many channels as both sides have; ring channels the caller has no
    // buffer for receive silence. A count or offset below 0 takes nothing.
    std::int32_t PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                          std::int32_t count) override;

    // Sizes and empties the ring. It grows when either size is larger than the
    // current one, and otherwise keeps its buffers; sizes at or below 0, or above
    // the limits, are refused and change nothing. Not during a run.
    virtual void Initialize(std::int32_t channels, std::int32_t capacity);
    // Delivers up to `count` frames into as many of the caller's buffers as both
    // sides have channels; 0 once the run is over and everything has been read,
    // or when no data came within the wait.
    virtual std::int32_t GetAudio(float* const* buffers, std::int32_t channels, std::int32_t count);
    // A value kept for the caller; Initialize resets it to 0.
    virtual void SetStartAdjust(std::int64_t adjust);
    virtual std::int64_t GetStartAdjust() const;

    // Fires each time a PutAudio fills the ring, after the ring is unlocked.
    MediaReadySignal& GetMediaReadySignal() { return mediaReady_; }

    bool IsOpenToWrite() const { return openToWrite_.load(); }
    std::int32_t GetCapacity() const;
    std::int32_t GetStoredFrames() const;

protected:
    ~DefaultOfflineWriter() override;

private:
    mutable std::mutex mutex_; // guards the ring: sizes, buffers, indices, copies
    std::int32_t channels_ = 0;
    std::vector<std::unique_ptr<float[]>> buffers_;
    std::int32_t capacity_ = 0;
    std::int32_t stored_ = 0;
    std::int32_t readIndex_ = 0;
    std::int32_t writeIndex_ = 0;
    std::atomic<std::int64_t> startAdjust_{0};
    zorcore::threads::Gate dataGate_{false};
    zorcore::threads::Gate spaceGate_{true};
    MediaReadySignal mediaReady_;
    std::atomic<bool> openToWrite_{false};
};

using DefaultOfflineWriterPtr = boost::intrusive_ptr<DefaultOfflineWriter>;

} // namespace kwc
