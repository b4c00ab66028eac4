// The Graphic Phase Shifter with a flat 90 degree curve (FFT Size 4096, both
// channels shifted) against `sox hilbert`, sox's own 90 degree FIR phase
// shifter, on the same 60 s stereo 48 kHz file in the same run (timings as
// bench/SoxComparison.h describes). The last run reports the largest
// difference between the two output files; the filters differ in length
// and in delay, so the figure is a sanity check only.
#include "SoxComparison.h"
#include "components/filters/GraphicPhaseShifter.h"

namespace {

using namespace kwcbench;
using kwc::components::GraphicPhaseShifter;
using ShifterPtr = boost::intrusive_ptr<GraphicPhaseShifter>;

ShifterPtr QuarterTurn() {
    ShifterPtr shifter(new GraphicPhaseShifter);
    shifter->SetSampleRate(static_cast<float>(kRate));
    // 90 degrees is normalized (360 - 90) / 720; a turn is 360 degrees.
    for (int pair = 0; pair < 2; ++pair) shifter->SetParameter(GraphicPhaseShifter::kFirstX + 2 * pair + 1, 0.375f);
    shifter->SetParameter(GraphicPhaseShifter::kVerticalRange, 1.0f);
    shifter->Resume();
    return shifter;
}

void PhaseShifterProcess(benchmark::State& state) { ProcessInMemory(state, QuarterTurn); }
void PhaseShifterFileToFile(benchmark::State& state) { FileToFile(state, QuarterTurn); }

void SoxHilbert(benchmark::State& state) {
    RunSox(state, "hilbert");
    CompareWithSox(state);
}

} // namespace

BENCHMARK(PhaseShifterProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PhaseShifterFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxHilbert)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
