#pragma once
// Graphic equalizer of Bands bands, all channels through one linear-phase
// kernel. The kernel's filters are redesigned in the background whenever the
// Accuracy, the sample rate or the channel count changed; band gains, Gain
// and Range reach the sound at once. A hidden parameter reports whether the
// component is between Resume and Suspend.
#include <array>
#include <atomic>
#include <cstddef>
#include <span>

#include "dsp/filters/Graphic.h"
#include "framework/LoadTimeTables.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterList.h"

namespace kwc::components {

// What differs between the band counts besides the count itself.
template <int Bands>
struct GraphicEQTraits {
    using Preset = PresetRow<static_cast<std::size_t>(Bands) + 4>;
    float layout;                  // the kernel's band layout
    const char* accuracyKey;
    const char* gainKey;
    const char* rangeKey;
    const char* resetKey;
    const char* bandPattern;       // a numbered key, "%d" is the band from 1
    const char* isProcessingKey;
    std::span<const Preset> presets;
};

template <int Bands>
class GraphicEQ : public MultiChannelComponentBase {
public:
    enum Parameter : int {
        kAccuracy = dsp::Graphic::kAccuracy,
        kGain = dsp::Graphic::kGain,
        kRange = dsp::Graphic::kRange,
        kReset = dsp::Graphic::kReset,
        kFirstBand = dsp::Graphic::kFirstBand,
        kIsProcessing = Bands + 4,
    };
    static constexpr int kBands = Bands;
    static constexpr int kParameterCount = Bands + 5;

    GraphicEQ(const UTF16String& componentID, const UTF16String& title, const GraphicEQTraits<Bands>& traits);
    ~GraphicEQ() override;

    void SetSampleRate(float sampleRate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override { return kParameterCount; }
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override { return parameters_.Find(index); }
    int GetNumFactoryPresets() override { return static_cast<int>(traits_.presets.size()); }
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool ArePresetsSafeForPlayback() override { return false; }
    int GetInitialDelay() const override { return kernel_.GetLatency(); }
    bool ValidateParamCount(int count) override { return count <= kParameterCount; }

    // Whether a redesign is due / posted and not finished.
    bool IsUpdateDue() const { return dirty_.load(); }
    bool IsUpdatePending() const { return pending_.load() != 0; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();
    void PostUpdate();

    const GraphicEQTraits<Bands> traits_;
    ParameterList parameters_;
    std::size_t channels_ = 0;
    dsp::Graphic kernel_;
    std::atomic<bool> dirty_{false};
    std::atomic<int> pending_{0};
    std::atomic<bool> processing_{false};
};

extern template class GraphicEQ<10>;
extern template class GraphicEQ<20>;
extern template class GraphicEQ<30>;

} // namespace kwc::components
