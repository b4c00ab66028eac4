// The Scientific Filter as an eighth-order Butterworth low-pass at 1 kHz
// against sox running the same filter as four `lowpass` biquads with the
// Butterworth Q values of its pole pairs, on the same 60 s stereo 48 kHz
// file, in the same run (timings as bench/SoxComparison.h describes). The
// last run reports the largest difference between the two output files.
#include "SoxComparison.h"
#include "components/filters/ScientificFilter.h"

namespace {

using namespace kwcbench;
using kwc::components::ScientificFilter;
using FilterPtr = boost::intrusive_ptr<ScientificFilter>;
using P = ScientificFilter::Parameter;

constexpr float kCutoff = 1000.0f;

void SetReal(ScientificFilter& filter, int index, float real) {
    filter.SetParameter(index, filter.GetParameterInfo(index)->ToNormalized(real));
}

FilterPtr EighthOrderButterworth() {
    FilterPtr filter(new ScientificFilter);
    filter->SetSampleRate(static_cast<float>(kRate));
    SetReal(*filter, P::kFilterType, 0.0f);
    SetReal(*filter, P::kFilterMode, 0.0f);
    SetReal(*filter, P::kOrderEnabled, 1.0f);
    SetReal(*filter, P::kOrderValue, 8.0f);
    SetReal(*filter, P::kEdge1, kCutoff);
    SetReal(*filter, P::kMasterGain, 0.0f);
    filter->Resume();
    return filter;
}

void ScientificFilterProcess(benchmark::State& state) { ProcessInMemory(state, EighthOrderButterworth); }
void ScientificFilterFileToFile(benchmark::State& state) { FileToFile(state, EighthOrderButterworth); }

void SoxFourLowpassBiquads(benchmark::State& state) {
    std::string effects;
    for (const char* q : {"0.5098", "0.6013", "0.9000", "2.5629"})
        effects += "lowpass " + std::to_string(static_cast<int>(kCutoff)) + " " + q + "q ";
    RunSox(state, effects);
    CompareWithSox(state);
}

} // namespace

BENCHMARK(ScientificFilterProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScientificFilterFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxFourLowpassBiquads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
