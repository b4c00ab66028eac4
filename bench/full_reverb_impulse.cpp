// The room reverb's impulse calculation: a 3 s stereo impulse at 44.1 kHz
// and at 96 kHz with the factory default room (Sum Inputs on: two impulse
// channels) and with Sum Inputs off (four), and the early reflections'
// tenth-order high-pass over one channel of it, and the coloration of one
// impulse channel.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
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

void BM_FullReverbColoration(benchmark::State& state) {
    FullReverbImpulseSettings s;
    s.sampleRate = 44100.0;
    s.colorationDecayMs = static_cast<double>(state.range(0));
    s.midDb = 3.0;
    s.lowShelfDb = -2.0;
    s.highShelfDb = -4.0;
    // The length of a 3 s impulse.
    const int length = 191835;
    std::vector<float> reverb(static_cast<std::size_t>(length)), early(reverb.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < length; ++i)
            reverb[static_cast<std::size_t>(i)] = early[static_cast<std::size_t>(i)] = ((i * 7919) % 1000) / 1000.0f - 0.5f;
        state.ResumeTiming();
        kwc::components::ColorImpulses(reverb.data(), early.data(), 1, 0, length, s);
        benchmark::DoNotOptimize(reverb.data());
    }
    state.SetLabel("coloration segment " + std::to_string(state.range(0)) + " ms");
}
BENCHMARK(BM_FullReverbColoration)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond);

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
