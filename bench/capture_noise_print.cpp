// Capturing a noise print: 10 s of stereo 48 kHz noise through the analyzer
// the host gets for "NoNoise.CaptureNoisePrint", at the default FFT size of
// 4096, fed in host-sized blocks, then marked as captured. The target is
// under 50 ms per capture. Also the profile blob of that print, written and
// read back (197,208 bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchNoise.h"
#include "components/restoration/CaptureCore.h"
#include "dsp/restoration/CaptureNoisePrint.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;

std::vector<float> Noise(std::uint32_t seed, float amplitude) { return kwcbench::UniformNoise(kFrames, seed, amplitude); }

void CaptureTenSecondsStereo(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    kwc::RegisterNoNoiseAnalyzer();
    const auto core = kwc::components::nonoise::GetInstance();
    const std::vector<float> left = Noise(1, 0.01f), right = Noise(2, 0.01f);
    for (auto _ : state) {
        std::unique_ptr<dsp::nonoise::CaptureNoisePrint> capture(
            static_cast<dsp::nonoise::CaptureNoisePrint*>(kwc::CreateCaptureNoisePrintAnalyzer(kRate, 2)));
        for (int start = 0; start < kFrames; start += block) {
            const float* in[] = {left.data() + start, right.data() + start};
            capture->Analyze(in, std::min(block, kFrames - start));
        }
        const int mask[] = {1, 1};
        core->CopyCaptureResult(mask, 2);
        benchmark::DoNotOptimize(core->GetNoNoise().tableA[1][100]);
    }
    kwc::ReleaseNoNoiseInstance();
}

void ProfileBlobRoundTrip(benchmark::State& state) {
    kwc::components::nonoise::CNoNoise holder, other;
    for (auto _ : state) {
        std::uint64_t size = 0;
        const unsigned char* blob = holder.GetProfileSettings(size);
        benchmark::DoNotOptimize(other.SetProfileSettings(blob, size));
    }
}

} // namespace

// A host's playback block, the offline engines' block, and the whole selection at once.
BENCHMARK(CaptureTenSecondsStereo)->Arg(512)->Arg(8192)->Arg(kFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProfileBlobRoundTrip)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
