#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/common/DrawnCurve.h"
#include "components/filters/FFTFilterDSP.h"
#include "dsp/core/CBezier.h"
#include "framework/LoadTimeTables.h"
#include "framework/MultiChannelComponentBase.h"
#include "zorcore/Translators.h"

namespace kwc::components {

// A preset of the FFT Filter: a drawn curve of (hertz, dB) points given for
// `curveRate`, with the filter size, window and switches it wants.
struct FFTFilterPresetRecord {
    const char* name;
    const PresetCurve* curve;
    int fftSize;
    int windowType;
    bool logarithmicScale;
    bool splines;
    double curveRate;
};

// A gain curve drawn over frequency as up to 128 (X, Y) pairs — X a fraction
// of Nyquist, Y a fader position (0.75 = 0 dB) — turned into a linear-phase
// FIR filter (FFTFilterDSP) that every channel goes through.
//
// Setters store values and mark the filter for a redesign (a new FFT Size,
// sample rate or channel count for a reallocation as well); the next
// Process, or Resume, does the work on its own thread. Lock holds both back:
// a chunk load turns it on while the curve arrives value by value, so the
// filter is redesigned once, from the whole curve.
class FFTFilter : public MultiChannelComponentBase {
public:
    enum Parameter : int {
        kSplines = 0,
        kFFTSize = 1,
        kWindowType = 2,
        kLock = 3,
        kScale = 4, // of the display: 1 linear, 0 logarithmic
        kFrequencyStart = 5,
        kFrequencyEnd = 6,
        kGainStart = 7,
        kGainEnd = 8,
        kNumberOfPairs = 9,
        kFirstX = 10, // X of pair i at kFirstX + 2i, its Y at kFirstX + 2i + 1
    };
    static constexpr int kParameterCount = kFirstX + 2 * drawncurve::kMaxPairs;
    static constexpr int kMaxChannels = 32;
    static constexpr int kFactoryPresetCount = 4;

    FFTFilter();
    ~FFTFilter() override;

    void SetSampleRate(float rate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    // Curve 0: the drawn curve as fader positions (0 .. 1), from Frequency
    // Start to End on a linear axis (Scale on), or from 20 Hz to Nyquist on
    // a logarithmic one.
    std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) override;
    float GetCurrentPresetVersion() override;
    bool DoPresetsUseChunkData() override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    bool LoadChunkData(const PresetData& preset) override;
    bool SaveChunkData(PresetData& preset) override;
    bool ArePresetsSafeForPlayback() override;
    int GetInitialDelay() const override;

    // The records: 0 is the constructor's, 1 .. 4 the factory presets.
    static const std::array<FFTFilterPresetRecord, 5>& PresetRecords();

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();
    void ApplyPresetRecord(const FFTFilterPresetRecord& record);
    void AllocateBuffers();
    void RebuildCurve();
    drawncurve::StoredValues Values() { return values_; }
    float Value(int index) const { return values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }
    bool SplinesOn() const { return Value(kSplines) >= 0.5f; }

    std::array<std::atomic<float>, kParameterCount> values_{};
    std::atomic<bool> reallocationPending_{true};
    std::atomic<bool> rebuildPending_{true};
    std::atomic<int> filterSize_{2048};
    std::atomic<int> pairCount_{2};
    std::atomic<int> windowType_{3};
    zorcore::utility::FaderTranslator<double> fader_;
    // Read by Process only.
    dsp::CBezier spline_;
    std::array<double, 2 * drawncurve::kMaxPairs> points_{};
    int processedPairs_ = 0;
    FFTFilterDSP dsp_;
};

} // namespace kwc::components
