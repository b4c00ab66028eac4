// Automatic Pitch Correction on the 60 s stereo 48 kHz file of
// SoxComparison.h (two tones with a little noise), with `sox in.wav out.wav
// pitch 30` in the same run as a cost reference: sox shifts by a fixed 30
// cents, ours detects the pitch every 10 ms and resamples towards the key.
// The realtime counter should stay at 10 or more.
#include "SoxComparison.h"
#include "components/pitch/PitchCorrect.h"

namespace {

using namespace kwcbench;
using kwc::components::PitchCorrect;

void PitchCorrectProcess(benchmark::State& state) {
    ProcessInMemory(state, [&] { return PreparedStereo<PitchCorrect>(static_cast<int>(state.range(0))); });
}

void PitchCorrectFileToFile(benchmark::State& state) {
    FileToFile(state, [] { return PreparedStereo<PitchCorrect>(0); });
}

void SoxPitch30(benchmark::State& state) { RunSox(state, "pitch 30"); }

} // namespace

BENCHMARK(PitchCorrectProcess)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PitchCorrectFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxPitch30)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
