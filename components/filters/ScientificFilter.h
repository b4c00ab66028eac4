#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/filters/ScientificFilterPresets.h"
#include "dsp/filters/ScientificFilterDSP.h"
#include "framework/MultiChannelComponentBase.h"

namespace kwc::components {

// Butterworth, Chebyshev I and II, elliptic and Bessel filters, low-pass,
// high-pass, band-pass or band-stop, designed either from an order and its
// cutoffs or from pass and stop edges with a pass ripple and a stop
// attenuation (dsp::ScientificFilterDSP). The component describes the
// engine's thirteen values, forwards everything to it and gives the editor
// the response curve and the ripple and order the design reaches.
class ScientificFilter : public MultiChannelComponentBase {
public:
    using Parameter = dsp::ScientificFilterDSP::Parameter;
    static constexpr int kParameterCount = static_cast<int>(kScientificFilterParameterCount);
    // Original Sample Rate travels as a fraction of this rate.
    static constexpr float kOriginalRateScale = 192000.0f;
    // A curve point where the filter lets nothing through, in dB.
    static constexpr float kSilenceDb = -48.0f;

    ScientificFilter();
    ~ScientificFilter() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool LoadParams(const PresetData& preset) override;
    void StartLoadingSettings() override;
    void FinishLoadingSettings(bool fromLoadedSettings) override;
    int GetInitialDelay() const override;

    // For the editor: `count` points from `low` to `high` Hz on a log axis;
    // the magnitude in dB (kSilenceDb where nothing passes), the phase in
    // degrees and the group delay in milliseconds.
    void GetFrequencyCurveData(long count, float low, float high, std::vector<float>& magnitude,
                               std::vector<float>& second, std::vector<float>& third);
    double QueryActualRipple();
    double QueryOrderValues();
    bool PresetIsUpdating() const;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();

    std::vector<ParameterInfoPtr> infos_;
    std::uint64_t channelCount_ = 0;
    dsp::ScientificFilterDSP engine_;
    // The editor polls it from its own thread.
    std::atomic<bool> presetUpdating_{false};
    // Normalized values received while the host loads settings.
    std::array<float, kParameterCount> pending_{};
};

} // namespace kwc::components
