#include "components/restoration/NoNoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"

namespace kwc::components {

namespace {

using nonoise::ControlPoint;

constexpr PresetRow<NoNoise::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {4096, 1, 65, 7, 4000, 1, 0, 1, 40, 0, 44100, 2, 0, 0.5f, 1, 0.5f, -1, -1, -1, -1, -1, -1,
      -1,   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
};

// The curve point an index from kFirstCurveIndex on names, and whether it is
// the point's level (else its position).
struct CurveSlot {
    std::size_t point;
    bool level;
};

CurveSlot CurveSlotOf(int index) {
    const auto offset = static_cast<unsigned>(index - NoNoise::kFirstCurveIndex);
    return {offset / 2, offset % 2 == 1};
}

} // namespace

NoNoise::NoNoise()
    : ProfileLockedComponentBase<dsp::nonoise::NoNoiseProcess>(
          kNoNoiseReductionComponentID, LocalizeString("$$$/AudioComponents/NoiseReductionTitle=Noise Reduction"),
          kMaxChannels),
      holder_(new Holder) {
    InitKernels(holder_->GetNoNoise());
}

NoNoise::~NoNoise() = default;

void NoNoise::Resume() {
    AudioFilter::Resume();
    holder_->SetChannelCount(static_cast<short>(GetHolderChannels()));
    OnNumberOfChannelsChanged(static_cast<std::size_t>(GetHolderChannels()));
    ResumeKernels();
}

void NoNoise::OnNumberOfChannelsChanged(std::size_t channels) {
    ProfileLockedComponentBase<dsp::nonoise::NoNoiseProcess>::OnNumberOfChannelsChanged(channels);
    InitKernels(holder_->GetNoNoise());
}

int NoNoise::GetParameterCount() const { return kParameterCount; }

void NoNoise::SetParameter(int index, float value) {
    {
        // Sizes reallocate the record the kernels read: never under a
        // running block. A preset or list load already holds the lock.
        ProfileLock::Hold hold(GetProfileLock());
        if (index < kFirstCurveIndex)
            holder_->SetParameter(index, value);
        else if (value >= 0.0f && std::isfinite(value))
            SetCurvePoint(index, value);
    }
    AudioFilter::SetParameter(index, value);
}

void NoNoise::SetCurvePoint(int index, float value) {
    const CurveSlot slot = CurveSlotOf(index);
    if (slot.point >= static_cast<std::size_t>(kMaxCurvePoints)) return;
    // Index 12 starts a new curve; the others edit the current one.
    std::vector<ControlPoint> points;
    if (index != kFirstCurveIndex) holder_->GetControlPoints(points);
    if (points.size() <= slot.point) points.resize(slot.point + 1, ControlPoint{0.0, 0.0});
    if (slot.level)
        points[slot.point].level = value;
    else
        points[slot.point].position = value;
    holder_->SetControlPoints(points);
}

float NoNoise::GetParameter(int index) const {
    if (index < kFirstCurveIndex) return holder_->GetParameter(index);
    const CurveSlot slot = CurveSlotOf(index);
    std::vector<ControlPoint> points;
    holder_->GetControlPoints(points);
    if (slot.point >= points.size()) return kNoPoint;
    const ControlPoint& point = points[slot.point];
    return static_cast<float>(slot.level ? point.level : point.position);
}

int NoNoise::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String NoNoise::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void NoNoise::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    // The row's channel count (2) would reallocate the print away on any
    // other layout; the component's own count leaves it in place.
    auto values = kPresets[static_cast<std::size_t>(index)].values;
    values[Holder::kChannelCount] = static_cast<float>(GetHolderChannels());
    ApplyPresetRow(values);
}

AudioFilterPtr NoNoise::Clone() {
    AudioFilterPtr copy = ProfileLockedComponentBase<dsp::nonoise::NoNoiseProcess>::Clone();
    if (auto* other = dynamic_cast<NoNoise*>(copy.get())) {
        std::uint64_t size = 0;
        const unsigned char* blob = holder_->GetProfileSettings(size);
        other->SetProfileSettings(blob, size);
    }
    return copy;
}

void NoNoise::SetNoNoise(nonoise::CNoNoisePtr holder) {
    if (!holder) return;
    ProfileLock::Hold hold(GetProfileLock());
    const nonoise::CNoNoisePtr previous = holder_;
    holder_ = std::move(holder);
    for (long i = Holder::kFFTSize; i <= Holder::kLogPlot; ++i)
        holder_->SetParameter(i, previous->GetParameter(i));
    // The kernels move to the new record now, so that none of them is left
    // reading the old one once it is released.
    MoveKernelsTo(holder_->GetNoNoise());
}

const unsigned char* NoNoise::GetProfileSettings(std::uint64_t& size) { return holder_->GetProfileSettings(size); }

bool NoNoise::SetProfileSettings(const unsigned char* data, std::uint64_t size) {
    // A load reallocates the record the kernels read.
    ProfileLock::Hold hold(GetProfileLock());
    const bool loaded = holder_->SetProfileSettings(data, size);
    TellKernelsParametersChanged();
    return loaded;
}

void NoNoise::NotifyParamChange() {
    ProfileLock::Hold hold(GetProfileLock());
    MoveKernelsTo(holder_->GetNoNoise());
}

} // namespace kwc::components
