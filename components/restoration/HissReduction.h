#pragma once
// Hiss Reduction: lowers broadband hiss below a drawn noise floor in every
// channel, one spectral-gate kernel per channel, all of them working from the
// record of one hiss holder (CHissReduction), which they keep measuring the
// noise floor into.
//
// The parameter list has a variable length, raw values in the holder's units:
// indices 0..10 are the holder's eleven parameters; from index 11 on, for each
// channel's curve, its point count n and then n (position, level) pairs.
// GetParameter and SetParameter walk it as a reading and a writing stream that
// share one cursor and restart at index 0; SaveParams and LoadParams move the
// whole list. A point count below 0 or above kMaxStreamPoints (or not a
// number) writes a curve of no points.
//
// Every change of the holder holds the profile lock; Process only tries it and
// writes silence for a block while someone else holds it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/restoration/CHissReduction.h"
#include "components/restoration/ProfileLockedComponentBase.h"
#include "dsp/restoration/NoHissProcess.h"

namespace kwc::components {

class HissReduction : public ProfileLockedComponentBase<dsp::nohiss::NoHissProcess> {
public:
    using Holder = nohiss::CHissReduction;
    using ControlPoint = nohiss::ControlPoint;
    static constexpr int kMaxChannels = 32;
    static constexpr int kFirstCurveIndex = Holder::kParameterCount;
    static constexpr int kMaxStreamPoints = 4096;

    HissReduction();
    ~HissReduction() override;

    void SetSampleRate(float rate) override;
    void Resume() override;
    void SetParameter(int index, float value) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    AudioFilterPtr Clone() override;
    bool LoadParams(const PresetData& preset) override;
    void SaveParams(std::vector<float>& params) override;

    void GetControlPoints(long channel, std::vector<ControlPoint>& points) const;
    void SetControlPoints(long channel, const std::vector<ControlPoint>& points);
    nohiss::CHissReductionPtr GetHissParam() const { return holder_; }
    // The host changed the holder directly: the kernels take its state.
    void NotifyParamChange();

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void WriteCurveValue(float value);
    float ReadCurveValue() const;
    // After a preset or a loaded list: the host's rate, not the one stored.
    void KeepTheSampleRate();

    // The stream cursor, shared by reading (const) and writing.
    mutable std::int32_t valuesLeft_ = 0;
    mutable std::int32_t pointIndex_ = 0;
    mutable std::int32_t curveIndex_ = 0;
    mutable std::vector<ControlPoint> pointBuffer_;
    nohiss::CHissReductionPtr holder_;
};

} // namespace kwc::components
