/*
 * Puts the resampler on one side of the stretcher at most: before it when pull is set, otherwise
 * behind it, where Finish must follow the last Write.
 */
#include "components/pitch/SpliceIO.h"

#include <cmath>

#include "vec/Vector.h"

namespace kwc::components {

void SpliceIO::Read(float* const* buffers, std::int64_t position, std::int32_t count) {
    if (count <= 0) return;
    const std::int32_t channels = Channels();
    if (route_.resampler && route_.pull) {
        // A short read is dropped whole: even the frames that did arrive are replaced by silence.
        if (route_.resampler->Read(engine_, buffers, position, count) == count) return;
        for (std::int32_t c = 0; c < channels; ++c) vec::Zero(buffers[c], count);
        return;
    }
    engine_.ReadInput(buffers, position, count);
    for (std::int32_t c = 0; c < channels; ++c)
        for (std::int32_t i = 0; i < count; ++i)
            if (!std::isfinite(buffers[c][i])) buffers[c][i] = 0.0f;
}

void SpliceIO::Write(const float* const* buffers, std::int32_t count) {
    if (count <= 0) return;
    if (route_.resampler && !route_.pull)
        route_.resampler->Write(engine_, buffers, count);
    else
        engine_.WriteOutput(buffers, count);
}

void SpliceIO::Finish(std::int64_t last) {
    // Does nothing on the other routes, so callers need not check the route first.
    if (route_.resampler && !route_.pull) route_.resampler->Flush(engine_, last);
}

} // namespace kwc::components
