#pragma once
// Corrects the time and phase offset between the two channels of a stereo
// signal: manual shifts, automatic alignment and automatic centring of the
// panning, all in the kernel dsp::AutoPhaseCorrection. While the kernel plays,
// parameter changes wait in one (value, changed) pair per index and reach it
// at the start of the next block.
#include <cstddef>

#include "dsp/channels/AutoPhaseCorrection.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/PendingParameterChanges.h"

namespace kwc::components {

class AutoPhaseCorrection : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = 13;
    static constexpr int kPresetParameterCount = 12; // the status (12) is never part of a preset

    AutoPhaseCorrection();
    ~AutoPhaseCorrection() override;

    void SetSampleRate(float sampleRate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool ArePresetsSafeForPlayback() override;
    int GetInitialDelay() const override;
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;

    virtual bool QueryExtension();

    const dsp::AutoPhaseCorrection& GetEngine() const { return engine_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();

    PendingParameterChanges<kParameterCount> pending_;
    dsp::AutoPhaseCorrection engine_;
};

} // namespace kwc::components
