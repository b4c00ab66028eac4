#pragma once
// Pitch shifting at an unchanged duration by splicing and resampling (Stretch
// and Pitch with Preserve Pitch and the lock off). To raise the pitch by a
// ratio p, the selection is splice-stretched by p and pushed through the
// varying-ratio resampler, which takes p stretched frames per output frame.
// To lower it, the resampler first lengthens the selection to about T / p
// frames and the splice stretcher, pulling from it, brings it back to T.
// The ratio glides from the initial to the final pitch shift when Gliding
// Stretch is on.
#include <cstdint>

#include "components/pitch/ResamplerEngine.h"
#include "components/pitch/SpliceStretch.h"

namespace kwc::components {

// Over input frames [first, last], with the low-precision splicer. The
// stretched length is `outputLength` when nonzero. Answer 0.
int PitchUp(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
            std::int64_t outputLength);
int PitchDown(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
              std::int64_t outputLength);

// The same with the high-precision splicer; they answer kSpliceRefused,
// having written nothing, when it cannot run on the selection.
int PitchUpPrecise(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
                   std::int64_t outputLength);
int PitchDownPrecise(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first,
                     std::int64_t last, std::int64_t outputLength);

// The splice method the settings ask for over [first, last]: stretching with
// Preserve Pitch on, else pitch shifting up for a positive shift and down
// otherwise, at high precision from Precision 0.8 on. A selection the
// high-precision method refuses goes through the low-precision one of the
// same kind, so that it is never lost.
int RenderSplicing(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
                   std::int64_t outputLength = 0);

} // namespace kwc::components
