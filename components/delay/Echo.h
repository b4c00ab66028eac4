#pragma once
#include <array>
#include <cstdint>

#include "components/delay/DelayLineComponent.h"
#include "components/delay/EchoPresets.h"
#include "components/delay/QFILT.h"
#include "dsp/core/Smoothing.h"

namespace kwc::components {

// One fadeable state of the echo: fractions of the percentages, delays in
// samples, and the equalizer's band gains in dB (lowest band first).
struct EchoParameterSet {
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
    std::int32_t delayLeft = 0;
    std::int32_t delayRight = 0;
    std::array<float, QFILT::kBands> equalizerGains{};

    bool operator==(const EchoParameterSet&) const = default;
};

// Repeating echoes: each channel's circular line is tapped after the delay,
// scaled by the feedback, equalized and added to the dry signal, and written
// back with the fresh input, so every repeat is scaled and equalized once
// more. In stereo the echoes can bounce between the channels. A change of the
// settings crossfades over 100 ms.
class Echo : public DelayLineComponent<kEchoParameterCount> {
public:
    enum Parameter : int {
        kDelayLeft = 0,
        kDelayRight = 1,
        kFeedbackLeft = 2,
        kFeedbackRight = 3,
        kLevelLeft = 4,
        kLevelRight = 5,
        // The equalizer's band b (0..7) is kFirstEqualizerGain + b.
        kFirstEqualizerGain = 6,
        kLock = 14,
        kBounce = 15,
        kTimeUnit = 16,
        kChannelCount = 17,
    };

    Echo();
    ~Echo() override;

    void Process(float** inputs, float** outputs, int frames) override;
    void SetParameter(int index, float value) override;
    int GetInitialDelay() const override;

protected:
    void SetupMultichannelParameterInfos() override;
    void InitializeBuffers() override;
    void ApplyParameters() override;

private:
    // Where each channel taps, how it feeds back and which line it writes.
    struct Routing {
        std::array<std::int32_t, kMaxChannels> delay{};
        std::array<float, kMaxChannels> feedback{};
        std::array<float, kMaxChannels> level{};
    };

    void SetupStereoParameterInfos();

    EchoParameterSet ComputeSet() const;
    Routing Route(const EchoParameterSet& set, bool bounce) const;
    // How many frames can be tapped ahead: none of them reads a sample that
    // the same frames write.
    int ChunkLimit(const Routing& routing) const;
    // Reads `frames` taps of every channel from `position` on and equalizes them.
    void Tap(const Routing& routing, std::array<QFILT, kMaxChannels>& equalizers, std::int32_t position, int frames,
             std::array<std::array<float, QFILT::kBlock>, kMaxChannels>& taps);
    void StartFade(const EchoParameterSet& set);
    void EndFade();
    void ProcessSteady(float** inputs, float** outputs, int offset, int frames, bool bounce);
    void ProcessFade(float** inputs, float** outputs, int offset, int frames, bool bounce);

    bool fadeQueued_ = false;
    std::int32_t writePosition_ = 0;

    EchoParameterSet currentSet_;
    EchoParameterSet fadeSet_;
    EchoParameterSet latestSet_;
    dsp::Crossfade<float> fade_;
    std::int32_t fadeLength_ = 1;
    // The fade that follows cleared lines also fades the fresh input in.
    bool gateNextFade_ = false;
    bool fadeGated_ = false;

    // Two equalizers per channel: the one heard and the one faded in, each
    // fed one continuous signal.
    std::array<QFILT, kMaxChannels> equalizers_[2];
    int liveEqualizers_ = 0;
    // Equalized taps of the heard set and of the incoming one.
    std::array<std::array<float, QFILT::kBlock>, kMaxChannels> taps_[2];
};

} // namespace kwc::components
