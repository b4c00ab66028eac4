// Center Channel Extractor on 60 s of stereo at 48 kHz, in host-sized blocks,
// for the default geometry and the largest and smallest FFT sizes. The
// "realtime" counter is seconds of audio per second of processing on one core.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "components/amplitude/CenterChannelExtract.h"

namespace {

using kwc::components::CenterChannelExtract;

constexpr float kRate = 48000.0f;
constexpr int kSeconds = 60;
constexpr int kFrames = kSeconds * 48000;
constexpr int kBlock = 4096;

const std::vector<std::vector<float>>& Music() {
    static const std::vector<std::vector<float>> channels = [] {
        // A centred part and an independent part in each channel.
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        std::vector<std::vector<float>> c(2, std::vector<float>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            const float centre = noise(random);
            c[0][i] = centre + noise(random);
            c[1][i] = centre + noise(random);
        }
        return c;
    }();
    return channels;
}

void BM_CenterChannelExtractor(benchmark::State& state) {
    const int preset = static_cast<int>(state.range(0));
    const int fftIndex = static_cast<int>(state.range(1));
    boost::intrusive_ptr<CenterChannelExtract> c(new CenterChannelExtract);
    c->SetSampleRate(kRate);
    c->SetFactoryPreset(preset);
    c->SetParameter(CenterChannelExtract::kFFTSize, static_cast<float>(fftIndex));
    const auto& in = Music();
    std::vector<std::vector<float>> out(2, std::vector<float>(kBlock));
    for (auto _ : state) {
        c->Resume();
        for (int start = 0; start < kFrames; start += kBlock) {
            float* inputs[2] = {const_cast<float*>(in[0].data()) + start, const_cast<float*>(in[1].data()) + start};
            float* outputs[2] = {out[0].data(), out[1].data()};
            c->Process(inputs, outputs, std::min(kBlock, kFrames - start));
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] =
        benchmark::Counter(double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

// (preset, FFT size index): the default, Karaoke, and the default at 512 and
// 32768 points.
BENCHMARK(BM_CenterChannelExtractor)
    ->Args({0, 4})
    ->Args({4, 4})
    ->Args({0, 0})
    ->Args({0, 6})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
