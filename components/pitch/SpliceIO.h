#pragma once
// The reading and writing side of a splice stretcher: the engine's reader or
// the resampler's output, the engine's writer or the resampler's input.
#include <cstdint>

#include "components/pitch/SpliceStretch.h"
#include "dsp/core/StreamLimits.h"

namespace kwc::components {

class SpliceIO {
public:
    SpliceIO(ResamplerEngine& engine, SpliceRoute route) : engine_(engine), route_(route) {}

    std::int32_t Channels() const { return engine_.GetChannelCount(); }
    bool Going() const { return engine_.IsWriting(); }

    // `count` frames from input frame `position` (a resampler output frame
    // when pulling) into the channels; non-finite samples and anything the
    // resampler refuses come in as silence.
    void Read(float* const* buffers, std::int64_t position, std::int32_t count);
    // Hands `count` frames to the writer, or pushes them through the resampler.
    void Write(const float* const* buffers, std::int32_t count);
    // After the last Write of a pass that pushes: the resampler's flush.
    void Finish(std::int64_t last);

private:
    ResamplerEngine& engine_;
    SpliceRoute route_;
};

// Channel pointers `offset` frames into each of `channels` buffers.
struct ChannelsAt {
    ChannelsAt(float* const* base, std::int32_t channels, std::int64_t offset) {
        for (std::int32_t c = 0; c < channels; ++c) at[c] = base[c] + offset;
    }
    float* at[dsp::kMaxChannels] = {};
};

} // namespace kwc::components
