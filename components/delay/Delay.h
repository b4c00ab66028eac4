#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/MultiChannelComponentBase.h"

namespace kwc::components {

// One fadeable state of the delay: the weights of the undelayed and of the
// delayed sample of each side, and each side's delay in samples (negative
// when the copy leads the undelayed signal).
class runtimeParameters {
public:
    virtual ~runtimeParameters() = default;

    bool operator==(const runtimeParameters& other) const {
        return dryLeft == other.dryLeft && dryRight == other.dryRight && wetLeft == other.wetLeft &&
               wetRight == other.wetRight && delayLeft == other.delayLeft && delayRight == other.delayRight;
    }

    float dryLeft = 0.0f;
    float dryRight = 0.0f;
    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    std::int32_t delayLeft = 0;
    std::int32_t delayRight = 0;
};

// Mixes every channel with one delayed copy of itself, without feedback. The
// whole output runs half a line behind the input, so that a copy may be taken
// up to 500 ms before or after the undelayed point and one side can lead the
// other. The copy can be inverted; a change of the settings crossfades over
// 100 ms.
class Delay : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = 8;
    static constexpr int kMaxChannels = 32;

    Delay();
    ~Delay() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    int GetInitialDelay() const override;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void AddGenericParameterInfo(const UTF16String& name, const char* unit, int index, float lo, float hi,
                                 bool automatable);
    void SetupStereoParameterInfos();
    void SetupMultichannelParameterInfos();

    void InitializeBuffers();
    void ApplyParameters();
    runtimeParameters ComputeSet() const;
    void EndFade();
    // Stores `frames` input samples of every channel and mixes them out,
    // from `offset` in the host's buffers; a running fade covers them all.
    void ProcessFrames(float** inputs, float** outputs, int offset, int frames);

    // Natural units by index; written by the control thread, read by Process.
    std::array<std::atomic<float>, kParameterCount> parameterValues_;
    std::atomic<bool> needsReinitialize_{true};
    std::atomic<bool> needsApply_{true};
    bool fadeQueued_ = false;
    std::size_t channelCount_ = 0;

    std::array<std::vector<float>, kMaxChannels> delayLines_;
    std::int32_t delayLineLength_ = 0;
    std::int32_t writePosition_ = 0;
    std::int32_t readPosition_ = 0;
    // The rate the lines were laid out for.
    float lineRate_ = 0.0f;

    runtimeParameters currentSet_;
    runtimeParameters fadeSet_;
    runtimeParameters latestSet_;
    std::int32_t fadeRemaining_ = 0;
    std::int32_t fadeLength_ = 1;
};

} // namespace kwc::components
