// Amplify at +6 dB against `sox in.wav out.wav vol 6dB` on the same 60 s
// stereo 48 kHz file, in the same run (timings as bench/SoxComparison.h
// describes). The last run reports the largest difference between the two
// output files.
#include "SoxComparison.h"
#include "components/amplitude/Amplify.h"

namespace {

using namespace kwcbench;

constexpr int kPlus6dBPreset = 4;

boost::intrusive_ptr<kwc::components::Amplify> PlusSixDecibels() {
    boost::intrusive_ptr<kwc::components::Amplify> amplify(new kwc::components::Amplify);
    amplify->SetSampleRate(static_cast<float>(kRate));
    amplify->SetFactoryPreset(kPlus6dBPreset);
    amplify->Resume();
    return amplify;
}

void AmplifyProcess(benchmark::State& state) { ProcessInMemory(state, PlusSixDecibels); }

void AmplifyFileToFile(benchmark::State& state) { FileToFile(state, PlusSixDecibels); }

void SoxVol6dB(benchmark::State& state) {
    RunSox(state, "vol 6dB");
    CompareWithSox(state);
}

} // namespace

BENCHMARK(AmplifyProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AmplifyFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxVol6dB)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
