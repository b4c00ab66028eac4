#include "components/amplitude/VolumeEnvelope.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

#include "dsp/core/FiniteSamples.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/LogicalKeyframes.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

std::int64_t ToSample(double samples) { return LogicalSample(samples); }

double SelectionStart(double left) { return std::isfinite(left) ? left : 0.0; }

// A length that is negative, NaN or infinite spans nothing.
double SelectionLength(double duration) { return std::isfinite(duration) && duration > 0.0 ? duration : 0.0; }

} // namespace

UTF16String MinusInfinityText() { return UTF16String(u"-\u221e"); }

VolumeEnvelope::VolumeEnvelope(const UTF16String& componentID, const UTF16String& title,
                               const std::vector<EnvelopePreset>& presets, float presetDefaultValue)
    : MultiChannelComponentBase(componentID, title, kMaxChannels),
      presets_(presets),
      presetDefaultValue_(presetDefaultValue),
      channelCount_(static_cast<std::size_t>(std::clamp(GetNumberOfOutputChannels(), 0, kMaxChannels))),
      curve_(new KeyframeContainer()) {
    std::vector<ParameterInfoPtr> list;
    list.push_back(ParameterInfoPtr(new BoolParameterInfo(LocalizeString("$$$/Effects/VolumeEnvelope/Splines=Splines"),
                                                          UTF16String(),
                                                          LocalizeString("$$$/Effects/VolumeEnvelope/On=On"),
                                                          LocalizeString("$$$/Effects/VolumeEnvelope/Off=Off"),
                                                          false)));
    parameterInfos_.Replace(std::move(list));
}

VolumeEnvelope::~VolumeEnvelope() = default;

// ---------------------------------------------------------------------------
// Host operations

void VolumeEnvelope::SetSampleRate(float sampleRate) {
    if (sampleRate != GetSampleRate()) MultiChannelComponentBase::SetSampleRate(sampleRate);
}

void VolumeEnvelope::SetCurrentOffset(std::int64_t offset) {
    currentOffset_.store(offset, std::memory_order_relaxed);
    MultiChannelComponentBase::SetCurrentOffset(offset);
}

void VolumeEnvelope::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_.store(std::min<std::size_t>(channels, kMaxChannels), std::memory_order_relaxed);
}

void VolumeEnvelope::Resume() {
    MultiChannelComponentBase::Resume();
    // Sized here for the host's block, so that Process finds it ready.
    ReserveGainBuffer(GetBlockSize());
}

bool VolumeEnvelope::ReserveGainBuffer(int frames) {
    if (frames <= gainBufferCapacity_) return true;
    gainBuffer_.reset(new (std::nothrow) float[static_cast<std::size_t>(frames)]());
    gainBufferCapacity_ = gainBuffer_ ? frames : 0;
    return gainBuffer_ != nullptr;
}

void VolumeEnvelope::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard guard;
    if (frames <= 0 || outputs == nullptr) return;
    const std::size_t channels = channelCount_.load(std::memory_order_relaxed);
    // Grows only for a block longer than every one before (and than the host's
    // block size, which Resume reserved).
    if (!ReserveGainBuffer(frames)) {
        for (std::size_t c = 0; c < channels; ++c)
            if (outputs[c]) std::fill(outputs[c], outputs[c] + frames, 0.0f);
        return;
    }
    float* gain = gainBuffer_.get();
    if (!curve_->GetValues(currentOffset_.load(std::memory_order_relaxed), frames, gain))
        std::fill(gain, gain + frames, curve_->GetDefaultValue());
    // One conversion per sample serves every channel.
    for (int i = 0; i < frames; ++i) gain[i] = GetAmplificationFactorFromNormalizedValue(gain[i]);
    for (std::size_t c = 0; c < channels; ++c) {
        float* out = outputs[c];
        if (!out) continue;
        const float* in = inputs ? inputs[c] : nullptr;
        if (!in) {
            std::fill(out, out + frames, 0.0f);
            continue;
        }
        for (int i = 0; i < frames; ++i) out[i] = gain[i] * dsp::FiniteOrSilence(in[i]);
    }
}

int VolumeEnvelope::GetParameterCount() const { return 1; }

