// The convolution engine of the reverbs against zita-convolver, the
// partitioned convolver of many Linux reverbs, on the 60 s stereo 48 kHz file
// in the same run, in memory, in 4096-frame blocks:
//   KwcConvolution/<seconds>   our engine with a decaying-noise impulse of that
//                              many seconds per channel
//   ZitaConvolution/<seconds>  zita-convolver with the same impulses, set for
//                              throughput (quantum = minimum partition = the
//                              block, largest partition 8192), waiting for every
//                              partition at each block
//   KwcConvolutionJob/<seconds>  one job of our engine (both channels' block
//                              through the transforms and the product) on
//                              the calling thread, free of the hand-off to the
//                              worker and of the scheduler's noise on a busy
//                              machine
// The realtime counter is seconds of audio per second of wall-clock time (of
// CPU time for the job alone); the runs from 1 s to 8 s show how the cost per
// second grows with the impulse.
#include <sched.h>

#include <cmath>
#include <memory>
#include <vector>

#include "SoxComparison.h"
#include "components/reverb/ConvolutionReverbBase.h"

#ifdef KWC_HAVE_ZITA
#include <zita-convolver.h>
#endif

namespace {

using kwc::components::ConvolutionReverbBase;
using kwcbench::kBlock;
using kwcbench::kChannels;
using kwcbench::kRate;

std::vector<float> DecayingNoise(std::size_t length, std::uint32_t seed) {
    std::vector<float> h(length);
    for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        h[i] = 0.1f * noise * static_cast<float>(std::exp(-6.9 * double(i) / double(length)));
    }
    return h;
}

std::vector<std::vector<float>> Impulses(double seconds) {
    const auto length = static_cast<std::size_t>(seconds * kRate);
    return {DecayingNoise(length, 11), DecayingNoise(length, 12)};
}

// The engine with one impulse per channel and nothing mixed: the output is
// the convolved signal.
class FixedImpulse : public ConvolutionReverbBase {
public:
    explicit FixedImpulse(const std::vector<std::vector<float>>& impulses)
        : ConvolutionReverbBase(kwc::AsciiToUTF16String("bench-convolution"), kwc::AsciiToUTF16String("Bench"), 32,
                                0) {
        channelCount_ = impulses.size();
        ConfigureGeometry(static_cast<std::int64_t>(impulses.front().size()));
        std::vector<float> padded(GetFFTSize());
        for (std::size_t c = 0; c < channelCount_; ++c) {
            std::fill(padded.begin(), padded.end(), 0.0f);
            std::copy(impulses[c].begin(), impulses[c].end(), padded.begin());
            ForwardTransformPair(padded.data(), padded.data(), impulseRe_[c].data(), impulseIm_[c].data(),
                                 impulseRe_[c].data(), impulseIm_[c].data());
        }
        ClearBlockBuffers();
        BeginProcessing();
    }
    ~FixedImpulse() override { StopWorker(); }
    // One job on this thread, on whatever the worker input holds.
    void RunOneJob() { Convolve(); }
    void Process(float** inputs, float** outputs, int frames) override {
        std::lock_guard lock(processMutex_);
        RunBlockLoop(inputs, outputs, frames);
    }

protected:
    void OnNumberOfChannelsChanged(std::size_t) override {}
    void Convolve() override {
        RunJob([this] {
            const std::size_t bins = GetFFTSize() / 2 + 1;
            for (std::size_t c = 0; c < channelCount_; ++c) {
                const float* xr = inputRe_[c].data();
                const float* xi = inputIm_[c].data();
                const float* hr = impulseRe_[c].data();
                const float* hi = impulseIm_[c].data();
                float* pr = productRe_[c].data();
                float* pi = productIm_[c].data();
                for (std::size_t k = 0; k < bins; ++k) {
                    pr[k] = xr[k] * hr[k] - xi[k] * hi[k];
                    pi[k] = xr[k] * hi[k] + xi[k] * hr[k];
                }
            }
        });
    }
    void ExchangeFrames(std::size_t c, const float* in, float* out, int position, int frames) override {
        std::copy(audioOutput_[c] + position, audioOutput_[c] + position + frames, out);
        std::copy(in, in + frames, audioInput_[c] + position);
    }
};

void KwcConvolution(benchmark::State& state) {
    const auto impulses = Impulses(static_cast<double>(state.range(0)));
    boost::intrusive_ptr<FixedImpulse> engine(new FixedImpulse(impulses));
    kwcbench::TimeBlocksInMemory(state, [&](float** in, float** out, int n) { engine->Process(in, out, n); });
}
BENCHMARK(KwcConvolution)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void KwcConvolutionJob(benchmark::State& state) {
    const auto impulses = Impulses(static_cast<double>(state.range(0)));
    boost::intrusive_ptr<FixedImpulse> engine(new FixedImpulse(impulses));
    for (auto _ : state) engine->RunOneJob();
    const double seconds = static_cast<double>(engine->GetBlockLength()) / kRate;
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(KwcConvolutionJob)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

#ifdef KWC_HAVE_ZITA
void ZitaConvolution(benchmark::State& state) {
    auto impulses = Impulses(static_cast<double>(state.range(0)));
    auto convolver = std::make_unique<Convproc>();
    const auto length = static_cast<std::uint32_t>(impulses.front().size());
    if (convolver->configure(kChannels, kChannels, length, kBlock, kBlock, Convproc::MAXPART, 0.0f) != 0) {
        state.SkipWithError("zita-convolver refused the configuration");
        return;
    }
    for (std::uint32_t c = 0; c < kChannels; ++c)
        convolver->impdata_create(c, c, 1, impulses[c].data(), 0, static_cast<std::int32_t>(length));
    if (convolver->start_process(0, SCHED_OTHER) != 0) {
        state.SkipWithError("zita-convolver did not start");
        return;
    }
    kwcbench::TimeBlocksInMemory(state, [&](float** in, float** out, int n) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            std::copy(in[c], in[c] + n, convolver->inpdata(c));
            std::fill(convolver->inpdata(c) + n, convolver->inpdata(c) + kBlock, 0.0f);
        }
        convolver->process(true);
        for (std::uint32_t c = 0; c < kChannels; ++c) std::copy(convolver->outdata(c), convolver->outdata(c) + n, out[c]);
    });
    convolver->stop_process();
    while (!convolver->check_stop()) sched_yield();
    convolver->cleanup();
}
BENCHMARK(ZitaConvolution)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
