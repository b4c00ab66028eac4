#pragma once
// Dynamics Processing: compressor, limiter, expander and gate in one. The
// static characteristic is a transfer curve of up to seven points; detection
// can be by peak or RMS, within a band, ahead of the output by a look-ahead,
// linked over the channels or taken from a side-chain input.
//
// The setters only store values and mark what must be rebuilt; the rebuilds
// happen at the top of Process (or in Resume), on the audio thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/amplitude/DynamicsSettings.h"
#include "components/amplitude/DynamicsSignalPath.h"
#include "components/amplitude/DynamicsTransferCurve.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/PendingParameterChanges.h"

namespace kwc::components {

class Dynamics : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = dynamics::kParameterCount;
    static constexpr int kMaxChannels = dynamics::kMaxMainChannels;
    // GetCurveData answers at most this many points.
    static constexpr std::uint64_t kMaxCurvePoints = 1u << 20;

    Dynamics();
    ~Dynamics() override;

    void SetSampleRate(float sampleRate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    int GetInitialDelay() const override;
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;
    bool CanUseSideChaining() override;

    // The value of a parameter in its own unit.
    float GetValue(int index) const;
    int GetSideChainWidth() const { return sideChainWidth_; }
    int GetActiveSideChainChannels() const { return activeSideChainChannels_; }
    bool BuffersChanged() const { return buffersChanged_.load(); }
    bool SettingsChanged() const { return settingsChanged_.load() || values_.AnyMarked(); }
    bool DisplayCurveChanged() const { return displayCurveChanged_.load(); }
    const DynamicsSignalPath& GetSignalPath() const { return path_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void AddGenericParameterInfo(const UTF16String& name, const UTF16String& unitLabel, int index, float lo, float hi,
                                 bool automatable, bool logarithmic);
    void SetupParameterInfos();
    void UpdateFrequencyBounds();
    bool IsCurrentMainConfiguration(const ChannelLayout& input, const ChannelLayout& output) const;
    DynamicsSettings Snapshot() const;
    void AllocateBuffers();
    void ApplySettings();
    void StoreValue(int index, float value) { values_.Publish(static_cast<std::size_t>(index), value); }

    // Written by the host's threads, read where the signal path is rebuilt.
    PendingParameterChanges<kParameterCount> values_;
    std::atomic<bool> buffersChanged_{true};
    std::atomic<bool> settingsChanged_{true};
    std::atomic<bool> displayCurveChanged_{true};
    std::atomic<int> channels_{0};
    std::atomic<int> initialDelay_{0};
    int sideChainWidth_ = 0;
    int activeSideChainChannels_ = 0;
    // Where the side-chain channels start in the host's input array: after
    // every channel of the main input bus.
    std::atomic<int> sideChainInputOffset_{0};

    DynamicsTransferCurve processingCurve_;
    DynamicsTransferCurve displayCurve_;
    DynamicsSignalPath path_;
};

} // namespace kwc::components
