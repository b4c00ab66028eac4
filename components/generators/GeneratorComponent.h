#pragma once
// What Generate Tones and Generate Noise share: offline components whose sound
// comes from a kernel in their engine. The kernel holds the only copy of the
// parameter values, in its own units; the descriptions, taken from the
// kernel's bounds, translate. Values that arrive while the host loads
// settings are parked and reach the kernel together when loading finishes.
// The rendered length may differ from the selection's, so positions map
// between the two through the first selection length the component learned.
#include <cstddef>
#include <vector>

#include "components/generators/GeneratorEngine.h"
#include "framework/OfflineEngineComponent.h"
#include "framework/ParameterInfo.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class GeneratorComponent : public OfflineEngineComponent {
public:
    ~GeneratorComponent() override;

    // A rate that is not a positive number (or the current one) changes nothing.
    void SetSampleRate(float sampleRate) override;
    bool CanChangeDuration() const override;
    bool IsGenerator() const override;
    void SetCurrentDuration(double duration) override;
    double GetProcessedDuration() override;
    double GetProcessedPosition(double position) override;
    double GetOriginalPosition(double position) override;
    double GetProcessedScale() override;
    int GetMaxOutputBlockSize(int frames) override;
    int OfflineProcess(float** inputs, float** outputs, int frames) override;
    void SetPreviewMode(bool preview) override;
    int GetParameterCount() const override;
    // Normalized values beyond 0 .. 1 are limited to it; NaN changes nothing.
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;
    int GetInitialDelay() const override;
    AudioFilterPtr Clone() override;
    void StartLoadingSettings() override;
    void FinishLoadingSettings(bool fromLoadedSettings) override;

    // One parameter's description: its texts, and the kernel parameter whose
    // bounds it takes.
    struct ParameterText {
        const char* nameKey;
        const char* unitLabel;
        AudioFilterParameterInfoUnit unit;
        int boundsOf;
        bool automatable;
    };

protected:
    static constexpr int kNoOriginalSampleRate = -1;
    // The original-sample-rate parameter, if any, is replayed last after a load.
    GeneratorComponent(const UTF16String& componentID, const UTF16String& title, int originalSampleRateIndex);

    // Call from the constructor, once the engine exists.
    void SetupParameterInfos(const ParameterText* texts, int count);
    GenericParameterInfo* Description(int index) const;

    virtual GeneratorEngine& GetGenerator() = 0;
    virtual const GeneratorEngine& GetGenerator() const = 0;
    OfflineEngineCore& GetEngine() override { return GetGenerator(); }
    // Called once the engine has a new sample rate.
    virtual void OnSampleRateChanged() {}
    void OnNumberOfChannelsChanged(std::size_t channels) override;
    std::size_t GetChannelCount() const { return channelCount_; }

private:
    void ParkCurrentValues();

    const int originalSampleRateIndex_;
    ParameterList parameters_;
    std::size_t channelCount_ = 0;
    std::vector<float> parked_;
    bool awaitingFirstDuration_ = true;
    double referenceDuration_ = 0.0;
};

} // namespace kwc::components
