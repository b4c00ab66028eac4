/*
 * Feeds the per-channel hiss kernels from one holder record and maps a flat list of floats onto
 * that holder's fixed settings and its curves. Fixed indices go straight to the holder, while
 * curve values pass through a small state machine whose cursor decides their meaning, so they must
 * arrive in order after index 0. Presets and loaded lists run through the same path under one hold
 * of the profile lock, then put back the component's own channel count and sample rate. The
 * kernels are told of the result before the lock is released.
 */
#include "components/restoration/HissReduction.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"

namespace kwc::components {

namespace {

using Holder = HissReduction::Holder;

// The eleven parameters, then the point count and two points every curve gets.
constexpr int kRowValues = Holder::kParameterCount + 5;

// Each row has sixteen values: the eleven settings, a point count of 2, and two (position, level)
// pairs. In the default row these are (0, 0.5) and (1, 0.5), a flat curve.
constexpr PresetRow<kRowValues> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {4096, 0, 65, 5, 7, 8, 24, 0, 44100, 2, 14, 2, 0, 0.5f, 1, 0.5f}},
    {"$$$/AudioComponents/HissReductionPresets/High=High",
     {8192, 0, 75, 7, 9, 8, 40, 0, 44100, 2, 14, 2, 0, 9.0f / 14.0f, 1, 9.0f / 14.0f}},
    {"$$$/AudioComponents/HissReductionPresets/Light=Light",
     {4096, 0, 50, 5, 5, 5, 15, 0, 44100, 2, 14, 2, 0, 5.0f / 14.0f, 1, 5.0f / 14.0f}},
};

} // namespace

HissReduction::HissReduction()
    : ProfileLockedComponentBase<dsp::nohiss::NoHissProcess>(
          kHissReductionComponentID, LocalizeString("$$$/AudioComponents/HissReductionTitle=Hiss Reduction"),
          kMaxChannels),
      holder_(new Holder) {
    // Needs holder_ to exist already, since the kernels are set up on its record.
    InitKernels(holder_->GetNoHissPtr());
}

HissReduction::~HissReduction() = default;

void HissReduction::SetSampleRate(float rate) {
    if (rate == GetSampleRate()) return;
    ProfileLockedComponentBase<dsp::nohiss::NoHissProcess>::SetSampleRate(rate);
    ProfileLock::Hold hold(GetProfileLock());
    holder_->SetParameter(Holder::kSampleRate, rate);
}

void HissReduction::Resume() {
    AudioFilter::Resume();
    {
        ProfileLock::Hold hold(GetProfileLock());
        // Brings the holder and the kernels to the current channel count before the kernels
        // resume.
        OnNumberOfChannelsChanged(static_cast<std::size_t>(GetHolderChannels()));
    }
    ResumeKernels();
}

void HissReduction::OnNumberOfChannelsChanged(std::size_t channels) {
    // This hold nests inside the one in Resume, and SetParameter takes another within it, so the
    // profile lock must stay re-entrant.
    ProfileLock::Hold hold(GetProfileLock());
    // The holder gets the new count before the kernels are set up again on its record below; an
    // unchanged count skips the write.
    if (static_cast<float>(channels) != holder_->GetParameter(Holder::kChannelCount))
        SetParameter(Holder::kChannelCount, static_cast<float>(channels));
    ProfileLockedComponentBase<dsp::nohiss::NoHissProcess>::OnNumberOfChannelsChanged(channels);
    InitKernels(holder_->GetNoHissPtr());
}

void HissReduction::SetParameter(int index, float value) {
    {
        // Sizes reallocate the record and curves rebuild the gain tables the
        // kernels copy: never under a running block. A preset or list load
        // already holds the lock.
        ProfileLock::Hold hold(GetProfileLock());
        // Index 0 restarts the curve stream and discards a curve that was only partly written.
        if (index == Holder::kFFTSize) {
            curveIndex_ = 0;
            pointBuffer_.clear();
            valuesLeft_ = 0;
        }
        // For curve values the index only selects this path; the cursor, not the index, decides
        // which curve and point receive the value.
        if (index >= 0 && index < kFirstCurveIndex)
            holder_->SetParameter(index, value);
        else if (index >= kFirstCurveIndex)
            WriteCurveValue(value);
        TellKernelsParametersChanged();
    }
    AudioFilter::SetParameter(index, value);
}

// Writing 2, 0, 0.5, 1, 0.5 runs like this: the 2 sets valuesLeft_ to 4, then 0 (4 left) is a
// position, 0.5 (3 left) its level, 1 (2 left) the next position and 0.5 (1 left) its level. The
// curve is then handed over.
void HissReduction::WriteCurveValue(float value) {
    if (valuesLeft_ == 0) {
        // A point count; one the buffer could not hold, or not a count at all,
        // gives no points.
        const bool usable = std::isfinite(value) && value >= 0.0f && value <= static_cast<float>(kMaxStreamPoints);
        const int points = usable ? static_cast<int>(value) : 0;
        pointIndex_ = 0;
        valuesLeft_ = 2 * points;
        pointBuffer_.assign(static_cast<std::size_t>(points), ControlPoint{0.0, 0.0});
        return;
    }
    ControlPoint& point = pointBuffer_[static_cast<std::size_t>(pointIndex_)];
    if (valuesLeft_ % 2 == 0) {
        point.position = value;
    } else {
        point.level = value;
        ++pointIndex_;
    }
    // The holder receives a curve only when its last level is in, so it never sees one with half
    // its points.
    if (--valuesLeft_ == 0) {
        holder_->SetControlPoints(curveIndex_, pointBuffer_);
        pointBuffer_.clear();
        ++curveIndex_;
    }
}

