#pragma once
// A convolution reverb whose impulse is synthesized from its settings: a
// noise-like tail read from a table of random reflections by three wandering
// read positions, with an exponential attack, a high-frequency smoothing that
// grows over the tail, a DC blocker and a linear fade-out. Every channel is
// convolved with its impulse on the engine's worker thread and mixed with the
// dry signal. Synthesized impulses are kept in cache files, so that settings
// calculated once are loaded instead of calculated again.
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/reverb/ConvolutionReverbBase.h"
#include "components/reverb/ImpulseCacheFiles.h"

namespace kwc::components {

class Reverb : public ConvolutionReverbBase {
public:
    enum Parameter : int {
        kDecayTime = 0,
        kPreDelayTime = 1,
        kPerception = 2,
        kDryOutputLevel = 3,
        kWetOutputLevel = 4,
        kDiffusion = 5,
        kSumInputs = 6,
        // Status values the component writes: calculation progress in percent,
        // and 1 while resumed.
        kCalculatingImpulse = 7,
        kIsProcessing = 8,
        kParameterCount = 9,
    };
    // Below this rate there is no impulse to synthesize: the dry signal passes.
    static constexpr float kLowestRate = 1000.0f;

    Reverb();
    ~Reverb() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool ArePresetsSafeForPlayback() override;
    int GetInitialDelay() const override;

    virtual bool IsCalculatingImpulse() const;
    virtual float GetImpulseProgress() const;

    // What the impulse in memory is: samples per impulse channel, impulse
    // channels (interleaved), and how many impulses were synthesized rather
    // than loaded since construction.
    int GetImpulseLength() const { return impulseLength_; }
    int GetImpulseChannels() const { return impulseChannels_; }
    const std::vector<float>& GetImpulse() const { return impulseSamples_; }
    int GetCalculationCount() const { return calculations_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;
    void Convolve() override;
    void SelectBuffersA() override;
    void SelectBuffersB() override;
    void ExchangeFrames(std::size_t channel, const float* in, float* out, int position, int frames) override;

private:
    void UpdateImpulse(bool fromProcess);
    int GetImpulseChannelCount() const;
    void SetImpulseLength(int length);
    void ConfigureFFT();
    void CalculateImpulse();
    void SynthesizeChannel(int channel, std::vector<float>& table);
    void ComputeImpulseSpectra();
    impulsecache::ReverbHeader BuildCacheKey() const;
    bool LoadCachedImpulse();
    void SaveCachedImpulse();
    // The spectra in the order a cache file holds them.
    std::vector<float*> SpectraInFileOrder(bool sumInputs);
    // Forgets the layout: the pointer tables, the mix scratch and the kept key.
    void ReleaseLayout();
    void ReportProgress(float progress);
    float Value(int index) const { return parameterValues_[static_cast<std::size_t>(index)]; }

    UTF16String temporaryFolder_;
    std::int32_t attackSamples_ = 0;
    std::int32_t decaySamples_ = 0;
    std::int32_t tableSize_ = 0;
    std::int32_t rawSpread_ = 0;
    std::int32_t impulseLength_ = 0;
    std::int32_t impulseChannels_ = 0;
    impulsecache::ReverbHeader keptKey_{};
    std::vector<float> mixScratchA_, mixScratchB_;
    float* currentMixScratch_ = nullptr;
    std::int32_t lastSlot_ = 0;
    std::atomic<bool> calculating_{false};
    std::atomic<float> progress_{0.0f};

    // What the jobs convolve with, fixed while the impulse is: whether the
    // inputs are summed, and whether there is an impulse at all.
    bool jobSumsInputs_ = true;
    bool hasImpulse_ = false;
    int calculations_ = 0;
};

} // namespace kwc::components
