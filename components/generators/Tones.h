#pragma once
// Generate Tones: writes tones of up to five components into the selection,
// or shapes the audio there with them. The tone kernel of its engine does the
// sound; the component describes, parks and replays the 45 parameters, fits
// the frequency ranges to the sample rate, and offers 14 factory presets.
#include "components/generators/GenerateTonesOffline.h"
#include "components/generators/GeneratorComponent.h"

namespace kwc::components {

class Tones : public GeneratorComponent {
public:
    static constexpr int kParameterCount = dsp::tones::TonesDSP::kParameterCount;

    Tones();
    ~Tones() override;

    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;

    const GenerateTonesOffline& GetOfflineEngine() const { return engine_; }

protected:
    GeneratorEngine& GetGenerator() override { return engine_; }
    const GeneratorEngine& GetGenerator() const override { return engine_; }
    // The frequency ranges end at the new rate's Nyquist frequency.
    void OnSampleRateChanged() override;

private:
    GenerateTonesOffline engine_;
};

} // namespace kwc::components
