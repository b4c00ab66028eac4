/*
 * Corrects pitch along an envelope that is drawn against a stored pitch profile. SetPitchProfile
 * keeps the keyframes and gives the engine a list derived from their values;
 * UpdateCorrectionEnvelope then samples the user's curve at those keyframes' times and gives the
 * engine one ratio for each. The profile therefore has to be set before the curve is applied, and
 * the curve applied again after the profile changes. A mutex guards the profile, and Process works
 * through the engine alone.
 */
#include "components/pitch/ManualPitchCorrection.h"

#include <cmath>

#include "components/pitch/PitchCorrectEngineLink.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"

namespace kwc::components {
namespace {

constexpr const char* kDefaultPresetName = "$$$/AudioComponents/DefaultPresetName=(Default)";
constexpr PitchCorrectRow kSplinesRow = {"$$$/Effects/PitchCorrect/Spline=Splines", "", 3, false};

// A curve value of 0.5 is no correction, 0 and 1 are 500 cents down and up.
double CorrectionRatio(float curveValue) {
    // 1200 cents make an octave, which doubles the ratio. A curve value of 0.6 is +100 cents and
    // gives 2^(100/1200), about 1.0595; 1 gives about 1.335 and 0 about 0.749. Values outside 0 to
    // 1 are not clamped.
    return std::exp2((1000.0 * static_cast<double>(curveValue) - 500.0) / 1200.0);
}

} // namespace

ManualPitchCorrection::ManualPitchCorrection()
    : MultiChannelComponentBase(
          kManualPitchCorrectionComponentID,
          LocalizeString("$$$/AudioComponents/ManualPitchCorrectionTitle=Manual Pitch Correction"), kMaxChannels) {
    engine_.SetChannels(GetNumberOfOutputChannels());
    // The position in this list is the parameter index that GetParameterInfo looks up, so the
    // order of the pushes matters and Splines comes last.
    std::vector<boost::intrusive_ptr<GenericParameterInfo>> infos;
    for (int i = 0; i < kSharedPitchCorrectRows; ++i)
        infos.push_back(MakePitchCorrectInfo(engine_, i, kSharedPitchCorrectRow[i]));
    // Splines has the bounds of Preview Mode.
    infos.push_back(MakePitchCorrectInfo(engine_, kPreviewMode, kSplinesRow));
    infos_.swap(infos);
    // The reference channel can't exceed the channel count. The bound is set once the list is in
    // place, and OnNumberOfChannelsChanged keeps it current.
    infos_[kReferenceChannel]->SetHiBound(static_cast<float>(GetNumberOfOutputChannels()));
}

ManualPitchCorrection::~ManualPitchCorrection() = default;

void ManualPitchCorrection::SetSampleRate(float rate) { SetPitchCorrectRate(*this, engine_, rate); }

void ManualPitchCorrection::SetCurrentOffset(std::int64_t offset) {
    // Kept here as well so that Clone can read it. Relaxed order is enough because the number
    // stands alone and publishes no other data.
    currentOffset_.store(offset, std::memory_order_relaxed);
    AudioFilter::SetCurrentOffset(offset);
    engine_.SetCurrentOffset(offset);
}

void ManualPitchCorrection::Process(float** inputs, float** outputs, int frames) {
    // On a refused call the outputs are left unwritten.
    if (frames <= 0 || !inputs || !outputs) return;
    DenormalGuard guard;
    engine_.ProcessWithEnvelope(inputs, outputs, frames, false);
}

void ManualPitchCorrection::Suspend() { SuspendPitchCorrectEngine(*this, engine_); }

void ManualPitchCorrection::Resume() {
    AudioFilter::Resume();
    ResumePitchCorrectEngine(*this, engine_, false);
}

int ManualPitchCorrection::GetInitialDelay() const { return static_cast<int>(engine_.GetLatency(false)); }

int ManualPitchCorrection::GetParameterCount() const { return kParameterCount; }

// Splines is held by this component and the other parameters by the engine, in natural units. The
// test is strict, so exactly 0.5 leaves Splines off.
void ManualPitchCorrection::SetParameter(int index, float value) {
    const ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return;
    if (index == kSplines)
        SetSplines(value > 0.5f);
    else
        engine_.SetParameter(index, info->FromNormalized(value));
    AudioFilter::SetParameter(index, value);
}

// Splines reads back as 0 or 1 whatever number was set: 0.7 returns as 1.
float ManualPitchCorrection::GetParameter(int index) const {
    const ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return 0.0f;
    if (index == kSplines) return GetSplines() ? 1.0f : 0.0f;
    return info->ToNormalized(engine_.GetParameter(index));
}

// Returns an empty pointer for an index out of range, which SetParameter and GetParameter use as
// their index check.
ParameterInfoPtr ManualPitchCorrection::GetParameterInfo(int index) const {
    if (index < 0 || index >= kParameterCount) return {};
    return infos_[static_cast<std::size_t>(index)];
}

int ManualPitchCorrection::GetNumFactoryPresets() { return 1; }

UTF16String ManualPitchCorrection::GetFactoryPresetName(int index) {
    return index == 0 ? LocalizeString(kDefaultPresetName) : UTF16String();
}

// Resets Splines and the default curve value; the shared parameters are not set here.
void ManualPitchCorrection::SetFactoryPreset(int index) {
    if (index != 0) return;
    SetSplines(false);
    SetDefaultValue(kInitialDefaultValue);
    EmitChangedSignal();
}

// The list must have exactly one value per parameter, which also keeps the Splines lookup in
// range. On a mismatch nothing is loaded, yet the changed signal is still sent.
bool ManualPitchCorrection::LoadParams(const PresetData& preset) {
    const std::vector<float>& values = preset.GetParamList();
    const bool loaded = values.size() == static_cast<std::size_t>(GetParameterCount());
    if (loaded) SetParameter(kSplines, values[kSplines]);
    EmitChangedSignal();
    return loaded;
}

AudioFilterPtr ManualPitchCorrection::Clone() {
    AudioFilterPtr copy = MultiChannelComponentBase::Clone();
    auto* clone = dynamic_cast<ManualPitchCorrection*>(copy.get());
    if (!clone) return copy;
    // Saved settings restore Splines alone; a copy sounds like this one.
    for (int i = 0; i < kSplines; ++i) clone->SetParameter(i, GetParameter(i));
    clone->SetDefaultValue(GetDefaultValue());
    clone->SetCurrentOffset(currentOffset_.load(std::memory_order_relaxed));
    // The envelope is spread over the selection: its start as well as its length.
    clone->SetSelectionLeft(GetSelectionLeft());
    clone->SetCurrentDuration(GetCurrentDuration());
    clone->SetSplines(GetSplines());
    // GetPitchProfile returns a copy and drops this component's lock before the clone takes its
    // own, so the two locks are never held together here.
    clone->SetPitchProfile(GetPitchProfile());
    std::vector<double> corrections;
    engine_.GetSuggestedCorrections(corrections);
    // The envelope gets a closing ratio of 1.0, as in UpdateCorrectionEnvelope.
    corrections.push_back(1.0);
    clone->engine_.SetCorrectionEnvelope(0, std::move(corrections));
    return copy;
}

void ManualPitchCorrection::SetPitchProfile(const KeyframeSet& profile) {
    std::vector<float> list;
    {
        std::lock_guard lock(profileMutex_);
        // The caller may pass the stored profile itself, which then needs no assignment.
        if (&profile != &profile_) profile_ = profile;
        list.reserve(profile_.size());
        // A value of 0.5 becomes 4. Zero stays 0 to avoid a division by zero, and still takes a
        // place so that the list matches the profile key for key.
        for (const Keyframe& k : profile_) list.push_back(k.value == 0.0f ? 0.0f : 2.0f / k.value);
    }
    engine_.SetCorrectionWL(std::move(list));
}

// A null curve leaves the engine's present envelope in place. The lock covers the sampling only
// and is released before the engine is called.
void ManualPitchCorrection::UpdateCorrectionEnvelope(KeyframeContainer::Ptr curve) {
    if (!curve) return;
    std::vector<double> ratios;
    {
        std::lock_guard lock(profileMutex_);
        ratios.reserve(profile_.size() + 1);
        for (const Keyframe& k : profile_) ratios.push_back(CorrectionRatio(curve->GetValue(k.time)));
    }
    // Ends the envelope on no correction: three keyframes give four ratios, and an empty profile
    // gives just this one.
    ratios.push_back(1.0);
    engine_.SetCorrectionEnvelope(0, std::move(ratios));
}

KeyframeSet ManualPitchCorrection::GetPitchProfile() const {
    std::lock_guard lock(profileMutex_);
    return profile_;
}

// Repeats the constructor's two channel steps for the new count.
void ManualPitchCorrection::OnNumberOfChannelsChanged(std::size_t channels) {
    engine_.SetChannels(static_cast<long>(channels));
    infos_[kReferenceChannel]->SetHiBound(static_cast<float>(channels));
}

} // namespace kwc::components
