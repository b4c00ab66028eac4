/*
 * Puts the stretch engine behind the host's parameter interface. The host speaks in normalized
 * values; the parameter list converts them to the natural units in which the engine keeps, limits
 * and links them, and reading goes the same way back. Factory presets and saved lists share one
 * path that sets the values in a fixed order, because setting one value can change others in the
 * engine. Saving adds the output length, from which loading can work out a new stretch for a
 * selection of another size.
 */
#include "components/pitch/Stretch.h"

#include <cmath>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"
#include "zorcore/Strings.h"

namespace kwc::components {

namespace {

constexpr const char* kSemitones = "$$$/Effects/Stretch/Semitones=Semitones";

// What the host is shown for one parameter. The limits are not here: they come from the engine, so
// the two cannot drift apart. Where semitones is set, unitLabel is not used.
struct Description {
    const char* nameKey; // localized, but for index 11
    const char* unitLabel;
    bool semitones;      // the localized "Semitones" as the unit label
    AudioFilterParameterInfoUnit unit;
    bool automatable;
};

constexpr AudioFilterParameterInfoUnit kPlain = zoraudiofilterhost::kParameterUnitPlain;
// The position in the table is the engine's value index, so the rows must keep the engine's order.
// A row dropped by mistake would still compile: the names after it would shift by one and the last
// key would be null.
constexpr Description kDescriptions[Stretch::kParameterCount] = {
    {"$$$/Effects/Stretch/Percent=Stretch Amount", "%", false, zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/Stretch/Percent2=Final Stretch Amount", "%", false, zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/Stretch/PreservePitch=Preserve Pitch", "", false, kPlain, false},
    {"$$$/Effects/Stretch/GlidingStretch=Gliding Stretch", "", false, kPlain, true},
    {"$$$/Effects/Stretch/Cutoff=Splicing Frequency", "Hz", false, zoraudiofilterhost::kParameterUnitHertz, true},
    {"$$$/Effects/Stretch/Overlapping=Overlapping", "%", false, zoraudiofilterhost::kParameterUnit4, true},
    {"$$$/Effects/Stretch/Automatic=Choose Appropriate Defaults", "", false, kPlain, true},
    {"$$$/Effects/Stretch/Quality=Precision", "", false, kPlain, true},
    {"$$$/Effects/Stretch/ConstantVowels=Constant Vowels", "", false, kPlain, true},
    {"$$$/Effects/Stretch/SoloVoice=Solo Instrument or Voice", "", false, kPlain, true},
    {"$$$/Effects/Stretch/PreserveFormant=Preserve Speech Characteristics", "", false, kPlain, true},
    {"FormantShift", "", true, kPlain, true},
    {"$$$/Effects/Stretch/PitchShift=Pitch Shift", "", true, kPlain, true},
    {"$$$/Effects/Stretch/UseOutsideEngine=Use Outside Engine", "", false, kPlain, true},
    {"$$$/Effects/Stretch/NewDuration=New Duration", "", false, kPlain, true},
    {"$$$/Effects/Stretch/LockStretchAndPitchShift=Lock Stretch and Pitch Shift", "", false, kPlain, false},
    {"$$$/Effects/Stretch/PitchShift2=Final Pitch Shift", "", true, kPlain, true},
    {"$$$/Effects/Stretch/PitchCoherence=Pitch Coherence", "", false, kPlain, true},
    {"$$$/Effects/Stretch/LockDuration=Lock Duration", "", false, kPlain, false},
    {"$$$/Effects/Stretch/Spectral=Spectral", "", false, kPlain, false},
    {"$$$/Effects/Stretch/IsProcessing=Is Processing", "", false, kPlain, false},
    {"$$$/Effects/Stretch/PreviewMode=PreviewMode", "", false, kPlain, false},
    {"$$$/Effects/Stretch/VocoderMode=Vocoder Mode", "", false, kPlain, true},
};

// Values are normalized and stand at their parameter index. On a straight scale between the
// engine's limits of 12.5 and 800, a stretch of 0.111111 is 12.5 + 0.111111 * 787.5 = 100 percent.
struct StretchPresetRow {
    const char* nameKey;
    float values[Stretch::kParameterCount];
};

// On a straight scale from -0.5 to 1.49 these land on 0 and 1. The plain 0.0f and 1.0f in the rows
// land on the limits themselves and still read as off and on, since the threshold is 0.5.
constexpr float kOff = 0.251256f, kOn = 0.753769f;
// clang-format off
constexpr StretchPresetRow kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0.111111f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, kOff, kOn, 0.5f, 0.5f, kOn, 0.111111f,
      kOff, 0.5f, 0.25f, 0.0f, 0.00503f, kOff, 0.0f, 1.0f}},
    {"$$$/AudioComponents/StretchPresets/CuttingPower=Cutting Power",
     {0.111111f, 0.619048f, kOn, 1.0f, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.111111f,
      1.0f, 0.113012f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 1.0f}},
    {"$$$/AudioComponents/StretchPresets/DoubleSpeed=Double Speed",
     {0.0412698f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 0.0f, 0.0f, 0.5f, 0.666667f, kOn,
      0.0412698f, 0.0f, 0.5f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 1.0f}},
    {"$$$/AudioComponents/StretchPresets/FastTalker=Fast Talker",
     {0.0412698f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 1.0f, 1.0f, 0.5f, 0.5f, kOn, 0.0412698f,
      kOff, 0.5f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 1.0f}},
    {"$$$/AudioComponents/StretchPresets/Helium=Helium",
     {0.111111f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 1.0f, 0.0f, 0.5f, 0.611111f, kOn,
      0.111111f, kOff, 0.5f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 0.0f}},
    {"$$$/AudioComponents/StretchPresets/LowerPitch=Lower Pitch",
     {0.111111f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 1.0f, 0.0f, 0.5f, 0.430556f, kOn,
      0.111111f, kOff, 0.5f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 0.0f}},
    {"$$$/AudioComponents/StretchPresets/RaisePitch=Raise Pitch",
     {0.111111f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 1.0f, 0.0f, 0.5f, 0.555556f, kOn,
      0.111111f, kOff, 0.5f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 0.0f}},
    {"$$$/AudioComponents/StretchPresets/SlowDown=Slow Down",
     {0.174603f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 1.0f, kOn, 0.5f, 0.5f, kOn, 0.174603f,
      kOff, 0.5f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 0.0f}},
    {"$$$/AudioComponents/StretchPresets/SpeedUp=Speed Up",
     {0.0666667f, 0.111111f, kOn, kOff, 0.0117647f, 0.68f, kOff, 1.0f, kOff, 1.0f, kOn, 0.5f, 0.5f, kOn, 0.0666667f,
      kOff, 0.5f, 0.25f, 0.0f, 0.0f, kOff, 0.0f, 0.0f}},
};
// clang-format on

