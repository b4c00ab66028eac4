// The Notch Filter removing 60 Hz hum and its next five harmonics (six
// notches of -96 dB, one section each) against a chain of six sox
// `bandreject` effects at the same frequencies and the same Q, on the same
// 60 s stereo 48 kHz file, in the same run (timings as bench/SoxComparison.h
// describes). Ultra Quiet runs the same notches in state-variable form. The
// last run reports the largest difference between the two output files: a
// -96 dB notch and a band-reject filter of the same width sound the same.
#include "SoxComparison.h"
#include "components/filters/Notch.h"
#include "dsp/filters/FilterSection.h"

namespace {

using namespace kwcbench;
using kwc::components::Notch;
using NotchPtr = boost::intrusive_ptr<Notch>;

constexpr float kHum = 60.0f;
constexpr float kDepthDb = -96.0f;

void SetReal(Notch& notch, int index, float real) {
    notch.SetParameter(index, notch.GetParameterInfo(index)->ToNormalized(real));
}

NotchPtr HumNotches(bool ultraQuiet) {
    NotchPtr notch(new Notch);
    notch->SetSampleRate(static_cast<float>(kRate));
    for (int k = 0; k < Notch::kNotches; ++k) {
        SetReal(*notch, Notch::kFrequency1 + k, kHum * static_cast<float>(k + 1));
        SetReal(*notch, Notch::kGain1 + k, kDepthDb);
        notch->SetParameter(Notch::kEnable1 + k, 1.0f);
    }
    SetReal(*notch, Notch::kNotchWidth, 0.0f);
    notch->SetParameter(Notch::kUltraQuiet, ultraQuiet ? 1.0f : 0.0f);
    notch->Resume();
    return notch;
}

NotchPtr Direct() { return HumNotches(false); }
NotchPtr UltraQuiet() { return HumNotches(true); }

std::string SoxChain() {
    std::string effects;
    for (int k = 0; k < Notch::kNotches; ++k)
        effects += "bandreject " + std::to_string(kHum * static_cast<float>(k + 1)) + " " +
                   std::to_string(dsp::FilterSection::kSharpestQ) + "q ";
    return effects;
}

void NotchProcess(benchmark::State& state) { ProcessInMemory(state, Direct); }
void NotchUltraQuietProcess(benchmark::State& state) { ProcessInMemory(state, UltraQuiet); }
void NotchFileToFile(benchmark::State& state) { FileToFile(state, Direct); }

void SoxSixBandrejects(benchmark::State& state) {
    RunSox(state, SoxChain());
    CompareWithSox(state);
}

} // namespace

BENCHMARK(NotchProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NotchUltraQuietProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NotchFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxSixBandrejects)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
