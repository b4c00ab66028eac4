/*
 * Translates between the host's normalized parameters and selection positions and a kernel engine
 * that works in its own units. A derived constructor first calls SetupParameterInfos, which fills
 * the descriptions that SetParameter, GetParameter and the load methods convert through. Outside a
 * load a value goes straight to the engine; between StartLoadingSettings and FinishLoadingSettings
 * it waits in parked_, and the finish replays the whole array. Position mapping combines the
 * engine's processed duration with referenceDuration_, which SetCurrentDuration sets once.
 */
#include "components/generators/GeneratorComponent.h"

#include <cmath>
#include <limits>

#include "framework/ParameterInfo.h"
#include "zorcore/Strings.h"

namespace kwc::components {

namespace {

constexpr float kOriginalRateScale = 192000.0f;

bool IsSampleRate(float rate) {
    // The lower limit also turns away NaN, which fails the comparison. The upper one is compared
    // as double because the largest 32-bit integer rounds up to 2147483648 as a float, and a rate
    // of that size would then pass and overflow an integer cast.
    return rate >= 1.0f && static_cast<double>(rate) <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

GeneratorComponent::GeneratorComponent(const UTF16String& componentID, const UTF16String& title,
                                       int originalSampleRateIndex)
    : OfflineEngineComponent(componentID, title, kOfflineMaxChannels),
      originalSampleRateIndex_(originalSampleRateIndex),
      channelCount_(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0))) {}

GeneratorComponent::~GeneratorComponent() = default;

// Needs the derived class's engine through a virtual call, so it cannot run from this class's own
// constructor.
void GeneratorComponent::SetupParameterInfos(const ParameterText* texts, int count) {
    const GeneratorEngine& engine = GetGenerator();
    std::vector<ParameterInfoPtr> list;
    for (int index = 0; index < count; ++index) {
        const ParameterText& t = texts[index];
        float lo = 0.0f, hi = 0.0f;
        engine.GetBounds(t.boundsOf, lo, hi);
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(t.nameKey),
                                                                 AsciiToUTF16String(t.unitLabel), t.unit, index, lo,
                                                                 hi, t.automatable, false, 1, 6)));
    }
    parameters_.Replace(std::move(list));
    // Comes after Replace because parking reads normalized values, which are computed from the
    // descriptions just installed.
    ParkCurrentValues();
}

GenericParameterInfo* GeneratorComponent::Description(int index) const {
    // The cast holds because SetupParameterInfos puts only GenericParameterInfo objects into the
    // list. Test the result for null before use.
    return static_cast<GenericParameterInfo*>(parameters_.Find(index).get());
}

void GeneratorComponent::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate() || !IsSampleRate(sampleRate)) return;
    OfflineEngineComponent::SetSampleRate(sampleRate);
    // The hook may read bounds that depend on the rate, so it has to follow the base call.
    OnSampleRateChanged();
}

bool GeneratorComponent::CanChangeDuration() const { return true; }

bool GeneratorComponent::IsGenerator() const { return true; }

void GeneratorComponent::SetCurrentDuration(double duration) {
    OfflineEngineComponent::SetCurrentDuration(duration);
    // The first finite duration of 0 or more becomes the reference and later ones leave it alone:
    // after 48000 and then 96000 it is still 48000.
    if (awaitingFirstDuration_ && std::isfinite(duration) && duration >= 0.0) {
        referenceDuration_ = duration;
        awaitingFirstDuration_ = false;
    }
}

double GeneratorComponent::GetProcessedDuration() { return GetGenerator().GetProcessedDuration(); }

double GeneratorComponent::GetProcessedPosition(double position) {
    const double processed = GetProcessedDuration();
    // With a reference of 1000 and 500 processed, position 200 maps to 100. A reference of 0 would
    // divide by zero, so every position then maps to the processed end.
    return referenceDuration_ == 0.0 ? processed : processed * position / referenceDuration_;
}

double GeneratorComponent::GetOriginalPosition(double position) {
    const double processed = GetProcessedDuration();
    // Nothing to be rendered maps every position to the start.
    if (referenceDuration_ == 0.0 || processed == 0.0) return 0.0;
    // The inverse of GetProcessedPosition: with the same 1000 and 500, position 100 maps back to
    // 200.
    return referenceDuration_ * position / processed;
}

