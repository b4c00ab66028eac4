#pragma once
// Sound Remover: removes a captured sound (a hum, a ring tone, a siren) from
// every channel in real time, one sound-removal kernel per channel, all of them
// working from the record of one sound-print holder. The host captures a
// print into the capture core (DynamicNoiseRemovalCore::GetInstance) and hands
// that core over.
//
// Fourteen raw parameters in the holder's units, with descriptions that give
// the ranges shown to the host; eleven factory presets of raw values (some
// beyond those ranges, applied as they are). Display strings show the raw
// values, or the on/off text.
//
// Every change of the holder (hand-over, preset, loaded list, loaded print,
// parameter) holds the profile lock; Process only tries it and writes silence
// for a block while someone else holds it.
#include <cstddef>
#include <cstdint>

#include "components/restoration/DynamicNoiseRemovalCore.h"
#include "components/restoration/ProfileLockedComponentBase.h"
#include "dsp/restoration/DNZProcess.h"

namespace kwc::components {

class DynamicNoiseRemoval : public ProfileLockedComponentBase<dsp::dnz::DNZProcess> {
public:
    using Core = DynamicNoiseRemovalCore::DynamicNoiseRemovalCore;
    static constexpr int kParameterCount = Core::kParameterCount;
    static constexpr int kMaxChannels = 32;

    DynamicNoiseRemoval();
    ~DynamicNoiseRemoval() override;

    bool IsOfflineProcess() const override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    UTF16String GetParameterString(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    AudioFilterPtr Clone() override;

    // Makes `core` the component's holder (an empty pointer is ignored). Its
    // parameters are the new ones; the kernels move to its record at once.
    void SetDynamicNoiseRemoval(DynamicNoiseRemovalCorePtr core);
    const DynamicNoiseRemovalCorePtr& GetDynamicNoiseRemoval() const { return core_; }
    // The holder's blob (valid until the holder's next call).
    const unsigned char* GetProfileSettings(std::uint64_t& size);
    // Loads a blob into the holder; the holder's answer.
    bool SetProfileSettings(const unsigned char* data, std::uint64_t size);
    // The host changed the holder directly: the kernels take its state.
    void NotifyParamChange();

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void AddGenericParameterInfo(const char* name, const UTF16String& unitLabel, int unit, int index, float lo,
                                 float hi, bool automatable, bool logarithmic, bool exposed);
    void SetupParameterInfos();

    DynamicNoiseRemovalCorePtr core_;
};

} // namespace kwc::components
