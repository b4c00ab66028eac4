// Flanger against `sox in.wav out.wav flanger` (sox's defaults: 0 to 2 ms
// sine sweep at 0.5 Hz, no regeneration, a quarter period between the
// channels) on the same 60 s stereo 48 kHz file, in the same run (timings as
// bench/SoxComparison.h describes). Flanger runs the same sweep through its
// 32-tap sinc reading: in its normal mode with two taps per channel, in its
// special-effects mode with one, as sox reads.
#include "SoxComparison.h"
#include "components/modulation/Flanger.h"

namespace {

using namespace kwcbench;
using kwc::components::Flanger;
using FlangerPtr = boost::intrusive_ptr<Flanger>;

void SetReal(Flanger& flanger, int index, float real) {
    flanger.SetParameter(index, flanger.GetParameterInfo(index)->ToNormalized(real));
}

FlangerPtr MakeFlanger(bool special) {
    FlangerPtr flanger(new Flanger);
    flanger->SetSampleRate(static_cast<float>(kRate));
    SetReal(*flanger, Flanger::kInitialDelay, 0.0f);
    SetReal(*flanger, Flanger::kFinalDelay, 2.0f);
    SetReal(*flanger, Flanger::kRateHz, 0.5f);
    SetReal(*flanger, Flanger::kStereoPhasing, 90.0f);
    SetReal(*flanger, Flanger::kMix, 50.0f);
    SetReal(*flanger, Flanger::kFeedback, 0.0f);
    SetReal(*flanger, Flanger::kSpecialEffects, special ? 1.0f : 0.0f);
    flanger->Resume();
    return flanger;
}

FlangerPtr ThroughZeroFlanger() { return MakeFlanger(false); }
FlangerPtr BehindOnlyFlanger() { return MakeFlanger(true); }

void FlangerProcess(benchmark::State& state) { ProcessInMemory(state, ThroughZeroFlanger); }
void FlangerFileToFile(benchmark::State& state) { FileToFile(state, ThroughZeroFlanger); }
void FlangerBehindOnlyProcess(benchmark::State& state) { ProcessInMemory(state, BehindOnlyFlanger); }
void FlangerBehindOnlyFileToFile(benchmark::State& state) { FileToFile(state, BehindOnlyFlanger); }
void SoxFlanger(benchmark::State& state) { RunSox(state, "flanger"); }

} // namespace

BENCHMARK(FlangerProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FlangerFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FlangerBehindOnlyProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FlangerBehindOnlyFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxFlanger)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
