/*
 * Connects the host's parameters, presets and saved settings to a render engine that bends pitch
 * along a curve. Most values live in the engine and are read back from it; the spline switch is
 * also kept here, and the keyframe container is shared by both. Presets and settings carry the
 * curve as fractions of the selection, which the engine turns into absolute samples. Setting a
 * default value erases keyframes in both forms, so whoever restores a curve sets the default first
 * and the keyframes after it.
 */
#include "components/pitch/Bender.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/LogicalKeyframes.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

// A factory preset: its name, the values that differ between presets, and
// its curve. Every preset is in semitone mode with base tempo 120, tempo
// range 40 and a curve at 0.5 between its keyframes.
struct BendPreset {
    const char* nameKey;
    // Each whole step gives 16 sinc taps in the engine, so 2 reads with 32 taps and 4 with 64.
    float quality;
    // The bend in semitones at curve value 1, and downwards at 0. A value v bends by (2v - 1) x
    // semiRange: with 48, the value 0.45 gives -4.8 semitones.
    float semiRange;
    bool splines;
    // Pairs of position in the selection and curve value, both 0..1. An empty list leaves the
    // curve flat at the default value.
    std::vector<LogicalKeyframe> keyframes;
};

// Built on the first call and then kept, so references into it stay valid. The first entry, with
// the shared values below, equals the engine's initial state. In the whole-step presets the range
// is 2, so curve value 0 is two semitones down and 1 is two up.
const std::vector<BendPreset>& Presets() {
    static const std::vector<BendPreset> presets = {
        {"$$$/AudioComponents/DefaultPresetName=(Default)", 4.0f, 48.0f, false, {}},
        {"$$$/AudioComponents/BenderPresets/DownAWholeStep=Down A Whole Step",
         2.0f,
         2.0f,
         true,
         {{0.0625f, 0.5f},
          {0.1f, 0.0f},
          {0.1375f, 0.0f},
          {0.1625f, 0.0f},
          {0.8375f, 0.0f},
          {0.8625f, 0.0f},
          {0.9f, 0.0f},
          {0.9375f, 0.5f}}},
        {"$$$/AudioComponents/BenderPresets/JustWindingUp=Just Winding Up",
         3.0f,
         24.0f,
         true,
         {{0.1f, 0.0f}, {0.2f, 0.5f}}},
        {"$$$/AudioComponents/BenderPresets/Squirrely=Squirrely",
         2.0f,
         8.0f,
         true,
         {{0.0f, 0.5f},
          {0.0375f, 0.59f},
          {0.05f, 0.75f},
          {0.1f, 0.75f},
          {0.1625f, 0.0f},
          {0.1875f, 0.38f},
          {0.2f, 1.0f},
          {0.2375f, 1.0f},
          {0.3125f, 0.15f},
          {0.3375f, 0.1f},
          {0.35f, 0.9f},
          {0.5875f, 0.75f},
          {0.65f, 0.25f},
          {0.8125f, 0.5f}}},
        {"$$$/AudioComponents/BenderPresets/TurntableLosingPower=Turntable Losing Power",
         4.0f,
         48.0f,
         true,
         {{0.15f, 0.5f}, {0.925f, 0.45f}, {0.9875f, 0.15f}, {1.0f, 0.0f}}},
        {"$$$/AudioComponents/BenderPresets/UpAWholeStep=Up A Whole Step",
         2.0f,
         2.0f,
         true,
         {{0.0625f, 0.5f},
          {0.1f, 1.0f},
          {0.1375f, 1.0f},
          {0.1625f, 1.0f},
          {0.8375f, 1.0f},
          {0.8625f, 1.0f},
          {0.9f, 1.0f},
          {0.9375f, 0.5f}}},
    };
    return presets;
}

constexpr float kPresetBPMRange = 40.0f;
constexpr float kPresetBaseBPM = 120.0f;
constexpr float kPresetDefaultValue = 0.5f;

// Curve values have the range 0..1; saved keyframes beyond it are refused.
bool IsCurveValue(float v) { return v >= 0.0f && v <= 1.0f; }

// The rows stand in the order of Parameter, kQuality to kBaseBPM, and the switches below continue
// it from kUseBPM to kPreviewMode. A new parameter needs its row at the matching place.
constexpr ResamplingComponent::ValueText kValueTexts[] = {
    {"$$$/Effects/Bender/Quality=Quality", 0.0f, 6.0f},
    {"$$$/Effects/Bender/Range=Range", 1.0f, 60.0f},
    {"$$$/Effects/Bender/RangeBPM=RangeBPM", 1.0f, 800.0f},
    {"$$$/Effects/Bender/BaseBPM=BaseBPM", 12.0f, 90.0f},
};

