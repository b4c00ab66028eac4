/*
 * Each runner builds its own FakeRun, so no state passes from one run to the next. RenderSpeed and
 * RunMethod set the cancel point, run a whole method, then copy the writer's snapshot and the
 * engine's counters. Pull and Push drive a RESAMP block by block instead, after a matching Init
 * call: Pull collects what Read puts in its buffer, while Push takes its result from the writer
 * once Flush has run.
 */
#include "ResampleRun.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "components/pitch/RESAMP.h"

namespace kwctest {

using kwc::components::RESAMP;

SpeedRun RenderSpeed(const Channels& input, const kwc::components::VaryingSpeedSettings& settings,
                     std::int64_t first, std::int64_t last, std::int64_t stopAfter) {
    FakeRun fake(input);
    fake.engine.stopAfter = stopAfter;
    SpeedRun run;
    run.answered = kwc::components::RenderVaryingSpeed(fake.engine, settings, first, last);
    run.output = fake.writer->Snapshot().channels;
    run.framesWritten = fake.engine.framesWritten;
    return run;
}

MethodRun RunMethod(const Channels& input, const std::function<int(kwc::components::ResamplerEngine&)>& method,
                    std::int64_t stopAfter) {
    FakeRun fake(input);
    fake.engine.stopAfter = stopAfter;
    MethodRun run;
    run.answered = method(fake.engine);
    run.output = fake.writer->Snapshot().channels;
    run.framesWritten = fake.engine.framesWritten;
    run.reads = fake.engine.reads;
    return run;
}

std::vector<float> Pull(const std::vector<float>& input, const RatioSetup& setup, std::int64_t frames,
                        std::int32_t count, std::int32_t advance) {
    FakeRun fake({input});
    auto& engine = fake.engine;
    RESAMP resampler;
    EXPECT_TRUE(resampler.InitForReading(engine, setup.q, setup.ratio0, setup.ratio1, 0, setup.length, count,
                                         setup.outputTimed, setup.lattice));
    resampler.PrimeForReading(engine, 0);
    std::vector<float> out(static_cast<std::size_t>(frames));
    std::vector<float> block(static_cast<std::size_t>(count));
    float* destination[] = {block.data()};
    // Where requests overlap, the later block overwrites the earlier one: with count 300 and
    // advance 100, frames 100 to 299 end up holding the second read. An advance above count would
    // leave zeros between blocks, and zero would never finish.
    for (std::int64_t p = 0; p < frames; p += advance) {
        if (resampler.Read(engine, destination, p, count) != count) {
            ADD_FAILURE() << "read refused at output frame " << p;
            break;
        }
        // The last request still asks for count frames, but only those that fit are kept: with
        // 1000 frames in steps of 300, the block at 900 gives 100.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, frames - p));
        std::copy_n(block.begin(), n, out.begin() + p);
    }
    return out;
}

std::vector<float> Push(const std::vector<float>& input, const RatioSetup& setup, std::int64_t pushed,
                        std::int32_t piece, std::int32_t extra) {
    FakeRun fake({input});
    auto& engine = fake.engine;
    RESAMP resampler;
    EXPECT_TRUE(resampler.InitForWriting(engine, setup.q, setup.ratio0, setup.ratio1, 0, setup.length, extra,
                                         setup.outputTimed, setup.lattice));
    std::int64_t made = 0;
    for (std::int64_t p = 0; p < pushed; p += piece) {
        // Pieces come straight from the caller's vector, so pushed must not exceed the input's
        // length.
        const float* source[] = {input.data() + p};
        made += resampler.Write(engine, source, static_cast<std::int32_t>(std::min<std::int64_t>(piece, pushed - p)));
    }
    resampler.Flush(engine, pushed);
    std::vector<float> out = fake.writer->Snapshot().channels[0];
    // Flush may write further frames that made does not count, hence a lower bound rather than
    // equality.
    EXPECT_GE(static_cast<std::int64_t>(out.size()), made);
    return out;
}

kwc::components::VaryingSpeedSettings AtSpeed(double speed, double precision) {
    kwc::components::VaryingSpeedSettings settings;
    // Speed is a factor and must not be zero: 2.0 gives a stretch of 50, 0.5 gives 200.
    settings.initialStretch = settings.finalStretch = 100.0 / speed;
    settings.precision = precision;
    return settings;
}

} // namespace kwctest
