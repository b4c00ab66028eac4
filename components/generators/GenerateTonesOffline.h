#pragma once
// The offline engine of Generate Tones: renders the tone kernel over the
// selection in blocks of 2048 frames.
#include "components/generators/KernelGeneratorEngine.h"
#include "dsp/generators/TonesDSP.h"

namespace kwc::components {

class GenerateTonesOffline final : public KernelGeneratorEngine<dsp::tones::TonesDSP> {
public:
    static constexpr std::int32_t kBlockSize = 2048;

    GenerateTonesOffline();
    ~GenerateTonesOffline() override;
};

} // namespace kwc::components
