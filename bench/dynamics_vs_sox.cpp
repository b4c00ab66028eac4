// Dynamics Processing against `sox in.wav out.wav compand 0.01,0.3
// 6:-70,-60,-20 -5` on the same 60 s stereo 48 kHz file, in the same run
// (timings as bench/SoxComparison.h describes). Dynamics runs its "Classic
// Soft Knee" compressor preset: RMS detection with look-ahead over the full
// band; a second pair of timings adds the band-limited detection of a
// de-esser, where each channel also runs its linear-phase band filter.
#include "SoxComparison.h"
#include "components/amplitude/Dynamics.h"

namespace {

using namespace kwcbench;
using DynamicsPtr = boost::intrusive_ptr<kwc::components::Dynamics>;

constexpr int kClassicSoftKnee = 6;
constexpr int kDeEsserMedium = 10;

DynamicsPtr MakeDynamics(int preset) {
    DynamicsPtr dynamics(new kwc::components::Dynamics);
    dynamics->SetSampleRate(static_cast<float>(kRate));
    dynamics->SetBlockSize(kBlock);
    dynamics->SetFactoryPreset(preset);
    dynamics->Resume();
    return dynamics;
}

DynamicsPtr Compressor() { return MakeDynamics(kClassicSoftKnee); }
DynamicsPtr DeEsser() { return MakeDynamics(kDeEsserMedium); }

void DynamicsProcess(benchmark::State& state) { ProcessInMemory(state, Compressor); }
void DynamicsFileToFile(benchmark::State& state) { FileToFile(state, Compressor); }
void DynamicsBandProcess(benchmark::State& state) { ProcessInMemory(state, DeEsser); }
void DynamicsBandFileToFile(benchmark::State& state) { FileToFile(state, DeEsser); }
void SoxCompand(benchmark::State& state) { RunSox(state, "compand 0.01,0.3 6:-70,-60,-20 -5"); }

} // namespace

BENCHMARK(DynamicsProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DynamicsFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DynamicsBandProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DynamicsBandFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxCompand)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
