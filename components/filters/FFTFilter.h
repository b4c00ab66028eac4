#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/common/DrawnCurve.h"
#include "components/filters/DrawnCurveFilter.h"
#include "components/filters/FFTFilterDSP.h"
#include "framework/LoadTimeTables.h"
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
// FIR filter (FFTFilterDSP) that every channel goes through. Parameters,
// Lock and the settings chunk work as DrawnCurveFilter says.
class FFTFilter : public DrawnCurveFilter {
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

    void Process(float** inputs, float** outputs, int frames) override;
    // Curve 0: the drawn curve as fader positions (0 .. 1), from Frequency
    // Start to End on a linear axis (Scale on), or from 20 Hz to Nyquist on
    // a logarithmic one.
    std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    int GetInitialDelay() const override;

    // The records: 0 is the constructor's, 1 .. 4 the factory presets.
    static const std::array<FFTFilterPresetRecord, 5>& PresetRecords();

protected:
    float AdjustValue(int index, float value) override;
    void AllocateBuffers() override;
    void Design(double lastX) override;

private:
    void SetupParameterInfos();
    void ApplyPresetRecord(const FFTFilterPresetRecord& record);

    std::atomic<int> windowType_{3};
    zorcore::utility::FaderTranslator<double> fader_;
    FFTFilterDSP dsp_;
};

} // namespace kwc::components
