#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/filters/Bander.h"
#include "framework/DefaultOfflineWriter.h"
#include "framework/LoadTimeTables.h"
#include "framework/MultiChannelOfflineComponent.h"

namespace kwc::components {

// Splits the selection into up to eight frequency bands at once, each band a
// linear-phase FIR band-pass (Bander) written to a writer of its own, so the
// host gets one clip per band. Bands that share their edges add back up to
// the input. All bands read from the one reader, each from its own thread.
class FrequencyBandSplitter : public MultiChannelOfflineComponent {
public:
    static constexpr int kBands = 8;
    static constexpr int kParameterCount = static_cast<int>(kFrequencyBandSplitterParameterCount);
    // Band n (0..7) is switched by kHold + 3n and runs from kLowerEdge + 3n
    // to kUpperEdge + 3n.
    enum Parameter : int { kHold = 0, kLowerEdge = 1, kUpperEdge = 2, kMaxFIRSize = 24 };
    static constexpr int kBandStride = 3;
    // A band edge's normalized value is its frequency over this.
    static constexpr float kFrequencyScale = 96000.0f;

    FrequencyBandSplitter();
    ~FrequencyBandSplitter() override;

    void SetSampleRate(float rate) override;
    bool IsOfflineProcess() const override;
    bool IsGenerator() const override;
    void SetSelectionLeft(double left) override;
    void SetCurrentDuration(double duration) override;
    double GetProcessedDuration() override;
    double GetProcessedPosition(double position) override;
    double GetOriginalPosition(double position) override;
    double GetProcessedScale() override;
    int GetMaxOutputBlockSize(int frames) override;
    int OfflineProcess(float** inputs, float** outputs, int frames) override;
    bool OfflineProcessFinished() override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    int GetInitialDelay() const override;
    AudioFilterPtr Clone() override;
    void FinishLoadingSettings(bool fromLoadedSettings) override;

    void SetOfflineReader(OfflineReaderPtr reader) override;
    // Band 0's writer: a run then renders band 0 alone.
    void SetOfflineWriter(OfflineWriterPtr writer) override;
    // False, starting nothing, when an enabled band has no writer or a band
    // cannot start; true when every enabled band started (or none is enabled).
    // After the single writer, only band 0 runs, and it must be enabled.
    bool OfflineRun(std::int64_t start, std::int64_t length) override;

    // Whether the k-th enabled band (from 0, in band order) has finished; true
    // when fewer bands are enabled.
    virtual bool OfflineProcessFinished(int band);
    // Entry k to the k-th enabled band, as far as the list reaches.
    virtual void SetOfflineWriter(const std::vector<DefaultOfflineWriterPtr>& writers);
    // "(lower Hz - upper Hz)" for each enabled band, in band order.
    virtual void GetBandNames(std::vector<UTF16String>& names);

    // The enabled bands, in band order (the top band settled first).
    std::vector<int> EnabledBands();
    const Bander& Band(int band) const { return bands_[static_cast<std::size_t>(band)]; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();
    // Keeps every edge below Nyquist, each band at least 1 Hz below the one
    // above it, while settings load.
    void AdjustParameters();
    // Switches on the top band when it reaches Nyquist.
    void EnableHighestBand();
    float Nyquist() const { return GetSampleRate() * 0.5f; }

    std::vector<ParameterInfoPtr> infos_;
    std::size_t channelCount_ = 0;
    std::array<float, kParameterCount> values_{};
    std::array<Bander, kBands> bands_;
    bool awaitingFirstDuration_ = true;
    double referenceDuration_ = 0.0;
    std::atomic<bool> highestBandPending_{false};
    // The host gave one writer per band (rather than the single writer,
    // which renders band 0 alone).
    std::atomic<bool> writerPerBand_{false};
    // Bit b: band b was started by the last run.
    std::atomic<unsigned> started_{0};
};

} // namespace kwc::components
