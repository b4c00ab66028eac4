#pragma once
// Noise Reduction: removes a captured noise print from every channel in real
// time, one spectral-subtraction kernel per channel, all of them reading the
// noise record of one noise-print holder.
//
// Parameters are raw values in the holder's units and have no descriptions:
// indices 0..11 are the holder's twelve parameters, indices 12..43 sixteen
// curve points as (position, level) pairs. An absent point reads -1, and a
// negative value written to a curve index is ignored.
//
// Every change of the holder (hand-over, preset, loaded list, loaded profile,
// parameter) holds the profile lock; Process only tries it and writes silence
// for a block while someone else holds it.
#include <cstddef>
#include <cstdint>

#include "components/restoration/CNoNoise.h"
#include "components/restoration/ProfileLockedComponentBase.h"
#include "dsp/restoration/NoNoiseProcess.h"

namespace kwc::components {

class NoNoise : public ProfileLockedComponentBase<dsp::nonoise::NoNoiseProcess> {
public:
    using Holder = nonoise::CNoNoise;
    static constexpr int kParameterCount = 44;
    static constexpr int kFirstCurveIndex = Holder::kParameterCount;
    static constexpr int kMaxChannels = 32;
    // Points beyond this many are never written: the stored profile holds no
    // more, and an unbounded index would grow the curve without end.
    static constexpr int kMaxCurvePoints = dsp::nonoise::NRPROFILEDATA2::kMaxPoints;
    static constexpr float kNoPoint = -1.0f;

    NoNoise();
    ~NoNoise() override;

    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    AudioFilterPtr Clone() override;

    // Makes `holder` the component's holder; it takes over the current
    // holder's parameters 0..9 (FFT size, output mode, the reduction settings
    // and the plot flag), and the kernels read its record from the next block.
    void SetNoNoise(nonoise::CNoNoisePtr holder);
    const nonoise::CNoNoisePtr& GetNoNoise() const { return holder_; }
    // The holder's profile blob (valid until the holder's next call).
    const unsigned char* GetProfileSettings(std::uint64_t& size);
    // Loads a profile blob into the holder; the holder's answer.
    bool SetProfileSettings(const unsigned char* data, std::uint64_t size);
    // The host changed the holder directly: the kernels take its parameters.
    void NotifyParamChange();

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetCurvePoint(int index, float value);

    nonoise::CNoNoisePtr holder_;
};

} // namespace kwc::components
