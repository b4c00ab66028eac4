#pragma once
// Gain in decibels per channel (up to 32), optionally linked while the user
// drags one slider. A change glides linearly over 10 ms so it never clicks.
#include <array>
#include <atomic>
#include <cstddef>

#include "dsp/core/Smoothing.h"
#include "dsp/core/StreamLimits.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterList.h"
#include "framework/PendingParameterChanges.h"

namespace kwc::components {

class Amplify : public MultiChannelComponentBase {
public:
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    static constexpr int kParameterCount = 2 + kMaxChannels;
    static constexpr int kChannelCountIndex = 0;
    static constexpr int kLinkSlidersIndex = 1;
    static constexpr int kFirstGainIndex = 2;
    static constexpr float kMinGainDb = -96.0f;
    static constexpr float kMaxGainDb = 48.0f;

    Amplify();
    ~Amplify() override;

    void SetSampleRate(float sampleRate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    void BeginEditing(int index) override;
    void EndEditing(int index) override;

    // Samples a gain change takes at the current sample rate.
    int GetRampLength() const { return rampLength_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();
    // The gains the dB targets ask for become the ramp's targets.
    void LoadTargets();
    void StartPendingRamp();
    void MarkRampPending() { rampPending_.store(true, std::memory_order_release); }

    ParameterList parameters_;
    float rampTime_ = 0.01f;
    // Linear gain factors per channel, gliding to their targets.
    dsp::LinearRamp<float, kMaxChannels> gains_;
    int rampLength_ = 1;
    std::atomic<bool> rampPending_{true};
    // Written by the host's threads, read at the top of Process.
    PendingParameterChanges<kMaxChannels> targetDb_;
    std::array<std::atomic<float>, kParameterCount> editing_{};
    std::atomic<bool> linked_{true};
    std::size_t channels_ = 0;
};

} // namespace kwc::components
