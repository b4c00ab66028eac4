#pragma once
// Recording fakes of the host's offline reader and writer, safe to use from an
// engine's job thread and the test thread at once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "components/pitch/ResamplerEngine.h"
#include "framework/OfflineIInterface.h"
#include "framework/OfflineOInterface.h"

namespace kwctest {

// A source whose sample at (channel, position) is Value(channel, position).
class RampReader : public kwc::OfflineIInterface {
public:
    struct Read {
        std::int32_t channels;
        std::int64_t position;
        std::int32_t count;
    };

    explicit RampReader(std::int64_t sampleCount = std::numeric_limits<std::int64_t>::max())
        : sampleCount_(sampleCount) {}

    // Exact in float for the positions the tests use.
    static float Value(std::int32_t channel, std::int64_t position) {
        return static_cast<float>(position) + 0.25f * static_cast<float>(channel);
    }

    std::int64_t GetSampleCount() const override { return sampleCount_; }
    // A read that reaches `position` throws, as a reader does that cannot read its source.
    void SetFailingFrom(std::int64_t position) { failingFrom_ = position; }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) override;
    std::vector<Read> Reads() const;

private:
    std::int64_t sampleCount_;
    std::atomic<std::int64_t> failingFrom_{std::numeric_limits<std::int64_t>::max()};
    mutable std::mutex mutex_;
    std::vector<Read> reads_;
};

// A source that plays the given channels (all the same length) from frame 0,
// with silence before and after them; a source with fewer channels than asked
// for repeats its last one.
class SignalReader : public kwc::OfflineIInterface {
public:
    explicit SignalReader(std::vector<std::vector<float>> channels) : channels_(std::move(channels)) {}

    std::int64_t GetSampleCount() const override {
        return channels_.empty() ? 0 : static_cast<std::int64_t>(channels_[0].size());
    }
    void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) override;

private:
    std::vector<std::vector<float>> channels_;
};

// Keeps everything it is given; can play a writer that has no room.
class RecordingWriter : public kwc::OfflineOInterface {
public:
    struct State {
        std::vector<std::vector<float>> channels; // every frame taken, per channel
        std::vector<bool> openEvents;             // SetOpenToWrite arguments in order
        bool open = false;
        int putCalls = 0;
        int refusedCalls = 0; // calls that took nothing
        std::int32_t lastChannelArgument = 0;
        std::int64_t FramesTaken() const { return channels.empty() ? 0 : std::int64_t(channels[0].size()); }
    };

    // Takes at most maxPerCall frames a call.
    explicit RecordingWriter(std::int32_t channels = 2,
                             std::int32_t maxPerCall = std::numeric_limits<std::int32_t>::max());

    std::int32_t GetChannelCount() const override { return channelCount_; }
    void SetOpenToWrite(bool open) override;
    void Flush() override;
    std::int32_t PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                          std::int32_t count) override;

    // While not accepting, PutAudio takes nothing, like a full writer.
    void SetAccepting(bool accepting);
    // Takes frames until it holds `frames` in all, then nothing more.
    void SetFrameLimit(std::int64_t frames);
    // Once the limit is reached, PutAudio refuses for good (answers -1).
    void SetRefusingAtLimit(bool refusing);
    State Snapshot() const;
    // Waits until the state satisfies the condition; false only if that takes
    // far longer than any test should (a hang guard, not a timing check).
    bool WaitUntil(const std::function<bool(const State&)>& condition) const;
    bool WaitForClose() const;

private:
    void Changed() { changed_.notify_all(); }

    const std::int32_t channelCount_;
    const std::int32_t maxPerCall_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    State state_;
    bool accepting_ = true;
    std::int64_t frameLimit_ = std::numeric_limits<std::int64_t>::max();
    bool refusingAtLimit_ = false;
};

// The least of an offline engine's run that the resampler and its methods
// need: a reader, a writer, the running and stop flags, the read position and
// the frames written. Not thread-safe: one test thread drives it.
class FakeResamplerEngine : public kwc::components::ResamplerEngine {
public:
    FakeResamplerEngine(kwc::OfflineIInterface& reader, kwc::OfflineOInterface& writer, std::int32_t channels)
        : reader_(reader), writer_(writer), channels_(channels) {}

    std::int32_t GetChannelCount() const override { return channels_; }
    void ReadInput(float* const* buffers, std::int64_t position, std::int32_t count) override;
    bool IsWriting() const override { return running && !stopRequested; }
    void WriteOutput(const float* const* buffers, std::int32_t count) override;

    bool running = true;
    bool stopRequested = false;
    std::int64_t position = 0;
    std::int64_t framesWritten = 0;
    std::int64_t reads = 0; // ReadInput calls
    // The run stops (running cleared) once this many frames are written, as
    // when the host cancels.
    std::int64_t stopAfter = std::numeric_limits<std::int64_t>::max();

private:
    kwc::OfflineIInterface& reader_;
    kwc::OfflineOInterface& writer_;
    std::int32_t channels_;
};

} // namespace kwctest
