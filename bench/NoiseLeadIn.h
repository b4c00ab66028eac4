#pragma once
// The noise-reduction races' shared input and measurements: the 60 s stereo
// 48 kHz file of SoxComparison.h with its tones silent for the first 2 s, so
// that those 2 s are the noise alone (what a noise print or a learning
// period needs); the quality counters, measured from 5 s to 55 s of each
// program's output:
//   noise_db  change of the noise (what is left after the tone is fitted
//             and subtracted) against the input;
//   tone_db   change of the tone's amplitude;
// and sox's reduction of the same file, with the print of its first 2 s:
//   sox in.wav -n trim 0 2 noiseprof p, then sox in.wav out.wav noisered p 0.3
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "SoxComparison.h"

namespace kwcbench {

inline constexpr double kPrintSeconds = 2.0;
inline constexpr sf_count_t kPrintFrames = static_cast<sf_count_t>(kRate * kPrintSeconds);
inline constexpr double kToneHz[kChannels] = {220.0, 330.0};
inline constexpr double kMeasureFrom = 5.0;
inline constexpr double kMeasureTo = 55.0;

// The shared file's noise and tones, the tones silent for the first 2 s.
class NoiseLeadIn {
public:
    static NoiseLeadIn& Get() {
        static NoiseLeadIn files;
        return files;
    }
    const std::string& Input() const { return input_; }
    const std::vector<std::vector<float>>& Planar() const { return planar_; }

private:
    NoiseLeadIn() : input_(BenchFiles::Get().Output("noise-lead-in")), planar_(BenchFiles::Get().Planar()) {
        for (int c = 0; c < kChannels; ++c)
            for (sf_count_t f = 0; f < kPrintFrames; ++f) {
                const double t = static_cast<double>(f) / kRate;
                planar_[c][static_cast<std::size_t>(f)] -= 0.2f * float(std::sin(2 * std::numbers::pi * kToneHz[c] * t));
            }
        WritePlanar(input_, planar_);
    }
    std::string input_;
    std::vector<std::vector<float>> planar_;
};

// Least-squares fit of a sine at `hz` over [from, to) of `x` (offset by `lag`
// frames): its amplitude and the RMS of what is left.
struct Fit {
    double amplitude;
    double residualRms;
};

inline Fit FitTone(const std::vector<float>& x, double hz, sf_count_t lag) {
    const auto from = static_cast<std::size_t>(kMeasureFrom * kRate + static_cast<double>(lag));
    const auto to = static_cast<std::size_t>(kMeasureTo * kRate + static_cast<double>(lag));
    double ss = 0, sc = 0, total = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        ss += x[i] * std::sin(w);
        sc += x[i] * std::cos(w);
        total += static_cast<double>(x[i]) * x[i];
    }
    const double n = static_cast<double>(to - from);
    const double a = 2 * ss / n, b = 2 * sc / n;
    const double amplitude = std::hypot(a, b);
    // The fitted sine holds amplitude^2 / 2 of the mean square.
    const double residual = std::max(total / n - amplitude * amplitude / 2, 0.0);
    return {amplitude, std::sqrt(residual)};
}

inline void SetQualityCounters(benchmark::State& state, const std::vector<std::vector<float>>& out, sf_count_t lag) {
    double noise = 0, tone = 0;
    for (int c = 0; c < kChannels; ++c) {
        const Fit in = FitTone(NoiseLeadIn::Get().Planar()[c], kToneHz[c], 0);
        const Fit got = FitTone(out[c], kToneHz[c], lag);
        noise += 20 * std::log10(got.residualRms / in.residualRms) / kChannels;
        tone += 20 * std::log10(got.amplitude / in.amplitude) / kChannels;
    }
    state.counters["noise_db"] = noise;
    state.counters["tone_db"] = tone;
}

inline std::vector<std::vector<float>> ReadPlanar(const std::string& path) {
    const std::vector<float> interleaved = ReadAll(path);
    std::vector<std::vector<float>> planar(kChannels);
    for (std::size_t i = 0; i + kChannels <= interleaved.size(); i += kChannels)
        for (int c = 0; c < kChannels; ++c) planar[c].push_back(interleaved[i + c]);
    return planar;
}

inline void RaceSoxNoiseReduction(benchmark::State& state) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed (apt-get install -y sox)");
        return;
    }
    const std::string in = NoiseLeadIn::Get().Input();
    const std::string profile = BenchFiles::Get().Output("noise-profile");
    const std::string out = BenchFiles::Get().Output("sox");
    const std::string command = "sox '" + in + "' -n trim 0 2 noiseprof '" + profile + "' 2>/dev/null && sox '" +
                                in + "' '" + out + "' noisered '" + profile + "' 0.3 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            return;
        }
    }
    SetRealtimeCounter(state);
    const auto planar = ReadPlanar(out);
    if (planar[0].size() >= static_cast<std::size_t>(kMeasureTo * kRate))
        SetQualityCounters(state, planar, 0);
    else
        state.counters["output_frames"] = static_cast<double>(planar[0].size());
}

} // namespace kwcbench
