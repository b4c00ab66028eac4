// Studio Reverb against `sox in.wav out.wav reverb 50 50 100` on the same 60 s
// stereo 48 kHz file, in the same run (timings as bench/SoxComparison.h
// describes): a large room at half damping and full width, the reverb mixed
// with the dry signal as sox mixes it. Two more runs show what a silent tail
// costs: a burst followed by a minute of silence, through the component
// (denormals flushed) and through the bare kernel (not flushed), each against
// a minute of the music.
#include "SoxComparison.h"
#include "components/reverb/StudioReverb.h"

namespace {

using namespace kwcbench;
using ReverbPtr = boost::intrusive_ptr<kwc::components::StudioReverb>;

void SetReal(kwc::components::StudioReverb& reverb, int index, float real) {
    reverb.SetParameter(index, reverb.GetParameterInfo(index)->ToNormalized(real));
}

ReverbPtr LargeRoom() {
    ReverbPtr reverb(new kwc::components::StudioReverb);
    reverb->SetSampleRate(static_cast<float>(kRate));
    SetReal(*reverb, 2, 100.0f);  // room size
    SetReal(*reverb, 3, 100.0f);  // width
    SetReal(*reverb, 5, 50.0f);   // damping, %
    SetReal(*reverb, 6, 2000.0f); // decay, ms
    SetReal(*reverb, 9, 100.0f);  // dry, %
    SetReal(*reverb, 10, 50.0f);  // wet, %
    reverb->Resume();
    return reverb;
}

void StudioReverbProcess(benchmark::State& state) { ProcessInMemory(state, LargeRoom); }
void StudioReverbFileToFile(benchmark::State& state) { FileToFile(state, LargeRoom); }
void SoxReverb(benchmark::State& state) { RunSox(state, "reverb 50 50 100"); }

// 100 ms of the music, then 60 s of silence, in 4096-frame blocks.
template <typename Run>
void SilentTail(benchmark::State& state, Run run) {
    const auto& music = BenchFiles::Get().Planar();
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames), 0.0f));
    for (int c = 0; c < kChannels; ++c) std::copy(music[c].begin(), music[c].begin() + kRate / 10, in[c].begin());
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kBlock));
    ReverbPtr reverb = LargeRoom();
    for (auto _ : state) {
        state.PauseTiming();
        reverb->Resume();
        state.ResumeTiming();
        for (sf_count_t start = 0; start < kFrames; start += kBlock) {
            const int n = static_cast<int>(std::min<sf_count_t>(kBlock, kFrames - start));
            float* ins[kChannels] = {in[0].data() + start, in[1].data() + start};
            float* outs[kChannels] = {out[0].data(), out[1].data()};
            run(*reverb, ins, outs, n);
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    SetRealtimeCounter(state);
}

void StudioReverbSilentTail(benchmark::State& state) {
    SilentTail(state, [](kwc::components::StudioReverb& r, float** in, float** out, int n) { r.Process(in, out, n); });
}

// The kernel as the component runs it, but without the denormal guard.
void StudioVerbSilentTailUnflushed(benchmark::State& state) {
    SilentTail(state, [](kwc::components::StudioReverb& r, float** in, float** out, int n) {
        const_cast<dsp::StudioVerb&>(r.GetKernel()).Process(in, out, n);
    });
}

} // namespace

BENCHMARK(StudioReverbProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StudioReverbFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxReverb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StudioReverbSilentTail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StudioVerbSilentTailUnflushed)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
