// Noise Reduction against sox on the 60 s stereo 48 kHz file of
// bench/SoxComparison.h, in the same run. The tones of that file start at 2 s
// here, so that its first 2 s are the noise alone, as a noise print must be.
//   NoiseReductionProcess     capture the print from the first 2 s and reduce
//                             the whole file, in memory, 4096-frame blocks
//   NoiseReductionFileToFile  the same from the WAV file to a WAV file
//   SoxNoiseReduction         sox in.wav -n trim 0 2 noiseprof p, then
//                             sox in.wav out.wav noisered p 0.3
// Quality counters, measured from 5 s to 55 s of each program's output:
//   noise_db  change of the noise (what is left after the tone is fitted
//             and subtracted) against the input;
//   tone_db   change of the tone's amplitude.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "NoiseLeadIn.h"
#include "components/restoration/NoNoise.h"
#include "dsp/restoration/CaptureNoisePrint.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using namespace kwcbench;
using kwc::components::NoNoise;
using kwc::components::nonoise::CNoNoise;
using NoNoisePtr = boost::intrusive_ptr<NoNoise>;

// A stereo component at the file's rate holding the print of the first 2 s
// of `planar`, resumed.
NoNoisePtr MakeWithPrint(const std::vector<std::vector<float>>& planar) {
    NoNoisePtr component(new NoNoise);
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(kChannels);
    component->RequestIOConfiguration({layout}, {layout});
    component->SetSampleRate(static_cast<float>(kRate));
    boost::intrusive_ptr<CNoNoise> holder(new CNoNoise);
    holder->SetChannelCount(kChannels);
    {
        dsp::nonoise::CaptureNoisePrint capture(holder->GetNoNoise());
        const float* in[kChannels] = {planar[0].data(), planar[1].data()};
        capture.Analyze(in, static_cast<int>(kPrintFrames));
    }
    const int mask[kChannels] = {1, 1};
    holder->CopyCaptureResult(mask, kChannels);
    component->SetNoNoise(holder);
    component->Resume();
    return component;
}

void NoiseReductionProcess(benchmark::State& state) {
    const auto& in = NoiseLeadIn::Get().Planar();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames)));
    sf_count_t latency = 0;
    for (auto _ : state) {
        NoNoisePtr component = MakeWithPrint(in);
        latency = component->GetInitialDelay();
        ProcessWhole(*component, in, out);
    }
    SetRealtimeCounter(state);
    SetQualityCounters(state, out, latency);
}

void NoiseReductionFileToFile(benchmark::State& state) {
    const std::string input = NoiseLeadIn::Get().Input();
    const std::string output = BenchFiles::Get().Output("kwc");
    std::vector<float> interleaved(static_cast<std::size_t>(kBlock) * kChannels);
    std::vector<std::vector<float>> planar(kChannels, std::vector<float>(kBlock));
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *in = nullptr, *out = nullptr;
        if (!OpenFilePair(state, input, output, info, in, out)) break;
        // The print: the first 2 s, read from the file.
        std::vector<std::vector<float>> lead(kChannels, std::vector<float>(static_cast<std::size_t>(kPrintFrames)));
        std::vector<float> leadInterleaved(static_cast<std::size_t>(kPrintFrames) * kChannels);
        sf_readf_float(in, leadInterleaved.data(), kPrintFrames);
        for (std::size_t f = 0; f < static_cast<std::size_t>(kPrintFrames); ++f)
            for (int c = 0; c < kChannels; ++c) lead[c][f] = leadInterleaved[f * kChannels + c];
        sf_seek(in, 0, SEEK_SET);
        NoNoisePtr component = MakeWithPrint(lead);
        float* channels[kChannels] = {planar[0].data(), planar[1].data()};
        for (;;) {
            const sf_count_t n = sf_readf_float(in, interleaved.data(), kBlock);
            if (n <= 0) break;
            for (std::size_t f = 0; f < static_cast<std::size_t>(n); ++f)
                for (int c = 0; c < kChannels; ++c) planar[c][f] = interleaved[f * kChannels + c];
            component->Process(channels, channels, static_cast<int>(n));
            for (std::size_t f = 0; f < static_cast<std::size_t>(n); ++f)
                for (int c = 0; c < kChannels; ++c) interleaved[f * kChannels + c] = planar[c][f];
            sf_writef_float(out, interleaved.data(), n);
        }
        sf_close(out);
        sf_close(in);
    }
    SetRealtimeCounter(state);
}

void SoxNoiseReduction(benchmark::State& state) { RaceSoxNoiseReduction(state); }

} // namespace

BENCHMARK(NoiseReductionProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NoiseReductionFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoxNoiseReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
