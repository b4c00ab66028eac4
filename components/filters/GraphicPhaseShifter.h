#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/common/DrawnCurve.h"
#include "components/filters/DrawnCurveFilter.h"
#include "components/filters/GraphicPhaseShifterDSP.h"
#include "framework/LoadTimeTables.h"

namespace kwc::components {

// The Graphic Phase Shifter's one preset: a drawn curve of (hertz,
// normalized Y) points given for `curveRate`, with the transform size,
// channel and switches it wants.
struct PhaseShifterPresetRecord {
    const char* name;
    const PresetCurve* curve;
    int fftSize;
    int channel;
    bool logarithmicScale;
    bool verticalRange;
    bool splines;
    double curveRate;
};

// A phase shift drawn over frequency as up to 128 (X, Y) pairs — X a
// position on the frequency axis (linear, or ten octaves up to Nyquist), Y
// an angle from +360 to −360 degrees — turned into an all-pass FIR
// (GraphicPhaseShifterDSP) that shifts the first, the second or both
// channels of a stereo pair; an unshifted channel is delayed as much.
// Parameters, Lock and the settings chunk work as DrawnCurveFilter says.
class GraphicPhaseShifter : public DrawnCurveFilter {
public:
    enum Parameter : int {
        kSplines = 0,
        kFFTSize = 1,
        kLock = 2,
        kChannel = 3,       // 1: channel 0 shifted, 2: channel 1, others: both
        kVerticalRange = 4, // degrees of a full turn: 1 for 360, 0 for 720
        kScale = 5,         // of the X axis: 1 linear, 0 logarithmic
        kFrequencyStart = 6,
        kFrequencyEnd = 7,
        kAngleStart = 8,
        kAngleEnd = 9,
        kNumberOfPairs = 10,
        kFirstX = 11, // X of pair i at kFirstX + 2i, its Y at kFirstX + 2i + 1
    };
    static constexpr int kParameterCount = kFirstX + 2 * drawncurve::kMaxPairs;
    static constexpr int kMaxChannels = 32;
    static constexpr int kLastChannel = 33;

    GraphicPhaseShifter();
    ~GraphicPhaseShifter() override;

    void Process(float** inputs, float** outputs, int frames) override;
    // No display curve: 0, the vector untouched.
    std::uint64_t GetCurveData(int curve, std::uint64_t count, std::vector<float>& out) override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    // The latency of the buffers; while a reallocation is pending, the one
    // the FFT Size will give.
    int GetInitialDelay() const override;
    // The buses stay the stereo pair the base creates.
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;

    static const PhaseShifterPresetRecord& DefaultRecord();
    // The position of v on a logarithmic axis of `base` from `low` to `high`
    // (ten octaves below `high` when low is below 1e-15), for v above 0.
    static double LogAxisPosition(double v, double base, double low, double high);

protected:
    float AdjustValue(int index, float value) override;
    void AllocateBuffers() override;
    void Design(double lastX) override;

private:
    void SetupParameterInfos();
    void ApplyPresetRecord(const PhaseShifterPresetRecord& record);

    std::atomic<int> channel_{0};
    GraphicPhaseShifterDSP dsp_;
};

} // namespace kwc::components
