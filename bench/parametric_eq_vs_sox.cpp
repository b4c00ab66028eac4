// The Parametric Equalizer with five peaking bands against a chain of five
// sox `equalizer` effects at the same frequencies, widths and gains, on the
// same 60 s stereo 48 kHz file, in the same run (timings as
// bench/SoxComparison.h describes), plus the equalizer in 1024-frame blocks,
// which stay on the calling thread. The last run reports the largest
// difference between the two output files: the same bands give the same sound.
#include "SoxComparison.h"
#include "components/filters/ParametricEQ.h"

namespace {

using namespace kwcbench;
using EQPtr = boost::intrusive_ptr<kwc::components::ParametricEQ>;

struct Band {
    float hz;
    float q;
    float gainDb;
};
constexpr Band kBands[] = {{100.0f, 1.0f, 3.0f},
                           {400.0f, 1.0f, -3.0f},
                           {1000.0f, 1.0f, 3.0f},
                           {4000.0f, 1.0f, -3.0f},
                           {10000.0f, 1.0f, 3.0f}};
constexpr int kLowShelfEnable = 29;
constexpr int kHighShelfEnable = 30;
constexpr int kBypass = 43;

void SetReal(kwc::components::ParametricEQ& eq, int index, float real) {
    eq.SetParameter(index, eq.GetParameterInfo(index)->ToNormalized(real));
}

EQPtr FiveBands() {
    EQPtr eq(new kwc::components::ParametricEQ);
    eq->SetSampleRate(static_cast<float>(kRate));
    eq->SetParameter(kLowShelfEnable, 0.0f);
    eq->SetParameter(kHighShelfEnable, 0.0f);
    eq->SetParameter(kBypass, 0.0f);
    for (int b = 0; b < 5; ++b) {
        SetReal(*eq, 4 + 4 * b, kBands[b].hz);
        SetReal(*eq, 5 + 4 * b, kBands[b].q);
        SetReal(*eq, 6 + 4 * b, kBands[b].gainDb);
        eq->SetParameter(7 + 4 * b, 1.0f);
    }
    eq->Resume();
    return eq;
}

std::string SoxChain() {
    std::string effects;
    for (const Band& b : kBands)
        effects += "equalizer " + std::to_string(b.hz) + " " + std::to_string(b.q) + "q " + std::to_string(b.gainDb) +
                   " ";
    return effects;
}

void ParametricEQProcess(benchmark::State& state) { ProcessInMemory(state, FiveBands); }
// Blocks below the fan-out threshold: both channels on the calling thread.
void ParametricEQSerialProcess(benchmark::State& state) { ProcessInMemory(state, FiveBands, 1024); }
void ParametricEQFileToFile(benchmark::State& state) { FileToFile(state, FiveBands); }

void SoxFiveEqualizers(benchmark::State& state) {
    RunSox(state, SoxChain());
    CompareWithSox(state);
}

} // namespace

BENCHMARK(ParametricEQProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParametricEQSerialProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParametricEQFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxFiveEqualizers)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
