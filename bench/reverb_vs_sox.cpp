// Reverb against `sox in.wav out.wav reverb 50 50 100` on the same 60 s
// stereo 48 kHz file, in the same run (timings as bench/SoxComparison.h
// describes): a 2 s decay mixed with the dry signal at half level, as sox
// mixes it. Reverb convolves with its whole impulse (3.4 s per channel at
// this decay), sox runs a feedback network, so the race is of two methods.
// Without a cache folder every fresh instance calculates its impulse, which
// the file-to-file run includes, as a first use would. Two more timings:
//   ReverbImpulseCalculation  Resume of a fresh stereo instance with a 3 s
//                             decay: the synthesis, its spectra, the worker
//   ReverbImpulseCachedLoad   the same with the impulse in the cache folder
#include <unistd.h>

#include <filesystem>
#include <string>

#include "SoxComparison.h"
#include "components/reverb/Reverb.h"
#include "framework/LibraryServices.h"
#include "zorcore/Strings.h"

namespace {

using namespace kwcbench;
using kwc::components::Reverb;
using ReverbPtr = boost::intrusive_ptr<Reverb>;

void SetReal(Reverb& reverb, int index, float real) {
    reverb.SetParameter(index, reverb.GetParameterInfo(index)->ToNormalized(real));
}

ReverbPtr Make(float decayMs, bool resume) {
    ReverbPtr reverb(new Reverb);
    reverb->SetSampleRate(static_cast<float>(kRate));
    SetReal(*reverb, Reverb::kDecayTime, decayMs);
    SetReal(*reverb, Reverb::kDryOutputLevel, 100.0f);
    SetReal(*reverb, Reverb::kWetOutputLevel, 50.0f);
    if (resume) reverb->Resume();
    return reverb;
}

ReverbPtr Hall() { return Make(2000.0f, true); }

void ReverbProcess(benchmark::State& state) { ProcessInMemory(state, Hall); }
void ReverbFileToFile(benchmark::State& state) { FileToFile(state, Hall); }
void SoxReverb(benchmark::State& state) { RunSox(state, "reverb 50 50 100"); }

void ImpulseResume(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ReverbPtr reverb = Make(3000.0f, false);
        state.ResumeTiming();
        reverb->Resume();
        state.PauseTiming();
        reverb->Suspend();
        reverb.reset();
        state.ResumeTiming();
    }
}

void ReverbImpulseCalculation(benchmark::State& state) {
    const kwc::UTF16String before = kwc::GetTempDir();
    kwc::SetupTempDir({});
    ImpulseResume(state);
    kwc::SetupTempDir(before);
}

void ReverbImpulseCachedLoad(benchmark::State& state) {
    const kwc::UTF16String before = kwc::GetTempDir();
    const auto folder = std::filesystem::temp_directory_path() / ("kwc-reverb-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    kwc::SetupTempDir(zorcore::FromUTF8(folder.string() + "/"));
    Make(3000.0f, true)->Suspend(); // calculates and writes the file
    ImpulseResume(state);
    kwc::SetupTempDir(before);
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(ReverbProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReverbFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxReverb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReverbImpulseCalculation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReverbImpulseCachedLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