void VolumeEnvelope::SetParameter(int index, float normalized) {
    if (index != kSplinesIndex) return;
    float value = 0.0f;
    if (!parameterInfos_.FromNormalized(index, normalized, value)) return;
    SetSplines(value >= 0.5f);
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float VolumeEnvelope::GetParameter(int index) const {
    if (index != kSplinesIndex) return 0.0f;
    return parameterInfos_.ToNormalized(index, GetSplines() ? 1.0f : 0.0f);
}

AudioFilter::ParameterInfoPtr VolumeEnvelope::GetParameterInfo(int index) const { return parameterInfos_.Find(index); }

float VolumeEnvelope::GetCurrentPresetVersion() { return GetPresetVersion(); }

// ---------------------------------------------------------------------------
// Settings

bool VolumeEnvelope::SaveSettings(PresetData& preset) {
    preset.Clear();
    preset.SetVersion(GetPresetVersion());
    preset.SetPresetType(zoraudiofilterhost::kPresetTypeCustom);
    // A cleared preset has no custom section; without one the curve would be
    // lost while the save still reported success.
    zorcore::proplist::PropList& list = preset.EnsureCustomDataSection();
    list.SetFloat(keys::kDefaultValue, curve_->GetDefaultValue());
    list.SetBool(keys::kSplines, GetSplines());
    list.SetFloatVector(keys::kLogicalKeyframes, FlattenLogicalKeyframes(logicalKeyframes_));
    return true;
}

bool VolumeEnvelope::LoadSettings(const PresetData& preset) {
    if (preset.GetVersion() != GetPresetVersion()) return false;
    switch (preset.GetPresetType()) {
    case zoraudiofilterhost::kPresetTypeFactory:
        return ApplyFactoryPresetsNamed(*this, preset.GetFactoryPresetName(), [this](int i) {
            SetFactoryPreset(i);
            SetParameterAutomated(kSplinesIndex, GetParameter(kSplinesIndex));
        });
    case zoraudiofilterhost::kPresetTypeCustom: {
        // Everything is read and checked before anything changes. A key that is
        // missing, of another type or unusable leaves its part as it is.
        std::optional<std::vector<LogicalKeyframe>> keyframes;
        std::optional<bool> splines;
        std::optional<float> defaultValue;
        if (const zorcore::proplist::PropList* list = preset.GetCustomDataSection()) {
            std::vector<float> flat;
            if (list->GetFloatVector(keys::kLogicalKeyframes, flat))
                keyframes = ReadLogicalKeyframes(flat, [this](float a) { return IsUsableAmplificationFactor(a); });
            bool on = false;
            if (list->GetBool(keys::kSplines, on)) splines = on;
            float value = 0.0f;
            if (list->GetFloat(keys::kDefaultValue, value) && IsUsableNormalizedValue(value)) defaultValue = value;
        }
        if (keyframes) {
            logicalKeyframes_.swap(*keyframes);
            UpdateAbsoluteKeyframes();
        }
        if (splines) SetSplines(*splines);
        if (defaultValue) curve_->SetDefaultValue(*defaultValue);
        SetParameterAutomated(kSplinesIndex, GetParameter(kSplinesIndex));
        EmitChangedSignal();
        return true;
    }
    default: return false;
    }
}

AudioFilterPtr VolumeEnvelope::Clone() {
    AudioFilterPtr copy = MultiChannelComponentBase::Clone();
    auto* envelope = dynamic_cast<VolumeEnvelope*>(copy.get());
    if (!envelope) return copy;
    envelope->curve_->Clear();
    // The logical keyframes are copied rather than emptied: SetKeyframes below
    // rebuilds them only for a selection with a length, and without one the
    // copy would otherwise save an empty curve.
    envelope->logicalKeyframes_ = logicalKeyframes_;
    envelope->curve_->SetDefaultValue(curve_->GetDefaultValue());
    envelope->SetCurrentOffset(currentOffset_.load(std::memory_order_relaxed));
    envelope->SetSelectionLeft(GetSelectionLeft());
    envelope->SetCurrentDuration(GetCurrentDuration());
    KeyframeSet keyframes;
    curve_->GetKeyframes(keyframes);
    envelope->SetKeyframes(keyframes);
    envelope->SetSplines(GetSplines());
    envelope->curve_->SetSampleRange(ToSample(SelectionStart(GetSelectionLeft())),
                                     ToSample(SelectionLength(GetCurrentDuration())));
    envelope->PrepareCurveForAudio();
    return copy;
}

// ---------------------------------------------------------------------------
// Value domains

void VolumeEnvelope::GetLogicalKeyframes(std::vector<LogicalKeyframe>& out) const { out = logicalKeyframes_; }

float VolumeEnvelope::GetNormalizedValueFromAmplificationFactor(float amplification) const { return amplification; }

float VolumeEnvelope::GetAmplificationFactorFromNormalizedValue(float normalized) const { return normalized; }

bool VolumeEnvelope::IsUsableNormalizedValue(float normalized) const {
    // Every value between two usable ones is usable too, since the gain is
    // monotone in the normalized value and the spline never overshoots: the
    // curve then never yields a gain that is not finite.
    return std::isfinite(normalized) && std::isfinite(GetAmplificationFactorFromNormalizedValue(normalized));
}

bool VolumeEnvelope::IsUsableAmplificationFactor(float amplification) const {
    return std::isfinite(amplification) &&
           IsUsableNormalizedValue(GetNormalizedValueFromAmplificationFactor(amplification));
}

UTF16String VolumeEnvelope::GetTooltipString(float value) const {
    const float percent = value * 100.0f;
    const float decibels = 20.0f * std::log10(std::max(value, 1e-15f));
    const UTF16String replacements[10] = {
        zorcore::NumberToString(percent, 1, 1, 0, 31),
        decibels <= kMinusInfinityDecibels ? MinusInfinityText() : zorcore::NumberToString(decibels, 1, 1, 0, 31),
    };
    return zorcore::ReplaceInString(AsciiToUTF16String("@0% (@1 dB)"), replacements);
}

// ---------------------------------------------------------------------------
// The two forms of the curve

void VolumeEnvelope::UpdateAbsoluteKeyframes() {
    const double start = SelectionStart(GetSelectionLeft());
    const double duration = SelectionLength(GetCurrentDuration());
    curve_->SetSampleRange(ToSample(start), ToSample(duration));

    // Built aside and handed over whole, so that a block processed meanwhile
    // sees the old curve or the new one and never a partly built one.
    curve_->ReplaceKeyframes(AbsoluteKeyframes(logicalKeyframes_, start, duration, [this](float amplification) {
        return GetNormalizedValueFromAmplificationFactor(amplification);
    }));
    PrepareCurveForAudio();
}

void VolumeEnvelope::SetKeyframes(const KeyframeSet& keyframes) {
    for (const Keyframe& k : keyframes)
        if (!IsUsableNormalizedValue(k.value)) return;
    // The curve covers the selection that its logical form is taken relative
    // to, so that its spline plays as saved settings will rebuild it.
    if (const double duration = SelectionLength(GetCurrentDuration()); duration > 0.0)
        curve_->SetSampleRange(ToSample(SelectionStart(GetSelectionLeft())), ToSample(duration));
    curve_->SetKeyframes(keyframes, true);
    SetLogicalKeyframesFromCurve(keyframes);
    if (GetSplines()) curve_->EnableSplines(true);
    PrepareCurveForAudio();
}

void VolumeEnvelope::SetLogicalKeyframesFromCurve(const KeyframeSet& keyframes) {
    const double duration = SelectionLength(GetCurrentDuration());
    if (!(duration > 0.0)) return; // no selection to be relative to: the logical form stays
    const double start = SelectionStart(GetSelectionLeft());
    std::vector<LogicalKeyframe> logical;
    logical.reserve(keyframes.size());
    for (const Keyframe& k : keyframes)
        logical.emplace_back(static_cast<float>((static_cast<double>(k.time) - start) / duration),
                             GetAmplificationFactorFromNormalizedValue(k.value));
    // Keyframes the host placed outside the selection are saved at its edges,
    // so that saved settings always read back as they were written.
    CleanLogicalKeyframes(logical, [this](float a) { return IsUsableAmplificationFactor(a); });
    logicalKeyframes_.swap(logical);
}

void VolumeEnvelope::GetKeyframes(KeyframeSet& out) const { curve_->GetKeyframes(out); }

void VolumeEnvelope::ResetKeyframes() {
    logicalKeyframes_.clear();
    UpdateAbsoluteKeyframes();
}

void VolumeEnvelope::SetDefaultValue(float value) {
    if (!IsUsableNormalizedValue(value)) return;
    curve_->Clear();
    logicalKeyframes_.clear();
    curve_->SetDefaultValue(value);
}

float VolumeEnvelope::GetDefaultValue() const { return curve_->GetDefaultValue(); }

void VolumeEnvelope::SetSplines(bool on) {
    splines_.store(on, std::memory_order_relaxed);
    curve_->EnableSplines(on);
    PrepareCurveForAudio();
}

bool VolumeEnvelope::GetSplines() const { return splines_.load(std::memory_order_relaxed); }

void VolumeEnvelope::PrepareCurveForAudio() {
    // The spline is rebuilt on the first evaluation after a change; doing it
    // here keeps that rebuild, and its allocations, off the audio thread.
    curve_->CanShowSplines();
}

int VolumeEnvelope::GetNumFactoryPresets() { return static_cast<int>(presets_.size()); }

UTF16String VolumeEnvelope::GetFactoryPresetName(int index) { return FactoryPresetName(presets_, index); }

void VolumeEnvelope::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, presets_.size())) return;
    const EnvelopePreset& preset = presets_[static_cast<std::size_t>(index)];
    splines_.store(preset.splines, std::memory_order_relaxed);
    logicalKeyframes_ = preset.keyframes;
    curve_->EnableSplines(preset.splines);
    curve_->SetDefaultValue(presetDefaultValue_);
    UpdateAbsoluteKeyframes();
    EmitChangedSignal();
}

} // namespace kwc::components
