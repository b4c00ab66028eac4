#pragma once
// The offline engine of Generate Noise: renders the noise kernel over the
// selection in blocks of 8192 frames; its pre-roll re-reads the pass's start,
// since the noise itself does not depend on the audio there.
#include "components/generators/KernelGeneratorEngine.h"
#include "dsp/generators/NoiseDSP.h"

namespace kwc::components {

class GenerateNoiseOffline final : public KernelGeneratorEngine<dsp::noise::NoiseDSP> {
public:
    static constexpr std::int32_t kBlockSize = 8192;

    GenerateNoiseOffline();
    ~GenerateNoiseOffline() override;
};

} // namespace kwc::components
