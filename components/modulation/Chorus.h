#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/modulation/ChorusPresets.h"
#include "components/modulation/ChorusVoices.h"
#include "dsp/core/Smoothing.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/PendingParameterChanges.h"
#include "zorcore/Threads.h"

namespace kwc::components {

// A chorus of up to 16 voices for mono or stereo material. The voices read
// one interleaved stereo delay line at delays that wander under low-pass
// filtered noise, each at its own offset inside the spread, with its own
// level wobble and place in the stereo field (and, with binaural cues, a
// small delay between the ears). Feedback subtracts the voices from what is
// written into the line.
//
// The voices' random layout and the noise filters are recomputed away from
// the audio thread: a setting only marks what is stale; Process wakes a job on
// the shared executor at most every 10000 samples, the job builds a complete
// new layout, and Process adopts it at the start of a block, crossfading from
// the layout it replaces so that no change clicks. Resume builds the first
// layout itself, so a chorus plays even without an executor.
class Chorus : public MultiChannelComponentBase {
public:
    using Parameter = chorus::Parameter;
    static constexpr int kParameterCount = chorus::kParameterCount;
    static constexpr int kMaxChannels = 2;
    static constexpr int kMaxVoices = chorus::kMaxVoices;
    static constexpr int kSincPhases = 4000;
    static constexpr int kSincTaps = 32;
    // Samples between two looks for stale settings.
    static constexpr int kRecalculationInterval = 10000;
    // How often the job looks for work, in milliseconds.
    static constexpr int kPollMilliseconds = 50;

    Chorus();
    ~Chorus() override;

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

    // The voices in use.
    int GetVoiceCount() const { return voiceCount_.load(std::memory_order_relaxed); }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void AddGenericParameterInfo(const UTF16String& name, const char16_t* unit, int index, float lo, float hi,
                                 bool automatable);
    void AddBoolParameterInfo(const UTF16String& name, int index);
    void InitializeBuffers();
    chorus::Settings Snapshot() const;
    void RecalculationJob();
    void StopJob();
    // Audio thread.
    void AdoptStagedLayout();
    void ApplyLevelChanges();
    void StartDryRamp(double from, long long frames);
    // How a layout reads the line: the inputs averaged or not, sinc or cubic.
    struct Modes {
        bool averaged = false;
        bool sinc = false;
        bool operator==(const Modes&) const = default;
    };
    template <bool kSinc, bool kAveraged>
    void VoiceSums(chorus::Layout& layout, double& sumL, double& sumR);
    // The delays and gains of the next `wanted` frames (at most one noise
    // block's worth), drawn ahead so that the per-frame loop only reads the
    // line; returns the frames prepared.
    int PrepareVoices(chorus::Layout& layout, int wanted);
    template <bool kSinc, bool kAveraged>
    void PreparedVoiceSums(const chorus::Layout& layout, int k, std::int32_t w, double& sumL, double& sumR) const;
    template <bool kSinc, bool kAveraged>
    void TapVoice(const chorus::LPNOISE& mod, std::int32_t back, float fraction, std::int32_t w, float& tapL,
                  float& tapR) const;
    void VoiceSumsIn(Modes modes, chorus::Layout& layout, double& sumL, double& sumR);
    void SwitchModes(Modes wanted);
    template <bool kSinc, bool kAveraged>
    void ProcessFrames(const float* inL, const float* inR, float* outL, float* outR, int frames);
    float ReadLine(float fraction, std::int32_t frame, int channel) const;
    void ReadLineBoth(float fraction, std::int32_t frame, float& left, float& right) const;
    float ReadLineSinc(float fraction, std::int32_t frame, int channel) const;
    void ReadLineSincBoth(float fraction, std::int32_t frame, float& left, float& right) const;

    float Value(int index) const { return parameterValues_.Value(static_cast<std::size_t>(index)); }

    // Natural units; index 9 holds the value that last changed the count.
    PendingParameterChanges<kChorusParameterCount> parameterValues_;
    std::atomic<std::int32_t> voiceCount_{2};
    std::atomic<std::int32_t> dirtyFlags_{chorus::kRecalculateAllFlag};
    std::atomic<double> rate_{44100.0};
    std::size_t channelCount_ = 2;

    // Layouts: the one playing, the one it crossfades from, and the one the
    // job fills. The job writes layouts_[staging_] only while stagedReady_ is
    // clear; Process rotates the three only while it is set.
    std::array<chorus::Layout, 3> layouts_;
    int current_ = 0, outgoing_ = 1, staging_ = 2;
    std::array<Modes, 3> modes_{};
    std::atomic<bool> stagedReady_{false};
    // The job's own copy, where the steps run (the job's alone while it runs).
    chorus::Layout work_;

    // The job.
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> recalculating_{false};
    bool jobPosted_ = false;
    zorcore::threads::Gate workGate_{true};
    zorcore::threads::Gate doneGate_{true};
    int recalcCountdown_ = 0;

    // The line.
    std::vector<float> line_; // 2 x lineFrames_, interleaved
    std::int32_t lineFrames_ = 0; // a power of two
    std::int32_t lineMask_ = 0;
    std::int32_t writeIndex_ = 0;
    double maximumDelay_ = 1.0;
    const float* sincTable_ = nullptr;
    const double* decibelTable_ = nullptr;

    // Ramps and crossfades (audio thread).
    std::int32_t inputFadeLength_ = 1, inputFadeRemaining_ = 0;
    dsp::LinearRamp<double, 1> dry_, wet_, feedback_;
    dsp::Crossfade<double> crossfade_;
    bool playing_ = false;

    // The prepared frames of each voice: whole frames back, fraction, gain.
    std::array<std::array<std::int32_t, chorus::kNoiseBlock>, kMaxVoices> preparedBack_{};
    std::array<std::array<float, chorus::kNoiseBlock>, kMaxVoices> preparedFraction_{};
    std::array<std::array<double, chorus::kNoiseBlock>, kMaxVoices> preparedGain_{};
};

} // namespace kwc::components
