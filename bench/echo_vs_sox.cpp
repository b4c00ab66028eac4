// Echo against `sox in.wav out.wav echo 0.8 0.9 500 0.5` on the same 60 s
// stereo 48 kHz file, in the same run (timings as bench/SoxComparison.h
// describes). Echo runs 500 ms delays with 50 % feedback, once with its
// equalizer flat (switched off, the work sox does) and once with the default
// equalizer shaping every repeat.
#include "SoxComparison.h"
#include "components/delay/Echo.h"

namespace {

using namespace kwcbench;
using EchoPtr = boost::intrusive_ptr<kwc::components::Echo>;

constexpr int kFirstBand = 6;
constexpr int kBands = 8;

void SetReal(kwc::components::Echo& echo, int index, float real) {
    echo.SetParameter(index, echo.GetParameterInfo(index)->ToNormalized(real));
}

EchoPtr MakeEcho(bool flatEqualizer) {
    EchoPtr echo(new kwc::components::Echo);
    echo->SetSampleRate(static_cast<float>(kRate));
    for (int side = 0; side < 2; ++side) {
        SetReal(*echo, 0 + side, 500.0f); // delay, ms
        SetReal(*echo, 2 + side, 50.0f);  // feedback, %
        SetReal(*echo, 4 + side, 80.0f);  // echo level, %
    }
    if (flatEqualizer)
        for (int band = 0; band < kBands; ++band) SetReal(*echo, kFirstBand + band, 0.0f);
    echo->Resume();
    return echo;
}

EchoPtr FlatEcho() { return MakeEcho(true); }
EchoPtr EqualizedEcho() { return MakeEcho(false); }

void EchoProcess(benchmark::State& state) { ProcessInMemory(state, FlatEcho); }
void EchoFileToFile(benchmark::State& state) { FileToFile(state, FlatEcho); }
void EchoEqualizedProcess(benchmark::State& state) { ProcessInMemory(state, EqualizedEcho); }
void EchoEqualizedFileToFile(benchmark::State& state) { FileToFile(state, EqualizedEcho); }
void SoxEcho(benchmark::State& state) { RunSox(state, "echo 0.8 0.9 500 0.5"); }

} // namespace

BENCHMARK(EchoProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EchoFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EchoEqualizedProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EchoEqualizedFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxEcho)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
