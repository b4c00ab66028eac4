// Automatic and Manual Pitch Correction on the 60 s stereo 48 kHz file of
// SoxComparison.h (two tones with a little noise), with `sox in.wav out.wav
// pitch 30` in the same run as a cost reference: sox shifts by a fixed 30
// cents; the automatic correction detects the pitch every 10 ms and resamples
// towards the key, the manual one follows a curve drawn 30 cents up over the
// file (a profile point every 10 ms). The realtime counter should stay at 10
// or more.
#include "SoxComparison.h"
#include "components/pitch/ManualPitchCorrection.h"
#include "components/pitch/PitchCorrect.h"

namespace {

using namespace kwcbench;
using kwc::components::ManualPitchCorrection;
using kwc::components::PitchCorrect;

// Manual Pitch Correction over the whole file, its curve drawn 30 cents up.
boost::intrusive_ptr<ManualPitchCorrection> DrawnUp30() {
    auto component = PreparedStereo<ManualPitchCorrection>(0);
    component->SetSelectionLeft(0.0);
    component->SetCurrentDuration(static_cast<double>(kFrames));
    kwc::KeyframeSet profile;
    for (std::int64_t t = 0; t < kFrames; t += kRate / 100) profile.insert(kwc::Keyframe(t, 0.0f, false, false));
    component->SetPitchProfile(profile);
    kwc::KeyframeContainer::Ptr curve(new kwc::KeyframeContainer);
    curve->InsertKeyframe(0, 0.53f, false, false); // 30 cents up
    component->UpdateCorrectionEnvelope(curve);
    component->Resume();
    return component;
}

// Each pass plays the file from its start, as the host gives the position.
void ManualPitchCorrectionProcess(benchmark::State& state) {
    auto component = DrawnUp30();
    std::int64_t position = 0;
    TimeBlocksInMemory(state, [&](float** inputs, float** outputs, int frames) {
        component->SetCurrentOffset(position);
        component->Process(inputs, outputs, frames);
        position += frames;
        if (position >= kFrames) position = 0;
    });
}

void ManualPitchCorrectionFileToFile(benchmark::State& state) { FileToFile(state, DrawnUp30); }

void PitchCorrectProcess(benchmark::State& state) {
    ProcessInMemory(state, [&] { return PreparedStereo<PitchCorrect>(static_cast<int>(state.range(0))); });
}

void PitchCorrectFileToFile(benchmark::State& state) {
    FileToFile(state, [] { return PreparedStereo<PitchCorrect>(0); });
}

void SoxPitch30(benchmark::State& state) { RunSox(state, "pitch 30"); }

} // namespace

BENCHMARK(PitchCorrectProcess)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PitchCorrectFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ManualPitchCorrectionProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ManualPitchCorrectionFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxPitch30)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