double GeneratorComponent::GetProcessedScale() { return 0.0; }

int GeneratorComponent::GetMaxOutputBlockSize(int frames) { return frames; }

int GeneratorComponent::OfflineProcess(float** inputs, float** outputs, int frames) {
    return GetGenerator().OfflineProcess(inputs, outputs, frames);
}

void GeneratorComponent::SetPreviewMode(bool preview) {
    SetParameter(GetGenerator().GetPreviewIndex(), preview ? 1.0f : 0.0f);
}

int GeneratorComponent::GetParameterCount() const { return GetGenerator().GetParameterCount(); }

void GeneratorComponent::SetParameter(int index, float normalized) {
    if (IsLoadingSettings()) {
        // An index outside the array is dropped, and the engine keeps its old value until the
        // replay.
        if (index >= 0 && static_cast<std::size_t>(index) < parked_.size())
            parked_[static_cast<std::size_t>(index)] = normalized;
        return;
    }
    float value = 0.0f;
    if (!parameters_.FromNormalized(index, normalized, value)) return;
    GetGenerator().SetParameter(index, value);
    AudioFilter::SetParameter(index, normalized);
}

// Reads the engine even during a load, so a value that was just parked does not show here until
// FinishLoadingSettings has replayed it.
float GeneratorComponent::GetParameter(int index) const {
    return parameters_.ToNormalized(index, GetGenerator().GetParameter(index));
}

AudioFilter::ParameterInfoPtr GeneratorComponent::GetParameterInfo(int index) const { return parameters_.Find(index); }

UTF16String GeneratorComponent::GetParameterString(int index) const {
    const ParameterInfoPtr info = parameters_.Find(index);
    if (!info) return {};
    return zorcore::NumberToString(static_cast<double>(info->FromNormalized(GetParameter(index))), 1, 2, 0, 31);
}

int GeneratorComponent::GetInitialDelay() const { return 0; }

AudioFilterPtr GeneratorComponent::Clone() {
    AudioFilterPtr copy = CloneAtSelection();
    if (!copy) return copy;
    // The copy learns its own reference at its next duration, and until then
    // maps positions as this one does.
    if (auto* generator = dynamic_cast<GeneratorComponent*>(copy.get())) {
        generator->awaitingFirstDuration_ = true;
        generator->referenceDuration_ = referenceDuration_;
    }
    return copy;
}

void GeneratorComponent::ParkCurrentValues() {
    const int count = GetParameterCount();
    parked_.assign(static_cast<std::size_t>(count), 0.0f);
    for (int i = 0; i < count; ++i) parked_[static_cast<std::size_t>(i)] = GetParameter(i);
}

void GeneratorComponent::StartLoadingSettings() {
    // A load replays every value when it finishes: those it does not bring
    // must replay as they are now.
    if (!IsLoadingSettings()) ParkCurrentValues();
    // Parking happens only on the outermost start, so a second start within the same load does not
    // overwrite values already received.
    OfflineEngineComponent::StartLoadingSettings();
}

void GeneratorComponent::FinishLoadingSettings(bool fromLoadedSettings) {
    // Without a matching start nothing was parked since the last load.
    if (!IsLoadingSettings()) ParkCurrentValues();
    // SetParameter parks for as long as IsLoadingSettings is true, so the load has to be ended
    // here before the replay, or the values would land in parked_ again.
    OfflineEngineComponent::FinishLoadingSettings(fromLoadedSettings);
    const int count = GetParameterCount();
    for (int i = 0; i < count; ++i)
        if (i != originalSampleRateIndex_) SetParameter(i, parked_[static_cast<std::size_t>(i)]);
    if (originalSampleRateIndex_ >= 0 && originalSampleRateIndex_ < count) {
        // Without loaded settings the parameter takes the current rate as a fraction of the scale:
        // 44100 / 192000 = 0.2296875.
        const float current = static_cast<float>(static_cast<std::int32_t>(GetSampleRate())) / kOriginalRateScale;
        SetParameter(originalSampleRateIndex_,
                     fromLoadedSettings ? parked_[static_cast<std::size_t>(originalSampleRateIndex_)] : current);
    }
    EmitChangedSignal();
}

void GeneratorComponent::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_ = channels;
    OfflineEngineComponent::OnNumberOfChannelsChanged(channels);
}

} // namespace kwc::components
