#pragma once
// Quality counters of the noise-reduction races: a least-squares fit of each
// channel's tone over a stretch of the output, against the same fit of the
// input.
//   noise_db  change of what is left after the tone is fitted and subtracted;
//   tone_db   change of the tone's amplitude.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "SoxComparison.h"

namespace kwcbench {

struct ToneFit {
    double amplitude;
    double residualRms;
};

// The sine at `hz` in x over [fromSeconds, toSeconds) (offset by `lag`
// frames): its amplitude and the RMS of what is left.
inline ToneFit FitTone(const std::vector<float>& x, double hz, sf_count_t lag, double fromSeconds, double toSeconds) {
    const auto from = static_cast<std::size_t>(fromSeconds * kRate + static_cast<double>(lag));
    const auto to = static_cast<std::size_t>(toSeconds * kRate + static_cast<double>(lag));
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

inline void SetToneQualityCounters(benchmark::State& state, const std::vector<std::vector<float>>& in,
                                   const std::vector<std::vector<float>>& out, sf_count_t lag,
                                   const double (&toneHz)[kChannels], double fromSeconds, double toSeconds) {
    double noise = 0, tone = 0;
    for (int c = 0; c < kChannels; ++c) {
        const ToneFit before = FitTone(in[c], toneHz[c], 0, fromSeconds, toSeconds);
        const ToneFit after = FitTone(out[c], toneHz[c], lag, fromSeconds, toSeconds);
        noise += 20 * std::log10(after.residualRms / before.residualRms) / kChannels;
        tone += 20 * std::log10(after.amplitude / before.amplitude) / kChannels;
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

// sox's noise reduction with a profile of the input's first 2 s, as its
// manual does: sox in.wav -n trim 0 2 noiseprof p, then
// sox in.wav out.wav noisered p AMOUNT. `setQuality` receives sox's output,
// planar, when it covers [0, measuredToSeconds).
template <typename SetQuality>
void RunSoxNoiseReduction(benchmark::State& state, const std::string& in, const char* amount,
                          double measuredToSeconds, SetQuality setQuality) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed (apt-get install -y sox)");
        return;
    }
    const std::string profile = BenchFiles::Get().Output("noise-profile");
    const std::string out = BenchFiles::Get().Output("sox");
    const std::string command = "sox '" + in + "' -n trim 0 2 noiseprof '" + profile + "' 2>/dev/null && sox '" +
                                in + "' '" + out + "' noisered '" + profile + "' " + amount + " 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            return;
        }
    }
    SetRealtimeCounter(state);
    const auto planar = ReadPlanar(out);
    if (planar[0].size() >= static_cast<std::size_t>(measuredToSeconds * kRate))
        setQuality(planar);
    else
        state.counters["output_frames"] = static_cast<double>(planar[0].size());
}

} // namespace kwcbench
