// Per-channel fan-out of MultithreadedComponentBase against processing the
// same kernels channel after channel on one thread, for 2 and 8 channels, at
// the shortest block that fans out (2048 frames) and at a long one, with a
// light kernel (8 taps, about what a five-band equalizer costs) and a heavy
// one (64 taps). The fan-out should never be slower than serial for 2
// channels, and at least 4x faster for 8 on a machine with that many free
// processors.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "framework/MultithreadedComponentBase.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

// A moving-average FIR with its history kept between blocks. Cache-line
// aligned, as a real kernel's state is (an equalizer's is kilobytes): two
// small kernels side by side would otherwise share a line that both threads
// write every sample, and the race would measure that instead of the fan-out.
template <int kTaps>
class alignas(64) FirKernel {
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

template <int kTaps>
class FirComponent : public kwc::components::MultithreadedComponentBase<FirKernel<kTaps>> {
public:
    explicit FirComponent(int channels)
        : kwc::components::MultithreadedComponentBase<FirKernel<kTaps>>(kwc::AsciiToUTF16String("bench"),
                                                                      kwc::AsciiToUTF16String("FIR"), 32) {
        const auto layout = zormediatypes::CreateChannelLayout(channels);
        this->RequestIOConfiguration({layout}, {layout});
    }
    FirKernel<kTaps>* Kernels() { return this->GetKernels(); }
};

struct Buffers {
    Buffers(int channels, int frames)
        : in(channels, std::vector<float>(frames, 0.25f)), out(channels, std::vector<float>(frames)) {
        for (int c = 0; c < channels; ++c) {
            inP.push_back(in[c].data());
            outP.push_back(out[c].data());
        }
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inP, outP;
};

// Arguments: channels, frames per block.
template <int kTaps>
void BM_FanOut(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    FirComponent<kTaps> component(channels);
    Buffers b(channels, frames);
    for (auto _ : state) {
        component.Process(b.inP.data(), b.outP.data(), frames);
        benchmark::DoNotOptimize(b.out[channels - 1][frames - 1]);
    }
    state.SetItemsProcessed(state.iterations() * frames * channels);
}

template <int kTaps>
void BM_Serial(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    FirComponent<kTaps> component(channels);
    Buffers b(channels, frames);
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) component.Kernels()[c].Process(b.inP[c], b.outP[c], frames);
        benchmark::DoNotOptimize(b.out[channels - 1][frames - 1]);
    }
    state.SetItemsProcessed(state.iterations() * frames * channels);
}

void Shapes(benchmark::internal::Benchmark* b) {
    for (int channels : {2, 8})
        for (int frames : {kwc::components::kParallelProcessThreshold, 65536}) b->Args({channels, frames});
    b->ArgNames({"channels", "frames"})->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_Serial<8>)->Apply(Shapes);
BENCHMARK(BM_FanOut<8>)->Apply(Shapes);
BENCHMARK(BM_Serial<64>)->Apply(Shapes);
BENCHMARK(BM_FanOut<64>)->Apply(Shapes);

} // namespace

BENCHMARK_MAIN();
