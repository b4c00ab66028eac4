#pragma once
// Every output channel as a weighted sum of all input channels of the same
// frame, through an 8 x 8 matrix of gains from -100 % to +100 %.
#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include "framework/MultiChannelComponentBase.h"

namespace kwc::components {

class ChannelMixer : public MultiChannelComponentBase {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kParameterCount = 1 + kMaxChannels * kMaxChannels;
    // Parameter 0 reads the channel count (an eighth per channel) and takes nothing.
    static constexpr int kChannelCountIndex = 0;

    ChannelMixer();
    ~ChannelMixer() override;

    void SetSampleRate(float sampleRate) override;
    // Input and output buffers may be the same memory.
    void Process(float** inputs, float** outputs, int frames) override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool ArePresetsSafeForPlayback() override;
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;

    // Parameter index of the gain of `input` in `output` (both from 0).
    static constexpr int GainIndex(int output, int input) { return 1 + kMaxChannels * output + input; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    using Matrix = std::array<float, kMaxChannels * kMaxChannels>;

    void SetupParameterInfos();
    Matrix LoadGains() const;

    // gain[o * 8 + i]: the share of input i in output o, as a fraction.
    std::array<std::atomic<float>, kMaxChannels * kMaxChannels> gains_{};
    std::size_t channels_ = 0;
};

} // namespace kwc::components
