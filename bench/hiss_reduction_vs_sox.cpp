// Hiss Reduction against sox on the 60 s stereo 48 kHz file of
// bench/SoxComparison.h (two tones under uniform noise near -39 dBFS), in the
// same run.
//   HissReductionProcess     the default settings over the whole file, in
//                            memory, 4096-frame blocks
//   HissReductionFileToFile  the same from the WAV file to a WAV file
//   SoxHissReduction         sox in.wav -n trim 0 2 noiseprof p, then
//                            sox in.wav out.wav noisered p 0.2
// Quality counters, measured from 5 s to 55 s of each program's output:
//   noise_db  change of the noise (what is left after the tone is fitted
//             and subtracted) against the input;
//   tone_db   change of the tone's amplitude.
#include <cstdlib>

#include "SoxComparison.h"
#include "ToneQuality.h"
#include "components/restoration/HissReduction.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using namespace kwcbench;
using kwc::components::HissReduction;
using HissPtr = boost::intrusive_ptr<HissReduction>;

constexpr double kToneHz[kChannels] = {220.0, 330.0};
constexpr double kMeasureFrom = 5.0;
constexpr double kMeasureTo = 55.0;

HissPtr Make() {
    HissPtr component(new HissReduction);
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(kChannels);
    component->RequestIOConfiguration({layout}, {layout});
    component->SetSampleRate(static_cast<float>(kRate));
    component->Resume();
    return component;
}

void SetQualityCounters(benchmark::State& state, const std::vector<std::vector<float>>& out, sf_count_t lag) {
    SetToneQualityCounters(state, BenchFiles::Get().Planar(), out, lag, kToneHz, kMeasureFrom, kMeasureTo);
}

void HissReductionProcess(benchmark::State& state) {
    const auto& in = BenchFiles::Get().Planar();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames)));
    HissPtr component = Make();
    for (auto _ : state) {
        component->Resume();
        ProcessWhole(*component, in, out);
    }
    SetRealtimeCounter(state);
    SetQualityCounters(state, out, component->GetInitialDelay());
}

void HissReductionFileToFile(benchmark::State& state) { FileToFile(state, [] { return Make(); }); }

void SoxHissReduction(benchmark::State& state) {
    RunSoxNoiseReduction(state, BenchFiles::Get().Input(), "0.2", kMeasureTo,
                         [&](const std::vector<std::vector<float>>& out) { SetQualityCounters(state, out, 0); });
}

} // namespace

BENCHMARK(HissReductionProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HissReductionFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxHissReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
