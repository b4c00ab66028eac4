#pragma once
// Runs of the varying-ratio resampler against a fake engine, for the pitch
// suites: varying speed, pulling with Read and pushing with Write.
#include <cstdint>
#include <functional>
#include <vector>

#include "components/pitch/VaryingSpeed.h"
#include "support/OfflineFakes.h"

namespace kwctest {

using Channels = std::vector<std::vector<float>>;

// A reader playing `input`, a writer keeping the output and the engine run
// that joins them.
struct FakeRun {
    explicit FakeRun(const Channels& input)
        : reader(new SignalReader(input)), writer(new RecordingWriter(static_cast<std::int32_t>(input.size()))),
          engine(*reader, *writer, static_cast<std::int32_t>(input.size())) {}
    boost::intrusive_ptr<SignalReader> reader;
    boost::intrusive_ptr<RecordingWriter> writer;
    FakeResamplerEngine engine;
};

// The three interpolations, and how far below a clean tone all they add stays.
struct Quality {
    const char* name;
    std::int32_t q;   // of the resampler
    double precision; // of the varying-speed method
    double spuriousDb;
};
inline constexpr Quality kQualities[] = {
    {"64 taps", 4, 2.0, -80.0}, {"32 taps", 2, 1.0, -70.0}, {"Catmull-Rom", 0, 0.0, -60.0}};

struct SpeedRun {
    Channels output;       // what the writer took, per channel
    std::int64_t answered; // RenderVaryingSpeed's answer
    std::int64_t framesWritten;
};

// Input frames [first, last] of `input` (silence after it) played by the
// varying-speed method; the host cancels once `stopAfter` frames are written.
SpeedRun RenderSpeed(const Channels& input, const kwc::components::VaryingSpeedSettings& settings,
                     std::int64_t first, std::int64_t last, std::int64_t stopAfter = INT64_MAX);

// The resampler's pulling and pushing setups: q, the ratio at both ends and
// the frames over which it varies, whether it varies over the output.
struct RatioSetup {
    std::int32_t q = 4;
    double ratio0 = 1.0;
    double ratio1 = 1.0;
    double length = 48000.0;
    bool outputTimed = true;
    bool lattice = false;
};

// `frames` output frames pulled from `input` (one channel) with Read in
// consecutive requests of `count` frames, each starting `advance` frames after
// the one before (less than count re-reads what the resampler still holds).
std::vector<float> Pull(const std::vector<float>& input, const RatioSetup& setup, std::int64_t frames,
                        std::int32_t count, std::int32_t advance);

// The first `pushed` frames of `input` (one channel) pushed with Write in
// pieces of `piece` frames and flushed with the input frames that follow.
std::vector<float> Push(const std::vector<float>& input, const RatioSetup& setup, std::int64_t pushed,
                        std::int32_t piece, std::int32_t extra = 2000);

// What a rendering method gave the writer when run over `input` against the
// fake engine; the host cancels once `stopAfter` frames are written.
struct MethodRun {
    Channels output;
    int answered = 0;
    std::int64_t framesWritten = 0;
    std::int64_t reads = 0;
};
MethodRun RunMethod(const Channels& input, const std::function<int(kwc::components::ResamplerEngine&)>& method,
                    std::int64_t stopAfter = INT64_MAX);

// Settings of a plain constant speed: stretch = 100 / speed percent.
kwc::components::VaryingSpeedSettings AtSpeed(double speed, double precision);

} // namespace kwctest
