/*
 * Stands in for the source, the sink and the resampler of an offline run, so that tests can script
 * failures, partial writes and stops. The readers fill buffers from a formula or from stored
 * samples, the engine passes blocks from its reader and to its writer, and the writer records what
 * arrives. The writer's state is shared between threads: it is changed and copied under a mutex,
 * and tests wait on it through WaitUntil.
 */
#include "support/OfflineFakes.h"

#include <algorithm>
#include <stdexcept>

#include "support/Deadline.h"

namespace kwctest {

void RampReader::ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position, std::int32_t count) {
    // Checked before any sample is written, so a failed read leaves the buffers alone and is not
    // recorded. With a limit of 100, reading 10 frames at 90 works and 11 throws.
    if (position + count > failingFrom_.load()) throw std::runtime_error("the source cannot be read");
    for (std::int32_t c = 0; c < channels; ++c)
        for (std::int32_t i = 0; i < count; ++i) buffers[c][i] = Value(c, position + i);
    std::lock_guard lock(mutex_);
    reads_.push_back({channels, position, count});
}

std::vector<RampReader::Read> RampReader::Reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

void SignalReader::ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position,
                              std::int32_t count) {
    const std::int64_t length = GetSampleCount();
    for (std::int32_t c = 0; c < channels; ++c) {
        // Channels beyond the stored ones repeat the last, so a mono signal fills every output;
        // with none stored, all are silent.
        const std::vector<float>* source =
            channels_.empty() ? nullptr : &channels_[std::min<std::size_t>(std::size_t(c), channels_.size() - 1)];
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int64_t p = position + i;
            buffers[c][i] = source && p >= 0 && p < length ? (*source)[static_cast<std::size_t>(p)] : 0.0f;
        }
    }
}

RecordingWriter::RecordingWriter(std::int32_t channels, std::int32_t maxPerCall)
    : channelCount_(channels), maxPerCall_(maxPerCall) {
    state_.channels.resize(static_cast<std::size_t>(channels));
}

void RecordingWriter::SetOpenToWrite(bool open) {
    {
        std::lock_guard lock(mutex_);
        state_.open = open;
        state_.openEvents.push_back(open);
    }
    Changed();
}

// Drops the recorded samples only; the call counters and the open events stay.
void RecordingWriter::Flush() {
    {
        std::lock_guard lock(mutex_);
        for (auto& c : state_.channels) c.clear();
    }
    Changed();
}

std::int32_t RecordingWriter::PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                                       std::int32_t count) {
    std::int32_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        ++state_.putCalls;
        state_.lastChannelArgument = channels;
        const std::int64_t room = frameLimit_ - state_.FramesTaken();
        // The full writer's -1 comes first, even if it is also not accepting. Every other refusal
        // answers 0.
        if (refusingAtLimit_ && room <= 0) {
            ++state_.refusedCalls;
            taken = -1;
        } else if (accepting_ && count > 0 && room > 0) {
            // The smallest bound wins: 512 frames offered, 200 per call and room for 150 take 150.
            taken = static_cast<std::int32_t>(std::min<std::int64_t>({count, maxPerCall_, room}));
            const std::int32_t shared = std::min(channels, channelCount_);
            // Surplus incoming channels are ignored, and recorded channels that got no buffer do
            // not grow.
            for (std::int32_t c = 0; c < shared; ++c)
                state_.channels[c].insert(state_.channels[c].end(), buffers[c] + offset, buffers[c] + offset + taken);
        } else {
            ++state_.refusedCalls;
        }
    }
    Changed();
    return taken;
}

void RecordingWriter::SetAccepting(bool accepting) {
    {
        std::lock_guard lock(mutex_);
        accepting_ = accepting;
    }
    Changed();
}

void RecordingWriter::SetRefusingAtLimit(bool refusing) {
    std::lock_guard lock(mutex_);
    refusingAtLimit_ = refusing;
}

void RecordingWriter::SetFrameLimit(std::int64_t frames) {
    {
        std::lock_guard lock(mutex_);
        frameLimit_ = frames;
    }
    Changed();
}

RecordingWriter::State RecordingWriter::Snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool RecordingWriter::WaitUntil(const std::function<bool(const State&)>& condition) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting and runs under the lock, so it must read only the
    // State it is given. A timeout answers its last result.
    return changed_.wait_for(lock, kThreadDeadline, [&] { return condition(state_); });
}

bool RecordingWriter::WaitForClose() const {
    // The event list tells a closed writer from one that was never touched.
    return WaitUntil([](const State& s) { return !s.openEvents.empty() && !s.open; });
}

void FakeResamplerEngine::ReadInput(float* const* buffers, std::int64_t at, std::int32_t count) {
    // If the reader throws, `position` and `reads` keep their values; an empty read still updates
    // both.
    if (count > 0) reader_.ReadAudio(buffers, channels_, at, count);
    position = at;
    ++reads;
}

void FakeResamplerEngine::WriteOutput(const float* const* buffers, std::int32_t count) {
    if (!IsWriting() || count <= 0) return;
    for (std::int32_t taken = 0; taken < count && IsWriting();) {
        // A writer may take a block in parts: 500 frames at 200 per call go as 200, 200 and 100.
        const std::int32_t put = writer_.PutAudio(buffers, channels_, taken, count - taken);
        if (put <= 0) break; // a test writer with no room would never drain
        taken += put;
    }
    framesWritten += count;
    // Tested after whole blocks, so the total can pass the mark: with stopAfter 1000 and blocks of
    // 400 it ends at 1200.
    if (framesWritten >= stopAfter) running = false;
}

} // namespace kwctest
