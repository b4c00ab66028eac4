// Adaptive Noise Reduction against sox noisered on the 60 s stereo 48 kHz
// file, in the same run (see NoiseLeadIn.h for the file and the counters).
// Our component learns the noise by itself while it streams; sox is given
// the print of the noise-only first 2 s.
//   AdaptiveNoiseProcess/<preset>  the whole file in memory, 4096-frame blocks
//   AdaptiveNoiseFileToFile        the (Default) preset from a WAV file to a WAV file
//   SoxNoiseReduction              sox, as a child process
#include "NoiseLeadIn.h"
#include "components/restoration/AdaptiveNoise.h"

namespace {

using namespace kwcbench;
using kwc::components::AdaptiveNoise;
using AdaptiveNoisePtr = boost::intrusive_ptr<AdaptiveNoise>;

AdaptiveNoisePtr Make(int preset) { return PreparedStereo<AdaptiveNoise>(preset); }

void AdaptiveNoiseProcess(benchmark::State& state) {
    const auto& in = NoiseLeadIn::Get().Planar();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames)));
    sf_count_t latency = 0;
    for (auto _ : state) {
        AdaptiveNoisePtr component = Make(static_cast<int>(state.range(0)));
        latency = component->GetInitialDelay();
        ProcessPlanar(*component, in, out);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    SetRealtimeCounter(state);
    SetQualityCounters(state, out, latency);
}

void AdaptiveNoiseFileToFile(benchmark::State& state) {
    FileToFile(state, [] { return Make(0); });
}

void SoxNoiseReduction(benchmark::State& state) { RaceSoxNoiseReduction(state); }

} // namespace

BENCHMARK(AdaptiveNoiseProcess)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AdaptiveNoiseFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxNoiseReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
