// Per-channel fan-out of MultithreadedComponentBase against processing the
// same kernels channel after channel on one thread.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "framework/MultithreadedComponentBase.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

constexpr int kChannels = 8;
constexpr int kFrames = 65536;
constexpr int kTaps = 64;

// A 64-tap FIR low-pass with its history kept between blocks: a kernel of
// realistic cost for one channel.
class FirKernel {
public:
    FirKernel() {
        for (int i = 0; i < kTaps; ++i) taps_[i] = 1.0f / kTaps;
        history_.fill(0.0f);
    }
    void Process(float* in, float* out, int frames) {
        for (int i = 0; i < frames; ++i) {
            history_[position_] = in[i];
            float sum = 0.0f;
            int k = position_;
            for (int t = 0; t < kTaps; ++t) {
                sum += taps_[t] * history_[k];
                k = k == 0 ? kTaps - 1 : k - 1;
            }
            out[i] = sum;
            position_ = position_ + 1 == kTaps ? 0 : position_ + 1;
        }
    }
    void SetSampleRate(int) {}
    int GetLatency() const { return kTaps / 2; }
    void Suspend() {}
    void Resume() {}

private:
    std::array<float, kTaps> taps_;
    std::array<float, kTaps> history_;
    int position_ = 0;
};

class FirComponent : public kwc::components::MultithreadedComponentBase<FirKernel> {
public:
    FirComponent()
        : MultithreadedComponentBase(kwc::AsciiToUTF16String("bench"), kwc::AsciiToUTF16String("FIR"), 32) {
        const auto layout = zormediatypes::CreateChannelLayout(kChannels);
        RequestIOConfiguration({layout}, {layout});
    }
    FirKernel* Kernels() { return GetKernels(); }
};

struct Buffers {
    Buffers() : in(kChannels, std::vector<float>(kFrames, 0.25f)), out(kChannels, std::vector<float>(kFrames)) {
        for (int c = 0; c < kChannels; ++c) {
            inP[c] = in[c].data();
            outP[c] = out[c].data();
        }
    }
    std::vector<std::vector<float>> in, out;
    std::array<float*, kChannels> inP{}, outP{};
};

void BM_FanOut(benchmark::State& state) {
    FirComponent component;
    Buffers b;
    for (auto _ : state) {
        component.Process(b.inP.data(), b.outP.data(), kFrames);
        benchmark::DoNotOptimize(b.out[kChannels - 1][kFrames - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}

void BM_Serial(benchmark::State& state) {
    FirComponent component;
    Buffers b;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) component.Kernels()[c].Process(b.inP[c], b.outP[c], kFrames);
        benchmark::DoNotOptimize(b.out[kChannels - 1][kFrames - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}

BENCHMARK(BM_Serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FanOut)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