constexpr int kUseOutsideEngine = StretchDSP::kUseOutsideEngine;
constexpr int kLock = StretchDSP::kLock;

} // namespace

Stretch::Stretch()
    : OfflineEngineComponent(kStretchComponentID, LocalizeString("$$$/AudioComponents/StretchTitle=Stretch and Pitch"),
                             kOfflineMaxChannels),
      channelCount_(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0))) {
    // Needs the engine's limits, so it runs in the body, when engine_ is already constructed
    // although it is the last member.
    SetupParameterInfos();
}

Stretch::~Stretch() = default;

void Stretch::SetupParameterInfos() {
    const UTF16String semitones = LocalizeString(kSemitones);
    std::vector<ParameterInfoPtr> list;
    for (int index = 0; index < kParameterCount; ++index) {
        const Description& d = kDescriptions[index];
        float lo = 0.0f, hi = 0.0f;
        // An index the engine does not know would leave both limits at 0.
        engine_.GetParameterBounds(index, lo, hi);
        const UTF16String name = index == StretchDSP::kFormantShift ? AsciiToUTF16String(d.nameKey)
                                                                      : LocalizeString(d.nameKey);
        const UTF16String unit = d.semitones ? semitones : AsciiToUTF16String(d.unitLabel);
        list.push_back(ParameterInfoPtr(
            new GenericParameterInfo(name, unit, d.unit, index, lo, hi, d.automatable, false, 1, 6)));
    }
    parameterInfos_.Replace(std::move(list));
}

