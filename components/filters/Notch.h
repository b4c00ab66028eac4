#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/filters/NotchPresets.h"
#include "dsp/core/StreamLimits.h"
#include "dsp/filters/FilterSections.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/PendingParameterChanges.h"

namespace kwc::components {

// Up to six narrow cuts (or boosts) in every channel, for hum and its
// harmonics, single tones and bleed. Each notch is one to three cascaded
// notch sections sharing its gain in dB (Notch Width 0, 1 or 2); all sections
// of a channel run as one cascade, sample by sample. Frequencies are kept in
// hertz: a setting made at another sample rate is moved back to its hertz
// when it says at which rate it was made.
//
// Setters store values and mark the cascades for rebuilding or recomputing;
// the next Process (or Resume) does the work. The response curve comes from
// a second set of cascades, so drawing it never touches what Process runs.
class Notch : public MultiChannelComponentBase {
public:
    enum Parameter : int {
        // Notch k (0..5) uses kFrequency1 + k, kGain1 + k and kEnable1 + k.
        kFrequency1 = 0,
        kGain1 = 6,
        kEnable1 = 12,
        kFixedGain = 18,
        kDTMFLowerAttenuation = 19,
        kDTMFUpperAttenuation = 20,
        kNotchWidth = 21,
        kAmplifyAll = 22,
        kDTMFLower = 23,
        kDTMFUpper = 24,
        kUltraQuiet = 25,
        kOriginalSampleRate = 26,
        kHorizontalRangeStart = 27,
        kHorizontalRangeEnd = 28,
    };
    static constexpr int kParameterCount = static_cast<int>(kNotchParameterCount);
    static constexpr int kNotches = 6;
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    // The Q every section is set up with; the section takes it as its
    // sharpest (dsp::FilterSection::kSharpestQ).
    static constexpr float kSectionQ = 720.0f;

    Notch();
    ~Notch() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    // The base's GetParameterString shows these descriptions' values with
    // two decimals, switches included.
    ParameterInfoPtr GetParameterInfo(int index) const override;
    // Curve 0: the response in dB (-96 for silence) from Horizontal Range
    // Start to End on a log axis.
    std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& values) override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    void FinishLoadingSettings(bool fromLoadedSettings) override;
    bool LoadParams(const PresetData& preset) override;

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    using Cascade = std::vector<dsp::fNotch>;
    using CascadeSet = std::array<Cascade, kMaxChannels>;

    void SetupParameterInfos();
    // The rate the frequencies refer to: the current one, or 44.1 kHz (the
    // presets' rate) before the host has given one.
    float DesignRate() const;
    float Nyquist() const { return DesignRate() * 0.5f; }
    float Value(int index) const { return values_.Value(static_cast<std::size_t>(index)); }
    // The new value reaches the sections at the top of the next block.
    void Store(int index, float value) { values_.Publish(static_cast<std::size_t>(index), value); }
    // Moves the six frequencies from a setting made at `rate` to the current rate.
    void RescaleFrequencies(double rate);
    int SectionsPerNotch() const;
    // Fresh sections for the first `channels` cascades of `set`.
    void Rebuild(CascadeSet& set, std::size_t channels);
    // Sets every section of those cascades from the stored values.
    void Recompute(CascadeSet& set, std::size_t channels);
    void ProcessChannel(const float* in, float* out, std::size_t channel, int frames);

    std::vector<ParameterInfoPtr> infos_;
    std::atomic<std::size_t> channelCount_{0};
    // Real values by index; written by the host's thread, read by Process,
    // which recomputes the sections when any of them changed.
    PendingParameterChanges<kNotchParameterCount> values_;
    // Normalized values received while the host loads settings.
    std::array<float, kParameterCount> pending_{};
    CascadeSet processing_;
    CascadeSet curve_;
    // The cascades need new sections (their length, the channels or the
    // rate changed); a rebuild is always followed by a recompute.
    std::atomic<bool> rebuild_{true};
};

} // namespace kwc::components
