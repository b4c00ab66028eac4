// The room reverb's impulse calculation: a 3 s stereo impulse at 44.1 kHz
// and at 96 kHz with the factory default room (Sum Inputs on: two impulse
// channels) and with Sum Inputs off (four), and the early reflections'
// tenth-order high-pass over one channel of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "components/reverb/ButterworthFilter.h"
#include "components/reverb/FullReverbImpulse.h"

namespace {

using kwc::components::FullReverbImpulseSettings;

void BM_FullReverbImpulse(benchmark::State& state) {
    FullReverbImpulseSettings s;
    s.sampleRate = static_cast<double>(state.range(0));
    s.decayMs = 3000.0;
    s.sumInputs = state.range(1) != 0;
    for (auto _ : state) {
        const auto r = kwc::components::CalculateFullReverbImpulses(s);
        benchmark::DoNotOptimize(r.reverb.data());
    }
    state.SetLabel(s.sumInputs ? "2 impulse channels" : "4 impulse channels");
}
BENCHMARK(BM_FullReverbImpulse)->Args({44100, 1})->Args({44100, 0})->Args({96000, 1})->Unit(benchmark::kMillisecond);

void BM_ButterworthHighPass(benchmark::State& state) {
    std::vector<float> samples(2 * 191835, 0.25f);
    for (auto _ : state) {
        const std::unique_ptr<kwc::components::ButterworthFilter> f(kwc::components::ButterworthFilter::Create());
        f->Design(50.0 / 44100.0, 0.5, kwc::components::ButterworthFilter::kHighPass, 10);
        f->Process(samples.data(), static_cast<int>(samples.size() / 2), 2);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size() / 2));
}
BENCHMARK(BM_ButterworthHighPass)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
