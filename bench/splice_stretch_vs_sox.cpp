// Splice stretching to 150 % against `sox in.wav out.wav tempo 0.6667` on the
// same 60 s stereo 48 kHz file, in the same run. Timings, all wall-clock:
//   Stretch150Render/<precision>  the splice stretcher from decoded audio into
//                                 memory: 0 low precision, 1 and 2 high precision
//   Stretch150FileToFile          decode with libsndfile, stretch at high
//                                 precision (2), encode, block by block: the
//                                 job sox does
//   SoxTempo150                   sox itself, as a child process
//   PitchUp7Render/<precision>    a shift by +7 semitones (splicing, then
//                                 resampling), for scale
// The realtime counter is seconds of input audio per second of wall-clock time.
#include "PitchBenchEngines.h"
#include "components/pitch/PitchSplice.h"

namespace {

using namespace kwcbench;
using kwc::components::SpliceSettings;

SpliceSettings Stretch150(double precision) {
    SpliceSettings s;
    s.initialStretch = s.finalStretch = 150.0;
    s.precision = precision;
    s.sampleRate = kRate;
    s.duration = kFrames;
    return s;
}

void Render(benchmark::State& state, const SpliceSettings& settings, std::size_t outputFrames) {
    MemoryEngine engine(BenchFiles::Get().Planar(), outputFrames + 16);
    for (auto _ : state) {
        engine.Rewind();
        kwc::components::RenderSplicing(engine, settings, 0, kFrames - 1);
        benchmark::DoNotOptimize(engine.Output(0).data());
    }
    state.counters["frames_out"] = static_cast<double>(engine.Written());
    SetRealtimeCounter(state);
}

void Stretch150Render(benchmark::State& state) {
    Render(state, Stretch150(static_cast<double>(state.range(0))), static_cast<std::size_t>(kFrames * 1.5));
}

void PitchUp7Render(benchmark::State& state) {
    SpliceSettings s = Stretch150(static_cast<double>(state.range(0)));
    s.preservePitch = false;
    s.pitchShift = s.finalPitchShift = 7.0;
    Render(state, s, static_cast<std::size_t>(kFrames) + 4096);
}

void Stretch150FileToFile(benchmark::State& state) {
    MethodFileToFile(state, [](FileEngine& engine, sf_count_t frames) {
        kwc::components::RenderSplicing(engine, Stretch150(2.0), 0, frames - 1);
    });
}

void SoxTempo150(benchmark::State& state) { RunSox(state, "tempo 0.6667"); }

} // namespace

BENCHMARK(Stretch150Render)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Stretch150FileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxTempo150)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PitchUp7Render)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