constexpr const char* kSwitchTexts[] = {
    "$$$/Effects/Bender/UseBPM=UseBPM",
    "$$$/Effects/Bender/Splines=Splines",
    "$$$/Effects/Stretch/IsProcessing=Is Processing",
    "$$$/Effects/Stretch/PreviewMode=PreviewMode",
};

} // namespace

Bender::Bender()
    : ResamplingComponent(kBenderComponentID, LocalizeString("$$$/AudioComponents/BenderShifterTitle=Pitch Bender"),
                          kMaxChannels),
      curve_(new KeyframeContainer) {
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    channelCount_ = static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0));
    // Both sides now hold the same container: what the engine writes through its setters is what
    // curve_ reads here.
    engine_.SetKeyframeContainer(curve_);
    SetupParameterInfos(kValueTexts, std::size(kValueTexts), kSwitchTexts, std::size(kSwitchTexts),
                        "$$$/Effects/Bender/On=On", "$$$/Effects/Bender/Off=Off");
}

// Members are destroyed in reverse order of declaration, so the engine shuts down before this
// object lets go of the curve.
Bender::~Bender() = default;

void Bender::Suspend() {
    // Lowers the flag that the engine raises in OnResume and that kIsProcessing reports.
    engine_.SetProcessing(false);
    ResamplingComponent::Suspend();
}

double Bender::GetProcessedPosition(double position) { return engine_.GetProcessedPosition(position); }

double Bender::GetOriginalPosition(double position) { return engine_.GetOriginalPosition(position); }

// Goes through SetParameter so that the base class is told of the change as well as the engine.
void Bender::SetPreviewMode(bool preview) { SetParameter(kPreviewMode, preview ? 1.0f : 0.0f); }

int Bender::GetParameterCount() const { return kParameterCount; }

// Turns the normalized value into the parameter's own units for the engine and hands the base
// class the normalized one. An index or value that FromNormalized refuses changes nothing.
// Changing quality, a range, the base tempo or the mode stops a running pass and asks for a new
// one; splines and preview mode do not.
void Bender::SetParameter(int index, float normalized) {
    float v = 0.0f;
    if (!parameterInfos_.FromNormalized(index, normalized, v)) return;
    switch (index) {
    case kQuality: engine_.SetQuality(v); break;
    case kSemiRange: engine_.SetSemiRange(v); break;
    case kBPMRange: engine_.SetBPMRange(v); break;
    case kBaseBPM: engine_.SetBaseBPM(v); break;
    case kUseBPM: engine_.SetIsBPMRange(v); break;
    case kSplines: SetSplines(v >= 0.5f); break;
    case kIsProcessing: break; // read only
    case kPreviewMode: engine_.SetPreviewMode(v >= 0.5f); break;
    default: return;
    }
    ResamplingComponent::SetParameter(index, normalized);
}

// Reads the engine rather than a stored copy, so a value that a pass has limited shows up here as
// limited.
float Bender::GetParameter(int index) const {
    float v = 0.0f;
    switch (index) {
    case kQuality: v = engine_.GetQuality(); break;
    case kSemiRange: v = engine_.GetSemiRange(); break;
    case kBPMRange: v = engine_.GetBPMRange(); break;
    case kBaseBPM: v = engine_.GetBaseBPM(); break;
    case kUseBPM: v = engine_.GetIsBPMRange(); break;
    case kSplines: v = splines_ ? 1.0f : 0.0f; break;
    case kIsProcessing: v = engine_.IsProcessing() ? 1.0f : 0.0f; break;
    case kPreviewMode: v = engine_.GetPreviewMode() ? 1.0f : 0.0f; break;
    default: return 0.0f;
    }
    return parameterInfos_.ToNormalized(index, v);
}

UTF16String Bender::GetTooltipString(float value) const {
    const bool bpm = GetParameter(kUseBPM) > 0.5f;
    const double range = bpm ? engine_.GetBPMRange() : engine_.GetSemiRange();
    const UTF16String suffix = LocalizeString(bpm ? "$$$/Effects/Bender/BPMSuffix= beats per minute"
                                                  : "$$$/Effects/Bender/SemitonesSuffix= semitones");
    // Maps 0..1 to -range..range: with a range of 48, the value 0.75 gives 0.75 x 48 x 2 - 48 =
    // 24.
    return zorcore::NumberToString(static_cast<double>(value) * range * 2.0 - range, 1, 1, 0, 31) + suffix;
}