// Ignores a rate that is unchanged or out of range. The range test is written in the negative so
// that NaN, which fails every comparison, is turned away as well. The upper limit lies just below
// the largest 32-bit signed integer.
void Stretch::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate() || !(sampleRate >= 1.0f && sampleRate < 2.1e9f)) return;
    OfflineEngineComponent::SetSampleRate(sampleRate);
}

bool Stretch::CanChangeDuration() const { return true; }
double Stretch::GetProcessedDuration() { return 0.0; }
double Stretch::GetProcessedPosition(double position) { return engine_.GetProcessedPosition(position); }
double Stretch::GetOriginalPosition(double position) { return engine_.GetOriginalPosition(position); }
double Stretch::GetProcessedScale() { return engine_.GetProcessedScale(); }
int Stretch::GetMaxOutputBlockSize(int frames) { return engine_.GetMaxOutputBlockSize(frames); }
// The buffers and the frame count passed in are not used; the engine's step takes no arguments.
int Stretch::OfflineProcess(float**, float**, int) { return engine_.OfflineProcess(); }
int Stretch::GetInitialDelay() const { return 0; }

void Stretch::Suspend() {
    OfflineEngineComponent::Suspend();
    // The engine's own step also marks it as no longer processing.
    engine_.Suspend();
}

void Stretch::SetDoSpectral(bool on) { SetParameter(StretchDSP::kSpectral, on ? 1.0f : 0.0f); }

// Goes to the engine directly because SetParameter turns this index away. During a run the engine
// ignores the change, and GetParameter, which asks the engine, then still reports the mode in
// force.
void Stretch::SetPreviewMode(bool on) {
    const float n = on ? 1.0f : 0.0f;
    float normalized = n, value = 0.0f;
    if (!parameterInfos_.FromNormalized(StretchDSP::kPreviewMode, normalized, value)) return;
    engine_.SetParameter(StretchDSP::kPreviewMode, value);
    AudioFilter::SetParameter(StretchDSP::kPreviewMode, n);
}

int Stretch::GetParameterCount() const { return kParameterCount; }

void Stretch::SetParameter(int index, float normalized) {
    // Previewing is switched through SetPreviewMode only.
    if (index == StretchDSP::kPreviewMode) return;
    SetParameter_Impl(index, normalized);
}

// An index or value the list cannot convert changes nothing. Otherwise the engine gets the natural
// value and the base class the normalized one. The engine may limit the value or change linked
// ones, so the base class can hold something else than the engine does.
void Stretch::SetParameter_Impl(int index, float normalized) {
    float value = 0.0f;
    if (!parameterInfos_.FromNormalized(index, normalized, value)) return;
    engine_.SetParameter(index, value);
    AudioFilter::SetParameter(index, normalized);
}

// Asks the engine instead of returning what was last set, so changes made by links show up: with
// the lock on, a stretch of 200 percent makes the pitch shift read as -12 semitones.
float Stretch::GetParameter(int index) const {
    return parameterInfos_.ToNormalized(index, engine_.GetParameter(index));
}

AudioFilter::ParameterInfoPtr Stretch::GetParameterInfo(int index) const { return parameterInfos_.Find(index); }

UTF16String Stretch::GetParameterString(int index) const {
    const ParameterInfoPtr info = parameterInfos_.Find(index);
    if (!info) return {};
    // The engine's value is normalized by GetParameter and converted back here, so the text is in
    // natural units.
    return zorcore::NumberToString(static_cast<double>(info->FromNormalized(GetParameter(index))), 1, 2, 0, 31);
}

// These two skip the parameter list, which ends at index 22, and the base class is not told. The
// engine still limits them, to 0.3 to 2 and 10 to 100.
void Stretch::SetAdditionalOutsideParams(float value23, float value24) {
    engine_.SetParameter(StretchDSP::kOutsideOptionA, value23);
    engine_.SetParameter(StretchDSP::kOutsideOptionB, value24);
}

