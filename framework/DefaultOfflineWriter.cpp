/*
 * Moves audio from PutAudio to GetAudio through a ring, each call copying at most two pieces per
 * channel: up to the ring's end, then from its start. The two gates mirror the stored frame count:
 * the data gate is open while something is stored, the space gate while the ring is not full. They
 * change under the same mutex as the count, but are waited on without it, so that one side's wait
 * does not block the other. Initialize has to size the ring and SetOpenToWrite(true) has to follow
 * before PutAudio takes anything; closing it again still lets GetAudio drain what is left.
 */
#include "framework/DefaultOfflineWriter.h"

#include <algorithm>
#include <cstring>

namespace kwc {

namespace {

// Counts of 0 or less copy nothing, which is the usual case for the second piece when a block does
// not wrap.
void CopyFrames(float* to, const float* from, std::int32_t frames) {
    if (frames > 0) std::memcpy(to, from, static_cast<std::size_t>(frames) * sizeof(float));
}

void ClearFrames(float* to, std::int32_t frames) {
    if (frames > 0) std::fill_n(to, frames, 0.0f);
}

} // namespace

DefaultOfflineWriter::DefaultOfflineWriter() = default;

DefaultOfflineWriter::~DefaultOfflineWriter() = default;

std::int32_t DefaultOfflineWriter::GetChannelCount() const {
    std::lock_guard lock(mutex_);
    return channels_;
}

std::int32_t DefaultOfflineWriter::GetCapacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

std::int32_t DefaultOfflineWriter::GetStoredFrames() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

void DefaultOfflineWriter::SetOpenToWrite(bool open) { openToWrite_.store(open); }

void DefaultOfflineWriter::SetStartAdjust(std::int64_t adjust) { startAdjust_.store(adjust); }

std::int64_t DefaultOfflineWriter::GetStartAdjust() const { return startAdjust_.load(); }

void DefaultOfflineWriter::Initialize(std::int32_t channels, std::int32_t capacity) {
    if (channels <= 0 || capacity <= 0 || channels > kMaxChannels ||
        static_cast<std::int64_t>(channels) * capacity > kMaxSamples)
        return;
    bool grow = false;
    {
        std::lock_guard lock(mutex_);
        // From 2 channels of 1024 frames, a request for 2 by 512 keeps the buffers and the
        // capacity of 1024. A request for 1 by 2048 reallocates to exactly that, so the channel
        // count drops to 1.
        grow = channels > channels_ || capacity > capacity_;
    }
    // Allocated before anything changes, so a failing allocation leaves the
    // writer as it was.
    std::vector<std::unique_ptr<float[]>> fresh;
    if (grow) {
        fresh.reserve(static_cast<std::size_t>(channels));
        for (std::int32_t c = 0; c < channels; ++c) fresh.emplace_back(new float[static_cast<std::size_t>(capacity)]());
    }
    std::lock_guard lock(mutex_);
    if (grow) {
        // The old buffers leave in `fresh`, which was declared before the lock and so is freed
        // after it is released.
        buffers_.swap(fresh);
        channels_ = channels;
        capacity_ = capacity;
    }
    stored_ = 0;
    readIndex_ = 0;
    writeIndex_ = 0;
    startAdjust_.store(0);
    spaceGate_.Open();
    dataGate_.Close();
}

// Empties the ring by resetting its counters; the old samples stay in memory but can no longer be
// read. Sizes and the start adjustment are kept.
void DefaultOfflineWriter::Flush() {
    std::lock_guard lock(mutex_);
    stored_ = 0;
    readIndex_ = 0;
    writeIndex_ = 0;
    spaceGate_.Open();
    dataGate_.Close();
}

std::int32_t DefaultOfflineWriter::PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                                            std::int32_t count) {
    if (!openToWrite_.load()) return 0;
    if (!buffers || count <= 0 || offset < 0) return 0;
    if (!spaceGate_.PassThrough(kPutWaitMilliseconds)) return 0;

    bool becameFull = false;
    std::int32_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        // Takes what fits, which may be less than asked. With capacity 1024, 900 frames stored,
        // write index 1000 and a count of 300, 124 are taken: 24 at the ring's end and 100 at its
        // start. The write index then becomes 1124 - 1024 = 100, where the read index stands, and
        // the ring is full.
        taken = std::min(count, capacity_ - stored_);
        const std::int32_t first = std::min(taken, capacity_ - writeIndex_);
        const std::int32_t second = taken - first;
        for (std::int32_t k = 0; k < channels_; ++k) {
            float* ring = buffers_[static_cast<std::size_t>(k)].get();
            // Only the caller's own buffers are read; the rest of the ring gets silence.
            const float* source = k < channels ? buffers[k] : nullptr;
            if (source) {
                CopyFrames(ring + writeIndex_, source + offset, first);
                CopyFrames(ring, source + offset + first, second);
            } else {
                ClearFrames(ring + writeIndex_, first);
                ClearFrames(ring, second);
            }
        }
        stored_ += taken;
        writeIndex_ += taken;
        if (writeIndex_ >= capacity_) writeIndex_ -= capacity_;
        if (stored_ == capacity_) {
            spaceGate_.Close();
            becameFull = true;
        }
        if (stored_ > 0) dataGate_.Open();
    }
    // Fired unlocked, so a slot may take audio from this writer at once.
    if (becameFull) mediaReady_();
    // The caller has to offer the remainder again, with its offset moved on by this amount.
    return taken;
}

std::int32_t DefaultOfflineWriter::GetAudio(float* const* buffers, std::int32_t channels, std::int32_t count) {
    if (!buffers || count <= 0) return 0;
    // The run is over and everything has been read.
    if (!openToWrite_.load() && GetStoredFrames() == 0) return 0;
    if (!dataGate_.PassThrough(kGetWaitMilliseconds)) return 0;

    std::lock_guard lock(mutex_);
    const std::int32_t delivered = std::min(count, stored_);
    const std::int32_t first = std::min(delivered, capacity_ - readIndex_);
    const std::int32_t second = delivered - first;
    // Ring channels beyond the caller's count are dropped, because the read index moves for the
    // whole ring. Caller buffers beyond the ring's channels are left untouched.
    const std::int32_t shared = std::min(channels_, channels);
    for (std::int32_t k = 0; k < shared; ++k) {
        float* target = buffers[k];
        // A null buffer skips its channel, whose frames are consumed all the same.
        if (!target) continue;
        const float* ring = buffers_[static_cast<std::size_t>(k)].get();
        CopyFrames(target, ring + readIndex_, first);
        CopyFrames(target + first, ring, second);
    }
    readIndex_ += delivered;
    if (readIndex_ >= capacity_) readIndex_ -= capacity_;
    stored_ -= delivered;
    if (stored_ == 0) dataGate_.Close();
    if (stored_ < capacity_) spaceGate_.Open();
    return delivered;
}

} // namespace kwc
