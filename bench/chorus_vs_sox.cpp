// Chorus against `sox in.wav out.wav chorus 0.7 0.9 55 0.4 0.25 2 -t` (one
// voice, 55 ms, 0.25 Hz triangle swing of 2 ms, input 0.7, output 0.9, voice
// 0.4) on the same 60 s stereo 48 kHz file, in the same run (timings as
// bench/SoxComparison.h describes). Chorus plays one voice at the same levels
// (dry 0.63, wet 0.36) around a 50 ms delay whose noise wanders at 0.25 Hz,
// read with its cubic interpolation; and the default preset's two voices.
#include "SoxComparison.h"
#include "components/modulation/Chorus.h"

namespace {

using namespace kwcbench;
using kwc::components::Chorus;
using ChorusPtr = boost::intrusive_ptr<Chorus>;
using enum kwc::components::chorus::Parameter;

void SetReal(Chorus& chorus, int index, float real) {
    chorus.SetParameter(index, chorus.GetParameterInfo(index)->ToNormalized(real));
}

ChorusPtr OneVoice() {
    ChorusPtr chorus(new Chorus);
    chorus->SetSampleRate(static_cast<float>(kRate));
    chorus->SetParameter(kVoices, 1.0f);
    SetReal(*chorus, kDelayTime, 50.0f);
    SetReal(*chorus, kDelayRate, 0.25f);
    SetReal(*chorus, kDryLevel, 63.0f);
    SetReal(*chorus, kWetLevel, 36.0f);
    chorus->Resume();
    return chorus;
}

ChorusPtr Default() {
    ChorusPtr chorus(new Chorus);
    chorus->SetSampleRate(static_cast<float>(kRate));
    chorus->SetFactoryPreset(0);
    chorus->Resume();
    return chorus;
}

void ChorusOneVoiceProcess(benchmark::State& state) { ProcessInMemory(state, OneVoice); }
void ChorusOneVoiceFileToFile(benchmark::State& state) { FileToFile(state, OneVoice); }
void ChorusDefaultProcess(benchmark::State& state) { ProcessInMemory(state, Default); }
void SoxChorus(benchmark::State& state) { RunSox(state, "chorus 0.7 0.9 55 0.4 0.25 2 -t"); }

} // namespace

BENCHMARK(ChorusOneVoiceProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChorusOneVoiceFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChorusDefaultProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxChorus)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
