// Sound Remover on the 60 s stereo 48 kHz file of bench/SoxComparison.h with a
// hum mixed in (1 kHz and three harmonics, 12 dB under the file's tones). No
// other program removes a captured sound, so there is no peer in this race.
//   SoundRemoverCapture/P  learn the print from 2 s of the hum alone with
//                          preset P's settings
//   SoundRemoverProcess/P  remove it from the whole file, in memory, in
//                          4096-frame blocks, with preset P (0 the default,
//                          10 "Ringing Cell Phone Removal", 7 "Remove Long
//                          Tones")
// Quality counters, measured from 5 s to 55 s of the output:
//   hum_db   change of the hum's partials (their power) against the input;
//   tone_db  change of the file's own tones (220 Hz left, 330 Hz right).
#include <cmath>
#include <numbers>

#include "SoxComparison.h"
#include "components/restoration/DynamicNoiseRemoval.h"
#include "dsp/restoration/DNZNoisePrint.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using namespace kwcbench;
using kwc::components::DynamicNoiseRemoval;
using Core = DynamicNoiseRemoval::Core;
using RemoverPtr = boost::intrusive_ptr<DynamicNoiseRemoval>;

constexpr double kHumHz = 1000.0;
constexpr double kHumPartials[] = {0.05, 0.03, 0.02, 0.01};
constexpr double kToneHz[kChannels] = {220.0, 330.0};
constexpr sf_count_t kPrintFrames = 2 * kRate;
constexpr double kMeasureFrom = 5.0;
constexpr double kMeasureTo = 55.0;

std::vector<float> Hum(sf_count_t frames, double phase) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < v.size(); ++i) {
        double x = 0.0;
        for (std::size_t h = 0; h < std::size(kHumPartials); ++h)
            x += kHumPartials[h] * std::sin(2 * std::numbers::pi * kHumHz * static_cast<double>(h + 1) *
                                                static_cast<double>(i) / kRate + phase * static_cast<double>(h + 1));
        v[i] = static_cast<float>(x);
    }
    return v;
}

// The file with the hum in both channels.
const std::vector<std::vector<float>>& Input() {
    static const std::vector<std::vector<float>> input = [] {
        auto planar = BenchFiles::Get().Planar();
        const auto hum = Hum(kFrames, 0.7);
        for (auto& c : planar)
            for (std::size_t i = 0; i < c.size(); ++i) c[i] += hum[i];
        return planar;
    }();
    return input;
}

RemoverPtr Make(int preset) {
    RemoverPtr component(new DynamicNoiseRemoval);
    const kwc::ChannelLayout layout = zormediatypes::CreateChannelLayout(kChannels);
    component->RequestIOConfiguration({layout}, {layout});
    component->SetSampleRate(static_cast<float>(kRate));
    component->SetFactoryPreset(preset);
    return component;
}

void Capture(DynamicNoiseRemoval& component) {
    kwc::components::DynamicNoiseRemovalCorePtr core(new Core);
    for (int i = 0; i < DynamicNoiseRemoval::kParameterCount; ++i) core->SetParameter(i, component.GetParameter(i));
    core->SetChannelCount(kChannels);
    const auto hum = Hum(kPrintFrames, 0.0);
    const float* in[kChannels] = {hum.data(), hum.data()};
    dsp::dnz::DNZNoisePrint analyzer(core->GetNoNoise());
    analyzer.Analyze(in, static_cast<int>(kPrintFrames));
    const int mask[kChannels] = {1, 1};
    core->CopyCaptureResult(mask, kChannels);
    component.SetDynamicNoiseRemoval(core);
}

// Amplitude of a sine at `hz` over the measured stretch, `lag` frames late.
double Amplitude(const std::vector<float>& x, double hz, sf_count_t lag) {
    const auto from = static_cast<std::size_t>(kMeasureFrom * kRate + static_cast<double>(lag));
    const auto to = static_cast<std::size_t>(kMeasureTo * kRate + static_cast<double>(lag));
    double s = 0, c = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i - static_cast<std::size_t>(lag)) / kRate;
        s += x[i] * std::sin(w);
        c += x[i] * std::cos(w);
    }
    return 2 * std::hypot(s, c) / static_cast<double>(to - from);
}

void SetQualityCounters(benchmark::State& state, const std::vector<std::vector<float>>& out, sf_count_t lag) {
    double hum = 0, tone = 0;
    for (int c = 0; c < kChannels; ++c) {
        double inPower = 0, outPower = 0;
        for (std::size_t h = 0; h < std::size(kHumPartials); ++h) {
            const double hz = kHumHz * static_cast<double>(h + 1);
            inPower += std::pow(Amplitude(Input()[c], hz, 0), 2);
            outPower += std::pow(Amplitude(out[c], hz, lag), 2);
        }
        hum += 10 * std::log10(outPower / inPower) / kChannels;
        tone += 20 * std::log10(Amplitude(out[c], kToneHz[c], lag) / Amplitude(Input()[c], kToneHz[c], 0)) / kChannels;
    }
    state.counters["hum_db"] = hum;
    state.counters["tone_db"] = tone;
}

void SoundRemoverCapture(benchmark::State& state) {
    RemoverPtr component = Make(static_cast<int>(state.range(0)));
    for (auto _ : state) Capture(*component);
    state.counters["print_floats"] = static_cast<double>(component->GetDynamicNoiseRemoval()->GetNoiseLength());
}

void SoundRemoverProcess(benchmark::State& state) {
    const auto& in = Input();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(kFrames)));
    RemoverPtr component = Make(static_cast<int>(state.range(0)));
    Capture(*component);
    for (auto _ : state) {
        component->Resume();
        ProcessWhole(*component, in, out);
    }
    SetRealtimeCounter(state);
    SetQualityCounters(state, out, component->GetInitialDelay());
}

} // namespace

BENCHMARK(SoundRemoverCapture)->Arg(0)->Arg(10)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SoundRemoverProcess)->Arg(0)->Arg(10)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
