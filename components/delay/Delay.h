#pragma once
#include <cstddef>
#include <cstdint>

#include "components/delay/DelayLineComponent.h"
#include "dsp/core/Smoothing.h"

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
class Delay : public DelayLineComponent<8> {
public:
    enum Parameter : int {
        kDelayLeft = 0,
        kInvertLeft = 1,
        kMixLeft = 2,
        kDelayRight = 3,
        kInvertRight = 4,
        kMixRight = 5,
        kTimeUnit = 6,
        kChannelCount = 7,
    };

    Delay();
    ~Delay() override;

    void Process(float** inputs, float** outputs, int frames) override;
    void SetParameter(int index, float normalized) override;
    int GetInitialDelay() const override;

protected:
    void SetupMultichannelParameterInfos() override;
    void InitializeBuffers() override;
    void ApplyParameters() override;

private:
    void SetupStereoParameterInfos();

    runtimeParameters ComputeSet() const;
    void EndFade();
    // Stores `frames` input samples of every channel and mixes them out,
    // from `offset` in the host's buffers; a running fade covers them all.
    void ProcessFrames(float** inputs, float** outputs, int offset, int frames);

    bool fadeQueued_ = false;
    std::int32_t writePosition_ = 0;
    std::int32_t readPosition_ = 0;

    runtimeParameters currentSet_;
    runtimeParameters fadeSet_;
    runtimeParameters latestSet_;
    // Frame f of a fade hears currentSet_ at fade_.FromWeight(f), fadeSet_ at the rest.
    dsp::Crossfade<float> fade_;
    std::int32_t fadeLength_ = 1;
};

} // namespace kwc::components
