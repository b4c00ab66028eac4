#pragma once
// A convolution reverb that models a room. Every channel is convolved with
// two impulses: the early reflections of a rectangular room of the given
// size and shape, heard at the listener's position, and a reverberation tail
// of decaying noise; a three-band equalizer colours both, more strongly the
// later in the tail. The direct sound can be placed at the room's
// direct-path delay. Early, reverberation and dry levels are applied in the
// convolution itself, so changing them costs no recalculation. Calculated
// impulses are kept in cache files and loaded when the settings come back.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/reverb/ConvolutionReverbBase.h"
#include "components/reverb/FullReverbImpulse.h"
#include "components/reverb/ImpulseCacheFiles.h"

namespace kwc::components {

class FullReverb : public ConvolutionReverbBase {
public:
    enum Parameter : int {
        kDecayTime = 0,
        kPreDelayTime = 1,
        kDiffusion = 2,
        kPerception = 3,
        kDryLevel = 4,
        kEarlyLevel = 5,
        kReverbLevel = 6,
        kRoomSize = 7,
        kDimension = 8,
        kLocation = 9,
        kEarlyHighPass = 10,
        kLowShelfGain = 11,
        kMidGain = 12,
        kHighShelfGain = 13,
        kLowShelfFrequency = 14,
        kHighShelfFrequency = 15,
        kMidFrequency = 16,
        kMidQ = 17,
        kColorationDecay = 18,
        kSumInputs = 19,
        kIncludeDirect = 20,
        kReverbFromRoomSize = 21,
        // Written by the component only: calculation progress in percent, 1
        // while resumed, and the room's dimensions for display.
        kCalculatingImpulse = 22,
        kIsProcessing = 23,
        kChannelCount = 24,
        kRoomWidth = 25,
        kRoomHeight = 26,
        kRoomDepth = 27,
        // The rate the frequency settings are read against when they arrive.
        kOriginalSampleRate = 28,
        kParameterCount = 29,
    };
    // Below this rate there is no impulse to synthesize: the dry signal passes.
    static constexpr float kLowestRate = 1000.0f;

    FullReverb();
    ~FullReverb() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    // Curve 0: the coloration equalizer's response in dB at `count` points
    // on a logarithmic axis from 20 Hz to half the sample rate.
    std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool ArePresetsSafeForPlayback() override;
    int GetInitialDelay() const override;

    virtual bool IsCalculatingImpulse() const;
    virtual float GetImpulseProgress() const;

    // The coloration equalizer's linear gain at `hz` for the current settings.
    float ColorationResponse(double hz) const;

    // What is in memory: frames per impulse channel, impulse channels
    // (interleaved), both impulses, the direct sound's delay per impulse
    // channel, and how many impulses were synthesized rather than loaded.
    int GetImpulseLength() const { return impulseLength_; }
    int GetImpulseChannels() const { return impulseChannels_; }
    const std::vector<float>& GetReverbImpulse() const { return impulseSamples_; }
    const std::vector<float>& GetEarlyImpulse() const { return earlyImpulse_; }
    int GetDirectDelay(int channel) const;
    int GetCalculationCount() const { return calculations_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;
    void Convolve() override;
    void ExchangeFrames(std::size_t channel, const float* in, float* out, int position, int frames) override;

private:
    void UpdateImpulse(bool fromProcess);
    int GetImpulseChannelCount() const;
    FullReverbImpulseSettings ImpulseSettings() const;
    void ConfigureFFT();
    void CalculateImpulse();
    void ComputeImpulseSpectra();
    void TransformImpulse(const std::vector<float>& impulse, FloatTable& re, FloatTable& im,
                          std::array<std::vector<float>, 4>& cross);
    impulsecache::FullReverbKey BuildCacheKey() const;
    bool LoadCachedImpulse();
    void SaveCachedImpulse();
    std::vector<float*> SpectraInFileOrder(FloatTable& re, FloatTable& im, std::array<std::vector<float>, 4>& cross,
                                           bool sumInputs);
    void ReleaseImpulseBuffers();
    void ApplySampleRate();
    void ComputeRoomDimensions();
    void SetReverbFromRoomSize();
    void RescaleFrequencies(float originalRate);
    void ReportProgress(float progress);
    void StoreLevel(int index);
    // The spectra a job multiplies with, for the levels it finds.
    void BuildMixKernels(float dry, float early, float reverb);
    float Value(int index) const { return parameterValues_[static_cast<std::size_t>(index)]; }
    void SetValue(int index, float v) { parameterValues_[static_cast<std::size_t>(index)] = v; }

    UTF16String temporaryFolder_;
    std::int32_t impulseLength_ = 0;
    std::int32_t impulseChannels_ = 0;
    std::array<std::int32_t, impulsecache::FullReverbKey::kDelayCount> directDelays_{};
    std::vector<float> earlyImpulse_;
    FloatTable earlyRe_, earlyIm_;
    std::array<std::vector<float>, 4> earlyCross_;
    impulsecache::FullReverbKey keptKey_{};
    std::int32_t lastSlot_ = 0;
    std::atomic<bool> calculating_{false};
    std::atomic<float> progress_{0.0f};

    // The output levels, set by the host's threads and read by the jobs.
    std::atomic<float> dryLevel_{0.0f}, earlyLevel_{0.0f}, reverbLevel_{0.0f};

    // Fixed while the impulse is: whether the inputs are summed, whether the
    // direct sound sits at the room's delays, whether there is an impulse.
    bool jobSumsInputs_ = true;
    bool jobIncludesDirect_ = true;
    std::atomic<bool> hasImpulse_{false};
    // The job's kernels per output channel (bins 0..N/2): early and tail at
    // their levels, with the direct sound folded in unless the inputs are
    // summed (then it has its own); the two cross paths of stereo.
    FloatTable mixRe_, mixIm_, directRe_, directIm_;
    std::array<std::vector<float>, 4> mixCross_;
    bool kernelsValid_ = false;
    float kernelDry_ = 0.0f, kernelEarly_ = 0.0f, kernelReverb_ = 0.0f;
    int calculations_ = 0;
};

} // namespace kwc::components
