// Varying-speed resampling by 1.1 against `sox in.wav out.wav speed 1.1` on the
// same 60 s stereo 48 kHz file, in the same run. Timings, all wall-clock:
//   Speed11Render/<taps>  the varying-speed method from decoded audio into memory,
//                         with Catmull-Rom (0 taps), 32 or 64 sinc taps
//   Speed11FileToFile     decode with libsndfile, resample with 64 taps, encode,
//                         block by block: the job sox does
//   SoxSpeed11            sox itself, as a child process
//   Speed11ConstantVowels the same render with the lattice predictors (64 taps),
//                         once: it is meant to be far slower
// The realtime counter is seconds of input audio per second of wall-clock time.
#include <cstring>

#include "PitchBenchEngines.h"
#include "components/pitch/VaryingSpeed.h"

namespace {

using namespace kwcbench;
using kwc::components::VaryingSpeedSettings;

constexpr double kSpeed = 1.1;

VaryingSpeedSettings Speed(double precision, bool constantVowels = false) {
    VaryingSpeedSettings settings;
    settings.initialStretch = settings.finalStretch = 100.0 / kSpeed;
    settings.precision = precision;
    settings.constantVowels = constantVowels;
    settings.duration = kFrames;
    return settings;
}

void Render(benchmark::State& state, const VaryingSpeedSettings& settings) {
    MemoryEngine engine(BenchFiles::Get().Planar(), static_cast<std::size_t>(kFrames / kSpeed) + 16);
    for (auto _ : state) {
        engine.Rewind();
        if (kwc::components::RenderVaryingSpeed(engine, settings, 0, kFrames - 1) <= 0) {
            state.SkipWithError("the resampler refused the run");
            break;
        }
        benchmark::DoNotOptimize(engine.Output(0).data());
    }
    state.counters["frames_out"] = static_cast<double>(engine.Written());
    SetRealtimeCounter(state);
}

// Precision 0, 1, 2: Catmull-Rom, 32 and 64 taps.
void Speed11Render(benchmark::State& state) {
    const double precision = state.range(0) == 0 ? 0.0 : state.range(0) == 32 ? 1.0 : 2.0;
    Render(state, Speed(precision));
}

void Speed11ConstantVowels(benchmark::State& state) { Render(state, Speed(2.0, true)); }

void Speed11FileToFile(benchmark::State& state) {
    MethodFileToFile(state, [](FileEngine& engine, sf_count_t frames) {
        kwc::components::RenderVaryingSpeed(engine, Speed(2.0), 0, frames - 1);
    });
}

void SoxSpeed11(benchmark::State& state) { RunSox(state, "speed 1.1"); }

} // namespace

BENCHMARK(Speed11Render)->Arg(0)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Speed11FileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxSpeed11)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Speed11ConstantVowels)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
