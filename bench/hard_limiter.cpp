// Hard Limiter on stereo 48 kHz noise driven well into limiting, through the
// component as the host calls it (4096-frame blocks), on one core. The
// realtime counter is seconds of audio per second of wall-clock time; the
// target is at least 200.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BenchNoise.h"
#include "components/amplitude/HardLimiter.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;
constexpr int kBlock = 4096;

std::vector<float> Noise(std::uint32_t seed, float amplitude) { return kwcbench::UniformNoise(kFrames, seed, amplitude); }

void HardLimiterStereo(benchmark::State& state) {
    const int preset = static_cast<int>(state.range(0));
    const float linked = static_cast<float>(state.range(1));
    boost::intrusive_ptr<kwc::components::HardLimiter> limiter(new kwc::components::HardLimiter);
    limiter->SetSampleRate(static_cast<float>(kRate));
    limiter->SetFactoryPreset(preset);
    limiter->SetParameter(4, linked);
    limiter->Resume();

    // Full-scale noise 20 dB up: the limiter works on every sample.
    std::vector<float> left = Noise(1, 10.0f), right = Noise(2, 10.0f);
    std::vector<float> outLeft(kFrames), outRight(kFrames);
    for (auto _ : state) {
        for (int start = 0; start < kFrames; start += kBlock) {
            const int n = std::min(kBlock, kFrames - start);
            float* ins[] = {left.data() + start, right.data() + start};
            float* outs[] = {outLeft.data() + start, outRight.data() + start};
            limiter->Process(ins, outs, n);
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(kFrames) / kRate *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

} // namespace

// (Default) linked, (Default) per channel, and "That's one DEAD horse"
// (5 ms look-ahead, the longest window of the presets).
BENCHMARK(HardLimiterStereo)->Args({0, 1})->Args({0, 0})->Args({8, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
