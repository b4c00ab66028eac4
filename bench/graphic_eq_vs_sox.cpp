// The 30-band Graphic Equalizer against a chain of 30 sox `equalizer`
// effects at the same third-octave centres and gains, on the same 60 s
// stereo 48 kHz file, in the same run (timings as bench/SoxComparison.h
// describes). The equalizer runs at its default Accuracy and at the highest;
// the 10-band one at its default for scale. The two programs' filters differ
// in shape (linear-phase bands against peaking biquads), so no sample
// difference is reported.
#include "SoxComparison.h"
#include "components/filters/GraphicEQ10Bands.h"
#include "components/filters/GraphicEQ30Bands.h"

namespace {

using namespace kwcbench;
using kwc::components::GraphicEQ10Bands;
using kwc::components::GraphicEQ30Bands;

// A gentle curve: +-6 dB, alternating in groups of three bands.
float BandGainDb(int band) { return (band / 3) % 2 ? -6.0f : 6.0f; }

template <class EQ>
boost::intrusive_ptr<EQ> Equalizer(float accuracy) {
    boost::intrusive_ptr<EQ> eq(new EQ);
    eq->SetSampleRate(static_cast<float>(kRate));
    eq->SetParameter(EQ::kAccuracy, accuracy);
    for (int b = 0; b < EQ::kBands; ++b)
        eq->SetParameter(EQ::kFirstBand + b, eq->GetParameterInfo(EQ::kFirstBand + b)->ToNormalized(BandGainDb(b)));
    eq->Resume();
    return eq;
}

constexpr float kDefaultAccuracy = 0.120997f;

std::string SoxChain() {
    std::string effects;
    for (int b = 0; b < 30; ++b)
        effects += "equalizer " + std::to_string(dsp::Graphic::BandCentre(2, b)) + " 4.32q " +
                   std::to_string(BandGainDb(b)) + " ";
    return effects;
}

void GraphicEQ30Process(benchmark::State& state) {
    ProcessInMemory(state, [] { return Equalizer<GraphicEQ30Bands>(kDefaultAccuracy); });
}
void GraphicEQ30HighestAccuracyProcess(benchmark::State& state) {
    ProcessInMemory(state, [] { return Equalizer<GraphicEQ30Bands>(1.0f); });
}
void GraphicEQ10Process(benchmark::State& state) {
    ProcessInMemory(state, [] { return Equalizer<GraphicEQ10Bands>(kDefaultAccuracy); });
}
void GraphicEQ30FileToFile(benchmark::State& state) {
    FileToFile(state, [] { return Equalizer<GraphicEQ30Bands>(kDefaultAccuracy); });
}
void SoxThirtyEqualizers(benchmark::State& state) { RunSox(state, SoxChain()); }

} // namespace

BENCHMARK(GraphicEQ30Process)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GraphicEQ30HighestAccuracyProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GraphicEQ10Process)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GraphicEQ30FileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxThirtyEqualizers)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
