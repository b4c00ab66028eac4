#pragma once
// What the varying-ratio resampler and the methods built on it need of the
// offline engine that runs them: the run's channel count, its reader (which
// also moves the engine's read position) and its writer (which counts the
// frames written and gives up once the run stops).
#include <cstdint>

namespace kwc::components {

class ResamplerEngine {
public:
    virtual ~ResamplerEngine() = default;

    virtual std::int32_t GetChannelCount() const = 0;
    // Reads `count` frames at input frame `position` into the first channel
    // count buffers; the engine's read position becomes `position`.
    virtual void ReadInput(float* const* buffers, std::int64_t position, std::int32_t count) = 0;
    // The run is going on: running is set and no stop has been asked for.
    virtual bool IsWriting() const = 0;
    // While the run is going on, hands the frames to the writer until it has
    // taken them all or the run stops, and adds them to the frames written.
    virtual void WriteOutput(const float* const* buffers, std::int32_t count) = 0;
};

} // namespace kwc::components
