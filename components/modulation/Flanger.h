#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/modulation/FlangerPresets.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/PendingParameterChanges.h"

namespace kwc::components {

// A through-zero flanger for mono or stereo material. Each channel's line is
// read at a delay that a sine or a triangle sweeps between the initial and
// the final delay time. The output runs a fixed 5082 samples behind the input,
// so in the normal modes the sweep can read both behind and ahead of that
// centre point (a symmetric sweep through zero); the special-effects modes
// read only behind it. Feedback is written back into the line at the centre.
// Fractional delays are read through a 240-phase, 32-tap windowed-sinc table.
class Flanger : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = static_cast<int>(kFlangerParameterCount);
    static constexpr int kMaxChannels = 2;
    enum Parameter : int {
        kInitialDelay = 0,  // ms
        kFinalDelay = 1,    // ms
        kStereoPhasing = 2, // degrees
        kRateHz = 3,
        kMix = 4,      // %
        kFeedback = 5, // %
        kInverted = 6,
        kSpecialEffects = 7,
        // On: triangle sweep; off: sine sweep.
        kSinusoidal = 8,
        // Coupled to the rate: rate (Hz) x beats = 2.
        kRateBeats = 9,
    };

    // The line layout: the centre point lies kCentreLag samples behind the
    // sample being written, the output slot kOutputLag behind it.
    static constexpr std::int32_t kCentreLag = 5082;
    static constexpr std::int32_t kOutputLag = 10082;
    static constexpr std::int32_t kLongestDelay = 4990;
    static constexpr std::int32_t kHistoryLength = 410082;
    static constexpr std::int32_t kShiftDistance = 200000;
    static constexpr std::int32_t kShiftLimit = kOutputLag + kShiftDistance;
    static constexpr int kSincPhases = 240;
    static constexpr int kSincTaps = 32;

    Flanger();
    ~Flanger() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    int GetInitialDelay() const override;
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    // The line's samples are read this far in front of index 0 (the far end
    // of the sinc kernel at the longest delay); they stay silent, or after a
    // move hold the samples that preceded the moved range.
    static constexpr std::int32_t kGuard = 16;

    enum Mode : int { kSineNormal = 0, kSineSpecial = 1, kTriangleNormal = 2, kTriangleSpecial = 3 };

    void AddGenericParameterInfo(const UTF16String& name, const char16_t* unit, int index, float lo, float hi,
                                 bool automatable);
    void AddBoolParameterInfo(const UTF16String& name, int index);
    // Turns the parameter marks left by SetParameter into update requests.
    void CollectChanges();
    void InitializeBuffers();
    void UpdateModulation(bool full);
    template <int kMode, int kChannels>
    void ProcessFrames(float** inputs, float** outputs, int offset, int frames);
    void ShiftHistory();

    float* History(int line) { return histories_[static_cast<std::size_t>(line)].data() + kGuard; }

    // Natural units by index; written by the control thread, read by Process.
    PendingParameterChanges<kFlangerParameterCount> parameterValues_;
    std::atomic<bool> needsReinitialize_{true};
    std::atomic<bool> needsFullUpdate_{true};
    // Audio-thread requests gathered from the parameter marks.
    bool fullUpdatePending_ = false;
    bool rateUpdatePending_ = false;
    std::size_t channelCount_ = 2;

    // Per line, [0] left and [1] right.
    std::array<std::vector<float>, kMaxChannels> histories_;
    std::int32_t writePosition_ = kOutputLag;
    std::array<double, kMaxChannels> phase_{};
    double phaseIncrement_ = 0.0;
    std::array<double, kMaxChannels> sweep_{};
    std::array<double, kMaxChannels> step_{};
    double initialDelaySamples_ = 1.0;
    double finalDelaySamples_ = 1.0;
    double depthSamples_ = 0.0;
    double dryGain_ = 1.0;
    double behindGain_ = 0.0;
    double aheadGain_ = 0.0;
    double sweepMinimum_ = 0.0;
    double sweepMaximum_ = 0.0;
    float feedbackGain_ = 0.0f;
    int mode_ = kSineNormal;
    // The shared, read-only kernel table.
    const float* interpolationTable_ = nullptr;
};

} // namespace kwc::components
