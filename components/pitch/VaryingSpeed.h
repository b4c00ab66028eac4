#pragma once
// Varying-speed playback of a selection (Stretch and Pitch with Lock Stretch
// and Pitch Shift on): duration and pitch change together, the speed's inverse
// running linearly over the input from the start stretch to the end stretch.
#include <cstdint>

#include "components/pitch/ResamplerEngine.h"

namespace kwc::components {

// The engine's values the method reads.
struct VaryingSpeedSettings {
    double initialStretch = 100.0; // percent of the original duration
    double finalStretch = 100.0;
    bool gliding = false;          // Gliding Stretch: from the initial to the final stretch
    double precision = 0.0;        // 0 .. 2: Catmull-Rom, 32 or 64 sinc taps
    bool constantVowels = false;   // keep the spectral envelope with the lattice predictor
    bool previewing = false;       // previews never run the lattice
    std::int64_t selectionStart = 0;
    std::int64_t duration = 0;     // selection frames, for a pass that starts inside it
};

// Output frames for T input frames played from speed s0 to speed s1 (input
// frames per output frame): trunc((1 / s1 + 1 / s0) x T / 2 + 0.5).
std::int64_t VaryingSpeedOutputFrames(double s0, double s1, std::int64_t inputFrames);

// Resamples input frames [first, last] to the engine's writer, stopping
// between blocks once the run stops. Answers the frames made, 0 (with no
// output) for stretches that are not positive and finite, an empty range or a
// resampler that cannot be made.
std::int64_t RenderVaryingSpeed(ResamplerEngine& engine, const VaryingSpeedSettings& settings, std::int64_t first,
                                std::int64_t last);

} // namespace kwc::components
