// Delay against `sox in.wav out.wav delay 0.25 0.5` on the same 60 s stereo
// 48 kHz file, in the same run (timings as bench/SoxComparison.h describes).
// sox delays the left channel by 250 ms and the right by 500 ms; Delay does
// the same with its copy alone (mix 100 %), and once more at mix 50 %, where
// it also mixes in the undelayed signal, and while every block starts a
// 100 ms crossfade of the delay.
#include "SoxComparison.h"
#include "components/delay/Delay.h"

namespace {

using namespace kwcbench;
using DelayPtr = boost::intrusive_ptr<kwc::components::Delay>;

void SetReal(kwc::components::Delay& delay, int index, float real) {
    delay.SetParameter(index, delay.GetParameterInfo(index)->ToNormalized(real));
}

DelayPtr MakeDelay(float mixPercent) {
    DelayPtr delay(new kwc::components::Delay);
    delay->SetSampleRate(static_cast<float>(kRate));
    SetReal(*delay, 0, 250.0f); // left delay, ms
    SetReal(*delay, 2, mixPercent);
    SetReal(*delay, 3, 500.0f); // right delay, ms
    SetReal(*delay, 5, mixPercent);
    delay->Resume();
    return delay;
}

DelayPtr CopyOnly() { return MakeDelay(100.0f); }
DelayPtr HalfMix() { return MakeDelay(50.0f); }

// A component whose delay moves by a millisecond before every block, so that
// every block is inside a crossfade.
class Gliding : public kwc::components::Delay {
public:
    void Process(float** inputs, float** outputs, int frames) override {
        SetReal(*this, 0, 250.0f + static_cast<float>(block_++ % 2));
        kwc::components::Delay::Process(inputs, outputs, frames);
    }

private:
    long block_ = 0;
};

boost::intrusive_ptr<Gliding> AlwaysFading() {
    boost::intrusive_ptr<Gliding> delay(new Gliding);
    delay->SetSampleRate(static_cast<float>(kRate));
    SetReal(*delay, 2, 50.0f);
    SetReal(*delay, 5, 50.0f);
    delay->Resume();
    return delay;
}

void DelayProcess(benchmark::State& state) { ProcessInMemory(state, CopyOnly); }
void DelayFileToFile(benchmark::State& state) { FileToFile(state, CopyOnly); }
void DelayHalfMixProcess(benchmark::State& state) { ProcessInMemory(state, HalfMix); }
void DelayFadingProcess(benchmark::State& state) { ProcessInMemory(state, AlwaysFading); }
void SoxDelay(benchmark::State& state) { RunSox(state, "delay 0.25 0.5"); }

} // namespace

BENCHMARK(DelayProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DelayFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DelayHalfMixProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DelayFadingProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxDelay)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
