#pragma once
// How a generator's signal meets the audio already in the selection. Both
// generator kernels offer the same four modes through one parameter.
#include <algorithm>
#include <cmath>

namespace dsp {

enum class Interaction : int {
    kReplace = 0,      // the generated signal replaces the audio
    kModulate = 1,     // the audio's level follows the signal: audio * (1 + signal) / 2
    kMix = 2,          // audio + signal
    kRingModulate = 3, // audio * signal
};

inline constexpr float kInteractionLo = 0.0f;
inline constexpr float kInteractionHi = 3.0f;

// The nearest mode to a parameter value of 0 .. 3.
inline Interaction InteractionFromValue(float value) {
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, kInteractionLo, kInteractionHi);
    return static_cast<Interaction>(static_cast<int>(std::lround(v)));
}

// out[i] from the audio in[i] (silence when `in` is null) and the generated
// signal[i]. `out` may be the same array as `in` or `signal`.
inline void ApplyInteraction(Interaction mode, const float* in, const float* signal, float* out, int frames) {
    if (!in || mode == Interaction::kReplace) {
        if (!in && mode != Interaction::kReplace && mode != Interaction::kMix) {
            // Silence modulated by anything stays silence.
            std::fill(out, out + frames, 0.0f);
            return;
        }
        if (out != signal) std::copy(signal, signal + frames, out);
        return;
    }
    switch (mode) {
    case Interaction::kModulate:
        for (int i = 0; i < frames; ++i) out[i] = in[i] * 0.5f * (1.0f + signal[i]);
        break;
    case Interaction::kMix:
        for (int i = 0; i < frames; ++i) out[i] = in[i] + signal[i];
        break;
    case Interaction::kRingModulate:
        for (int i = 0; i < frames; ++i) out[i] = in[i] * signal[i];
        break;
    case Interaction::kReplace: break;
    }
}

} // namespace dsp
