// Full Reverb against `sox in.wav out.wav reverb 50 50 100` on the same 60 s
// stereo 48 kHz file, in the same run (timings as bench/SoxComparison.h
// describes), at its default room (a 2.6 s decay, early reflections, tail and
// the direct sound at the room's delay). Full Reverb convolves with its whole
// impulse, sox runs a feedback network, so the race is of two methods.
// Without a cache folder every fresh instance calculates its impulse, which
// the file-to-file run includes, as a first use would. One more timing:
//   FullReverbImpulseCalculation  Resume of a fresh stereo instance: the
//                                 synthesis, its spectra, the worker
#include "SoxComparison.h"
#include "components/reverb/FullReverb.h"
#include "framework/LibraryServices.h"

namespace {

using namespace kwcbench;
using kwc::components::FullReverb;
using FullReverbPtr = boost::intrusive_ptr<FullReverb>;

FullReverbPtr Make(bool resume) {
    FullReverbPtr reverb(new FullReverb);
    reverb->SetSampleRate(static_cast<float>(kRate));
    if (resume) reverb->Resume();
    return reverb;
}

FullReverbPtr Room() { return Make(true); }

// No cache folder while `run` runs: every impulse is calculated.
template <class Run>
void WithoutCache(Run run) {
    const kwc::UTF16String before = kwc::GetTempDir();
    kwc::SetupTempDir({});
    run();
    kwc::SetupTempDir(before);
}

void FullReverbProcess(benchmark::State& state) { ProcessInMemory(state, Room); }
void FullReverbFileToFile(benchmark::State& state) {
    WithoutCache([&] { FileToFile(state, Room); });
}
void SoxReverb(benchmark::State& state) { RunSox(state, "reverb 50 50 100"); }

void FullReverbImpulseCalculation(benchmark::State& state) {
    WithoutCache([&] {
        for (auto _ : state) {
            state.PauseTiming();
            FullReverbPtr reverb = Make(false);
            state.ResumeTiming();
            reverb->Resume();
            state.PauseTiming();
            reverb->Suspend();
            reverb.reset();
            state.ResumeTiming();
        }
    });
}

} // namespace

BENCHMARK(FullReverbProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FullReverbFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxReverb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FullReverbImpulseCalculation)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