// ---------------------------------------------------------------------------
// Presets and settings

int Bender::GetNumFactoryPresets() { return static_cast<int>(Presets().size()); }

UTF16String Bender::GetFactoryPresetName(int index) { return FactoryPresetName(Presets(), index); }

void Bender::SetFactoryPreset(int index) {
    // Checked before the cast and the lookup; a bad index leaves the present settings alone.
    if (!IsFactoryPresetIndex(index, Presets().size())) return;
    const BendPreset& preset = Presets()[static_cast<std::size_t>(index)];
    splines_ = preset.splines;
    // The default value clears the keyframes; the preset's curve comes last.
    engine_.SetQuality(preset.quality);
    // Semitone mode. The tempo values are set all the same, so none from earlier use remain to be
    // shown or saved.
    engine_.SetIsBPMRange(0.0f);
    engine_.SetSemiRange(preset.semiRange);
    engine_.SetBPMRange(kPresetBPMRange);
    engine_.SetBaseBPM(kPresetBaseBPM);
    // Set ahead of the keyframes, because the engine prepares the spline as it rebuilds the curve
    // from them.
    engine_.SetSplines(splines_);
    engine_.SetDefaultValue(kPresetDefaultValue);
    engine_.SetLogicalKeyframes(preset.keyframes);
    SetParameterAutomated(kQuality, GetParameter(kQuality));
    EmitChangedSignal();
}

// Saves the curve in its logical form, so it can be laid over a selection of another place or
// length when loaded.
bool Bender::SaveSettings(PresetData& preset) {
    preset.Clear();
    preset.SetVersion(kPresetVersion);
    preset.SetPresetType(zoraudiofilterhost::kPresetTypeCustom);
    // A cleared preset has no custom section; without one the settings would
    // be lost while the save still reported success.
    zorcore::proplist::PropList& list = preset.EnsureCustomDataSection();
    list.SetFloat(keys::kQuality, engine_.GetQuality());
    list.SetFloat(keys::kSemiRange, engine_.GetSemiRange());
    list.SetFloat(keys::kBPMRange, engine_.GetBPMRange());
    list.SetFloat(keys::kBaseBPM, engine_.GetBaseBPM());
    list.SetFloat(keys::kIsBPMRange, engine_.GetIsBPMRange());
    list.SetFloat(keys::kDefaultValue, curve_->GetDefaultValue());
    list.SetBool(keys::kSplines, splines_);
    list.SetFloatVector(keys::kLogicalKeyframes, FlattenLogicalKeyframes(engine_.GetLogicalKeyframes()));
    return true;
}

// Returns false, with nothing changed, for another version or an unknown preset type. Custom
// settings are applied in part when only some keys can be used.
bool Bender::LoadSettings(const PresetData& preset) {
    if (preset.GetVersion() != kPresetVersion) return false;
    switch (preset.GetPresetType()) {
    case zoraudiofilterhost::kPresetTypeFactory:
        return ApplyFactoryPresetsNamed(*this, preset.GetFactoryPresetName(), [this](int i) { SetFactoryPreset(i); });
    case zoraudiofilterhost::kPresetTypeCustom: {
        const zorcore::proplist::PropList* list = preset.GetCustomDataSection();
        // Settings without a custom section count as loaded: nothing changes, but listeners are
        // still signalled.
        if (!list) {
            EmitChangedSignal();
            return true;
        }
        // Read and checked before anything changes. A key that is missing, of
        // another type or not a number leaves its part as it is.
        std::optional<bool> splines;
        if (bool on = false; list->GetBool(keys::kSplines, on)) splines = on;
        std::optional<float> defaultValue;
        if (float v = 0.0f; list->GetFloat(keys::kDefaultValue, v) && std::isfinite(v))
            defaultValue = std::clamp(v, 0.0f, 1.0f);
        std::optional<std::vector<LogicalKeyframe>> keyframes;
        if (std::vector<float> flat; list->GetFloatVector(keys::kLogicalKeyframes, flat))
            keyframes = ReadLogicalKeyframes(flat, IsCurveValue);
        // The order here fixes the indices 0 to 4 used when the values are applied below.
        const std::string* valueKeys[] = {&keys::kQuality, &keys::kSemiRange, &keys::kBPMRange, &keys::kBaseBPM,
                                          &keys::kIsBPMRange};
        std::optional<float> values[std::size(valueKeys)];
        for (std::size_t i = 0; i < std::size(valueKeys); ++i)
            if (float v = 0.0f; list->GetFloat(*valueKeys[i], v) && std::isfinite(v)) values[i] = v;

        if (splines) {
            splines_ = *splines;
            engine_.SetSplines(splines_);
        }
        // Must come before the keyframes, since it clears them. A default without usable keyframes
        // therefore leaves a flat curve.
        if (defaultValue) engine_.SetDefaultValue(*defaultValue);
        if (keyframes) engine_.SetLogicalKeyframes(*keyframes);
        // These are not limited here. In semitone mode, a saved range of 100 stays until the next
        // pass begins and limits it to 60.
        if (values[0]) engine_.SetQuality(*values[0]);
        if (values[1]) engine_.SetSemiRange(*values[1]);
        if (values[2]) engine_.SetBPMRange(*values[2]);
        if (values[3]) engine_.SetBaseBPM(*values[3]);
        if (values[4]) engine_.SetIsBPMRange(*values[4]);
        EmitChangedSignal();
        return true;
    }
    default: return false;
    }
}

