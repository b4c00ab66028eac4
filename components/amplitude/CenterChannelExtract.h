#pragma once
// Keeps, boosts, cuts or removes what sits in the middle of a stereo image,
// within a frequency range, with separate levels for the centre and the side
// part; Pan, Phase Degree and Delay can move that middle elsewhere first. The
// spectral work is CenterChannelExtractDSP's; this class holds the 22
// parameters, the way they lock and move one another, and the frame geometry
// they derive.
//
// Setters run on the host's threads and only store values and raise marks;
// the next Process applies them at the top of its block.
#include <array>
#include <atomic>
#include <map>

#include "components/amplitude/CenterChannelExtractDSP.h"
#include "framework/ParameterInfo.h"
#include "framework/Types.h"

namespace kwc::components {

class CenterChannelExtract : public AudioFilter {
public:
    enum Parameter : int {
        kPhaseDegree = 0,
        kPan = 1,
        kDelay = 2,
        kExtract = 3,
        kCenterFrequency = 4,
        kFrequencyWidth = 5,
        kStartFrequency = 6,
        kEndFrequency = 7,
        kCrossoverBleed = 8,
        kPhaseDiscrimination = 9,
        kAmplitudeDiscrimination = 10,
        kAmplitudeBandwidth = 11,
        kSpectralDecayRate = 12,
        kCenterChannelLevel = 13,
        kSideChannelLevels = 14,
        kFFTSize = 15,
        kInterval = 16,
        kOverlays = 17,
        kWindowWidth = 18,
        kSpectrum = 19,
        kIsProcessing = 20,
        kOriginalSampleRate = 21,
        kParameterCount = 22,
    };

    CenterChannelExtract();
    ~CenterChannelExtract() override;

    void SetSampleRate(float sampleRate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool ArePresetsSafeForPlayback() override;
    int GetInitialDelay() const override;
    bool LoadParams(const PresetData& preset) override;

    // The frame geometry as the parameters have set it (the engine takes it
    // over at its next rebuild).
    int GetFFTSize() const { return fftSize_.load(std::memory_order_relaxed); }
    int GetHop() const { return hop_.load(std::memory_order_relaxed); }
    int GetOverlays() const { return overlays_.load(std::memory_order_relaxed); }
    float GetPanFactor() const { return panFactor_.load(std::memory_order_relaxed); }
    const CenterChannelExtractDSP& GetEngine() const { return engine_; }

private:
    void AddCenterChannelParameter(const char* name, const char* unitLabel, int index, float lo, float hi,
                                   bool exposed, bool logarithmic);
    GenericParameterInfo* Description(int index) const;

    float Value(int index) const { return values_[index].load(std::memory_order_relaxed); }
    void Store(int index, float value) { values_[index].store(value, std::memory_order_relaxed); }
    int Mode(int index) const;
    float HalfRate() const { return GetSampleRate() / 2.0f; }

    // Centre and Width follow from Start and End, the width never below 20 Hz.
    void DeriveCenterAndWidth();
    // Start and End of Spectrum modes 0 to 3 at the current rate.
    void ApplySpectrumMode(int mode);
    void UpdateHop();
    void UpdateWindowWidth();
    void ApplySampleRate();

    void RebuildFrameBuffers();
    void UpdateExtractionCoefficients();

    std::map<int, ParameterInfoPtr> parameters_;
    std::array<std::atomic<float>, kParameterCount> values_;
    std::atomic<bool> rebuildPending_{true};
    std::atomic<bool> updatePending_{true};
    std::atomic<float> crossoverBleed_{0.5f};
    std::atomic<float> panFactor_{0.0f};
    std::atomic<int> fftSize_{8192};
    std::atomic<int> hop_{1124};
    std::atomic<int> overlays_{4};

    CenterChannelExtractDSP engine_;
};

} // namespace kwc::components