int Stretch::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String Stretch::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// The order decides the result, as later values overwrite what earlier ones derived. New duration
// (14) is copied onto the stretch (0), so a row has to give both the same number, as the presets
// above do. The entries for processing and preview mode have no effect, since neither can be set
// this way.
void Stretch::ApplyInPresetOrder(const float* values, std::size_t count) {
    if (count > std::size_t(kUseOutsideEngine)) SetParameterAutomated(kUseOutsideEngine, values[kUseOutsideEngine]);
    // The lock goes before the amounts so that they are linked while they arrive. In Cutting Power
    // the final stretch of 500 percent derives a shift of about -27.86 semitones, which is also
    // what the row's own 0.113012 stands for on a straight scale.
    if (count > std::size_t(kLock)) SetParameterAutomated(kLock, values[kLock]);
    for (std::size_t i = 0; i < count; ++i) SetParameterAutomated(static_cast<int>(i), values[i]);
}

void Stretch::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    const StretchPresetRow& row = kPresets[static_cast<std::size_t>(index)];
    ApplyInPresetOrder(row.values, std::size(row.values));
}

// A list that is one short is accepted too. It lacks the last value, the vocoder mode, which then
// keeps its current setting.
bool Stretch::ValidateParamCount(int count) { return count == kParameterCount || count == kParameterCount - 1; }

// The count is checked before the first value is set, so a refused list leaves the settings as
// they were.
bool Stretch::LoadParams(const PresetData& preset) {
    const std::vector<float>& list = preset.GetParamList();
    if (!ValidateParamCount(static_cast<int>(list.size()))) return false;
    ApplyInPresetOrder(list.data(), list.size());
    return true;
}

// The length counts the initial stretch only: 441000 frames at 44100 Hz and 200 percent are saved
// as 20 seconds.
bool Stretch::SaveSettings(PresetData& preset) {
    preset.Clear();
    std::vector<float> params;
    SaveParams(params);
    preset.SetParamList(params);
    preset.SetVersion(GetCurrentPresetVersion());
    preset.SetPresetType(zoraudiofilterhost::kPresetTypeCustom);
    // The output length in seconds.
    const double duration = static_cast<double>(engine_.GetDuration()) *
                            static_cast<double>(engine_.GetParameter(StretchDSP::kStretch)) / 100.0 /
                            static_cast<double>(GetSampleRate());
    // A sample rate of 0 would make the quotient infinite or NaN. Zero is stored instead, which
    // LoadCustomData accepts and takes as no length to restore.
    preset.EnsureCustomDataSection().SetDouble(keys::kDuration, std::isfinite(duration) ? duration : 0.0);
    return true;
}

bool Stretch::LoadCustomData(const PresetData& preset) {
    double seconds = 0.0;
    const zorcore::proplist::PropList* section = preset.GetCustomDataSection();
    // A section without the duration is refused before anything changes; a
    // duration that is not a finite length is refused too and the previous
    // settings stay.
    if (section && (!section->GetDouble(keys::kDuration, seconds) || !std::isfinite(seconds) || seconds < 0.0))
        return false;
    // Has to come before the length is used: the list brings the lock duration setting that is
    // tested below, and its stretch would otherwise overwrite the one computed from the length.
    if (!LoadParams(preset)) return false;
    if (!section) return true;
    if (seconds > 0.0 && engine_.GetParameter(StretchDSP::kLockDuration) >= 0.5f) {
        // The reverse of SaveSettings. A saved length of 20 seconds on a selection of 882000
        // frames at 44100 Hz gives 100 percent.
        const double percent = static_cast<double>(GetSampleRate()) * seconds /
                               static_cast<double>(engine_.GetDuration()) * 100.0;
        // An empty selection makes the percentage infinite, which the engine would refuse. The cap
        // keeps it finite in a float, and the engine then limits it to 800.
        engine_.SetParameter(StretchDSP::kStretch, static_cast<float>(std::min(percent, 1e30)));
    }
    return true;
}

AudioFilterPtr Stretch::Clone() {
    AudioFilterPtr copy = CloneAtSelection();
    if (!copy) return copy;
    // The engine's values as they stand: replaying them through the links
    // and the latch would not give them back.
    if (auto* stretch = dynamic_cast<Stretch*>(copy.get())) stretch->engine_.CopyValuesFrom(engine_);
    return copy;
}

void Stretch::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_ = channels;
    OfflineEngineComponent::OnNumberOfChannelsChanged(channels);
}

} // namespace kwc::components
