#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "components/common/DrawnCurve.h"
#include "dsp/core/CBezier.h"
#include "framework/MultiChannelComponentBase.h"

namespace kwc::components {

// Where a drawn-curve filter keeps its common parameters.
struct DrawnCurveParameters {
    int count;   // parameters in all
    int splines; // switch
    int fftSize; // a size that reallocates the buffers
    int lock;    // switch that holds reallocation and redesign back
    int smallestSize;
    int largestSize;
    drawncurve::ChunkLayout chunk;
};

// What the FFT Filter and the Graphic Phase Shifter share: a filter
// designed from a curve drawn as up to 128 (X, Y) pairs.
//
// Setters store the value (in its own units, after the description's
// FromNormalized) and mark the filter for a redesign; a new size, sample
// rate or channel count also marks it for a reallocation. The top of the
// next Process serves both (ServePendingChanges), unless Lock is on; Resume
// always does. Lock is the guard against a redesign from a half-written
// curve: a chunk load holds it on while the curve arrives value by value.
// The stored values, the flags and the sizes are atomics, since the host's
// thread writes what the audio thread reads.
class DrawnCurveFilter : public MultiChannelComponentBase {
public:
    ~DrawnCurveFilter() override;

    // Keeps the curve on its frequencies (drawncurve::RescaleFrequencyPoints);
    // a rate that is not positive and finite, or the current one, changes
    // nothing.
    void SetSampleRate(float rate) override;
    void Suspend() override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    float GetCurrentPresetVersion() override;
    bool DoPresetsUseChunkData() override;
    bool LoadChunkData(const PresetData& preset) override;
    bool SaveChunkData(PresetData& preset) override;
    bool ArePresetsSafeForPlayback() override;

protected:
    DrawnCurveFilter(const UTF16String& componentID, const UTF16String& title, int maxChannels,
                     const DrawnCurveParameters& parameters, int size);

    void OnNumberOfChannelsChanged(std::size_t channels) override;

    // A component's own rule for a value in its own units before it is
    // compared and stored (none by default).
    virtual float AdjustValue(int index, float value);
    // Sizes and zeroes the buffers for the current size.
    virtual void AllocateBuffers() = 0;
    // Designs the filter from the pairs laid out by PreparePoints.
    virtual void Design(double lastX) = 0;

    // Descriptions, none of them automated: a float of linear range lo .. hi,
    // a switch, and Number of X/Y pairs with the 128 pairs (X 0 .. 1, Y yLo
    // .. yHi; "@0" in the keys stands for the pair's number from 1).
    void AddFloatInfo(int index, const UTF16String& name, const char* unit, AudioFilterParameterInfoUnit kind, float lo,
                      float hi);
    void AddSwitchInfo(int index, const UTF16String& name, const UTF16String& onText, const UTF16String& offText);
    void AddPairInfos(const char* countKey, const char* xKey, const char* yKey, float yLo, float yHi);

    // The top of Process: a pending reallocation (with a redesign) and a
    // pending redesign, unless Lock is on.
    void ServePendingChanges();

    float Value(int index) const { return values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }
    bool IsOn(int index) const { return Value(index) >= 0.5f; }
    drawncurve::StoredValues Values() { return values_; }
    int GetSize() const { return size_.load(); }
    int GetPairCount() const { return pairCount_.load(); }
    bool IsReallocationPending() const { return reallocationPending_.load(); }
    const drawncurve::CurveLayout& Curve() const { return parameters_.chunk.curve; }

    // The curve at x over the pairs the last design used.
    float CurveAt(double x, float empty) const {
        return drawncurve::EvaluateCurve(points_.data(), designedPairs_, IsOn(parameters_.splines), spline_, x, empty);
    }

private:
    void Redesign();

    const DrawnCurveParameters parameters_;
    std::vector<std::atomic<float>> values_;
    std::atomic<bool> reallocationPending_{true};
    std::atomic<bool> rebuildPending_{true};
    std::atomic<int> size_;
    std::atomic<int> pairCount_{2};
    // Read by Process only.
    dsp::CBezier spline_;
    std::array<double, 2 * drawncurve::kMaxPairs> points_{};
    int designedPairs_ = 0;
};

} // namespace kwc::components