// Completes the base class's copy with the curve and the selection. The clone keeps its own
// container, so later edits to one curve do not reach the other.
AudioFilterPtr Bender::Clone() {
    AudioFilterPtr copy = ResamplingComponent::Clone();
    auto* bender = dynamic_cast<Bender*>(copy.get());
    // A copy that is not a Bender, or is null, goes back as the base class made it.
    if (!bender) return copy;
    bender->engine_.SetDefaultValue(curve_->GetDefaultValue());
    // The settings brought the logical keyframes; SetKeyframes below rebuilds
    // them only for a selection with a length.
    bender->engine_.SetLogicalKeyframes(engine_.GetLogicalKeyframes());
    // The selection is copied ahead of the absolute keyframes, because the engine uses its start
    // and length to work out logical positions: with start 1000 and length 4000, a keyframe at
    // sample 3000 becomes 0.5.
    const double left = GetSelectionLeft();
    bender->SetCurrentOffset(LogicalSample(left));
    bender->SetSelectionLeft(left);
    bender->SetCurrentDuration(GetCurrentDuration());
    KeyframeSet keyframes;
    curve_->GetKeyframes(keyframes);
    bender->engine_.SetKeyframes(keyframes);
    bender->splines_ = splines_;
    bender->engine_.SetSplines(splines_);
    bender->curve_->SetSampleRange(LogicalSample(left), LogicalSample(GetCurrentDuration()));
    return copy;
}

// ---------------------------------------------------------------------------
// The curve

void Bender::GetLogicalKeyframes(std::vector<LogicalKeyframe>& out) const { out = engine_.GetLogicalKeyframes(); }

void Bender::GetKeyframes(KeyframeSet& out) const { curve_->GetKeyframes(out); }

// One value that is not finite makes the engine refuse the whole set.
void Bender::SetKeyframes(const KeyframeSet& keyframes) { engine_.SetKeyframes(keyframes); }

// Removes the keyframes in both forms but, unlike SetDefaultValue, leaves the default value alone.
void Bender::ResetKeyframes() { engine_.ResetKeyframes(); }

// Logical positions stay the same while their samples are worked out again: for a selection at
// 1000 of length 10000, position 0.1 falls on sample 2000.
void Bender::UpdateAbsoluteKeyframes() { engine_.UpdateAbsoluteKeyframes(); }

float Bender::GetDefaultValue() const { return curve_->GetDefaultValue(); }

// Drops all keyframes when the value is accepted. The range 0..1 is not enforced here; the render
// limits each value as it reads.
void Bender::SetDefaultValue(float value) {
    if (std::isfinite(value)) engine_.SetDefaultValue(value);
}

bool Bender::GetSplines() const { return splines_; }

void Bender::SetSplines(bool on) {
    splines_ = on;
    engine_.SetSplines(on);
}

// Fills the container passed in, which need not be this component's own, from the logical
// keyframes. A null container is ignored.
void Bender::ConvertToAbsoluteKeyframes(const KeyframeContainer::Ptr& curve, double start, double duration) {
    engine_.ConvertToAbsoluteKeyframes(curve, start, duration);
}

} // namespace kwc::components
