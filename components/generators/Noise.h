#pragma once
// Generate Noise: writes brown, pink, white or grey noise into the selection,
// in one of four stereo styles, or shapes the audio there with it. The noise
// kernel of its engine does the sound; the component describes, parks and
// replays the 8 parameters and offers 5 factory presets.
#include <cstdint>

#include "components/generators/GenerateNoiseOffline.h"
#include "components/generators/GeneratorComponent.h"

namespace kwc::components {

class Noise : public GeneratorComponent {
public:
    static constexpr int kParameterCount = dsp::noise::NoiseDSP::kParameterCount;
    static constexpr std::int32_t kAnalysisBlock = 8192;

    Noise();
    ~Noise() override;

    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    // Sets colour, style, intensity, distance and DC offset; the others stay.
    void SetFactoryPreset(int index) override;

    // Renders `frames` frames of noise with the current settings into the
    // caller's buffers, one per configured channel, with a kernel of its own:
    // the engine and a render it may be running are left alone. Nothing
    // happens without buffers; a stop request of the engine cuts the settling
    // short.
    void GetAnalysisData(float** buffers, std::int32_t frames);

    const GenerateNoiseOffline& GetOfflineEngine() const { return engine_; }

protected:
    GeneratorEngine& GetGenerator() override { return engine_; }
    const GeneratorEngine& GetGenerator() const override { return engine_; }

private:
    GenerateNoiseOffline engine_;
};

} // namespace kwc::components
