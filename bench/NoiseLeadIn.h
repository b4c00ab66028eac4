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
#include "ToneQuality.h"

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

inline void SetQualityCounters(benchmark::State& state, const std::vector<std::vector<float>>& out, sf_count_t lag) {
    SetToneQualityCounters(state, NoiseLeadIn::Get().Planar(), out, lag, kToneHz, kMeasureFrom, kMeasureTo);
}

inline void RaceSoxNoiseReduction(benchmark::State& state) {
    RunSoxNoiseReduction(state, NoiseLeadIn::Get().Input(), "0.3", kMeasureTo,
                         [&](const std::vector<std::vector<float>>& out) { SetQualityCounters(state, out, 0); });
}

} // namespace kwcbench