float HissReduction::GetParameter(int index) const {
    if (index == Holder::kFFTSize) {
        // Reading starts at -1 because ReadCurveValue advances before it fetches a curve, while
        // writing starts at 0 and advances after storing one. With one shared cursor, a write in
        // the middle of a read sequence disturbs both.
        curveIndex_ = -1;
        pointBuffer_.clear();
        valuesLeft_ = 0;
    }
    if (index < 0) return 0.0f;
    if (index < kFirstCurveIndex) return holder_->GetParameter(index);
    return ReadCurveValue();
}

// Gives the point count first, then position and level in turn. An empty curve answers 0 and
// leaves valuesLeft_ at 0, so the next call moves on to the following curve.
float HissReduction::ReadCurveValue() const {
    if (valuesLeft_ == 0) {
        ++curveIndex_;
        // Past the last curve the buffer keeps the last one read.
        holder_->GetControlPoints(curveIndex_, pointBuffer_);
        pointIndex_ = 0;
        valuesLeft_ = 2 * static_cast<std::int32_t>(pointBuffer_.size());
        return static_cast<float>(pointBuffer_.size());
    }
    const ControlPoint& point = pointBuffer_[static_cast<std::size_t>(pointIndex_)];
    // The parity is taken before the decrement: with two points, 4 gives a position and 3 the
    // level that belongs to it.
    if (valuesLeft_-- % 2 == 0) return static_cast<float>(point.position);
    ++pointIndex_;
    return static_cast<float>(point.level);
}

void HissReduction::SaveParams(std::vector<float>& params) {
    const int curves = static_cast<int>(holder_->GetParameter(Holder::kChannelCount));
    std::size_t count = kFirstCurveIndex;
    // Each curve takes its count plus two values per point: two channels of two points make 11 + 5
    // + 5 = 21 values.
    for (int c = 0; c < curves; ++c) count += 2 * static_cast<std::size_t>(holder_->GetNumControlPoints(c)) + 1;
    params.clear();
    // Reading has to start at index 0 and leave no gaps, since that resets the cursor and keeps it
    // in step.
    for (std::size_t i = 0; i < count; ++i) params.push_back(GetParameter(static_cast<int>(i)));
}

bool HissReduction::LoadParams(const PresetData& preset) {
    {
        ProfileLock::Hold hold(GetProfileLock());
        const std::vector<float>& params = preset.GetParamList();
        // Goes in index order, so the stored channel count applies while the stored curves arrive;
        // the real output count is put back afterwards.
        for (std::size_t i = 0; i < params.size(); ++i) SetParameterAutomated(static_cast<int>(i), params[i]);
        const auto outputs = static_cast<float>(GetNumberOfOutputChannels());
        if (outputs != holder_->GetParameter(Holder::kChannelCount))
            SetParameterAutomated(Holder::kChannelCount, outputs);
        KeepTheSampleRate();
        TellKernelsParametersChanged();
    }
    EmitChangedSignal();
    return true;
}

void HissReduction::KeepTheSampleRate() {
    // A rate below 1 means the component has none to impose yet, and the stored one stays.
    if (GetSampleRate() >= 1.0f) holder_->SetParameter(Holder::kSampleRate, GetSampleRate());
}

int HissReduction::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String HissReduction::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void HissReduction::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    const auto& row = kPresets[static_cast<std::size_t>(index)].values;
    const auto channels = static_cast<float>(GetHolderChannels());
    {
        ProfileLock::Hold hold(GetProfileLock());
        // Index 0 comes first and resets the cursor, so the curves written next begin at channel
        // 0.
        for (int i = 0; i < kFirstCurveIndex; ++i)
            // The row's channel count (2) would give the row's curve to two
            // channels only; the component's own count gives it to all.
            SetParameterAutomated(i, i == Holder::kChannelCount ? channels : row[static_cast<std::size_t>(i)]);
        int next = kFirstCurveIndex;
        // The row's curve is repeated per channel while the index runs on: 11 to 15 for the first
        // channel, 16 to 20 for the second.
        for (std::uint64_t c = 0; c < GetHolderChannels(); ++c)
            for (int v = kFirstCurveIndex; v < kRowValues; ++v) SetParameterAutomated(next++, row[static_cast<std::size_t>(v)]);
        SetParameterAutomated(Holder::kChannelCount, channels);
        KeepTheSampleRate();
        TellKernelsParametersChanged();
    }
    EmitChangedSignal();
}

AudioFilterPtr HissReduction::Clone() {
    AudioFilterPtr copy = ProfileLockedComponentBase<dsp::nohiss::NoHissProcess>::Clone();
    // Curves are copied through the point lists, channel by channel, so this step does not move
    // the stream cursor. An empty copy, or one of another type, is returned as it is.
    if (auto* other = dynamic_cast<HissReduction*>(copy.get())) {
        const int channels = static_cast<int>(holder_->GetParameter(Holder::kChannelCount));
        std::vector<ControlPoint> points;
        for (int c = 0; c < channels; ++c) {
            holder_->GetControlPoints(c, points);
            other->SetControlPoints(c, points);
        }
    }
    return copy;
}

void HissReduction::GetControlPoints(long channel, std::vector<ControlPoint>& points) const {
    holder_->GetControlPoints(channel, points);
}

void HissReduction::SetControlPoints(long channel, const std::vector<ControlPoint>& points) {
    ProfileLock::Hold hold(GetProfileLock());
    holder_->SetControlPoints(channel, points);
    // The kernels copy the gain tables that a new curve rebuilds, so they must be told while the
    // lock is still held.
    TellKernelsParametersChanged();
}

void HissReduction::NotifyParamChange() {
    ProfileLock::Hold hold(GetProfileLock());
    MoveKernelsTo(holder_->GetNoHissPtr());
}

} // namespace kwc::components
