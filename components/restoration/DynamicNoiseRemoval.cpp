/*
 * Connects the Sound Remover's settings, presets and learned profile to the kernels that process
 * the audio. Settings and profile live in a core record held by core_, and the kernels take theirs
 * from the part returned by GetNoNoise. Whatever changes or replaces the record holds the profile
 * lock, updates the record first and then tells the kernels or moves them to it. Two tables supply
 * the parameter descriptions, and a third the factory presets.
 */
#include "components/restoration/DynamicNoiseRemoval.h"

#include <algorithm>
#include <array>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

using Core = DynamicNoiseRemoval::Core;

// A row's position is its preset index, so inserting one in the middle renumbers those after it.
// Each row lists its values in parameter index order, one for every parameter.
constexpr PresetRow<DynamicNoiseRemoval::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {4096, 0, 1, 1024, 10, 40, 10, 40, 1, 0, 0, 1, 0, 0}},
    {"$$$/AudioComponents/DeEsser=De-Esser", {8192, 0, 1, 2048, 97, 42, 81, 42, 1, 0, 1, 0, 0, 0}},
    {"$$$/AudioComponents/HighContentComplexity=High Content Complexity",
     {8192, 0, 1, 2048, 14, 40, 100, 40, 1, 0, 0, 0, 0, 0}},
    {"$$$/AudioComponents/HighNoiseComplexity=High Noise Complexity",
     {8192, 0, 1, 2048, 100, 40, 14, 40, 1, 0, 0, 0, 0, 0}},
    {"$$$/AudioComponents/Maximum=Maximum", {8192, 0, 1, 2048, 100, 150, 100, 150, 1, 0, 0, 0, 0, 0}},
    {"$$$/AudioComponents/RemoveAhhUmm=Remove \"Ahh\" and \"Umm\"", {8192, 0, 1, 2048, 14, 40, 89, 40, 1, 0, 0, 1, 0, 0}},
    {"$$$/AudioComponents/RemoveAhhhh=Remove \"Ahhhh\"", {8192, 0, 1, 2048, 89, 79, 87, 37, 1, 0, 0, 0, 0, 0}},
    {"$$$/AudioComponents/RemoveLongTones=Remove Long Tones", {8192, 0, 1, 2048, 94, 80, 19, 80, 1, 0, 0, 1, 0, 0}},
    {"$$$/AudioComponents/RemoveSirenLessArtifacts=Remove Siren - Less Artifacts",
     {8192, 0, 1, 2048, 100, 40, 81, 40, 1, 0, 0, 0, 0, 0}},
    {"$$$/AudioComponents/RemoveSirenMoreArtifacts=Remove Siren - More Artifacts",
     {8192, 0, 1, 2048, 20, 40, 19, 40, 1, 0, 0, 0, 0, 0}},
    {"$$$/AudioComponents/RingingCellPhoneRemoval=Ringing Cell Phone Removal",
     {4096, 0, 1, 1024, 20, 40, 94, 140, 1, 0, 0, 1, 0, 0}},
};

// The generic descriptions, in index order; the on/off ones are between them.
struct GenericRow {
    // The core's parameter index, which is also the key the description is registered under. The
    // row's place in the table has no meaning.
    int index;
    const char* name;
    // Limits in raw units, as the core stores them. They go into the description only:
    // SetParameter here does not clamp to them.
    float lo;
    float hi;
};

// These ten rows and the four switches below describe 14 parameters, matching the 14 values of a
// preset row. A new parameter needs an entry in one of the two tables and a value in every preset.
constexpr GenericRow kGenericRows[] = {
    {Core::kFFTSize, "$$$/Effects/DNR/FFTSize=FFT Size", 512, 16384},
    {Core::kSpectralPower, "$$$/Effects/DNR/SpectralPower=Spectral Power", 0.5f, 2},
    {Core::kSampleInterval, "$$$/Effects/DNR/SampleInterval=Sample Interval", 32, 8192},
    {Core::kNumSoundBasis, "$$$/Effects/DNR/NumSoundBasis=Number of Sound Basis", 5, 50},
    {Core::kSoundIterations, "$$$/Effects/DNR/SoundIterations=Sound Iterations", 10, 100},
    {Core::kNumBasis, "$$$/Effects/DNR/NumBasis=Number of Basis", 5, 50},
    {Core::kIterations, "$$$/Effects/DNR/Iterations=Iterations", 20, 100},
    {Core::kEmphasis, "$$$/Effects/DNR/Emphasis=Emphasis", 0.5f, 2},
    {Core::kSparsity, "$$$/Effects/DNR/Sparsity=Sparsity", 0.5f, 2},
    {Core::kBinaryMask, "$$$/Effects/DNR/BinaryMask=BinaryMask", 0, 100},
};

struct SwitchRow {
    int index;
    const char* name;
};

constexpr SwitchRow kSwitchRows[] = {
    {Core::kOutputNoiseOnly, "$$$/Effects/DNR/OutputNoiseOnly=Output NOise Only"},
    {Core::kWienerize, "$$$/Effects/DNR/Wienerize=Wienerize"},
    {Core::kSuppression, "$$$/Effects/DNR/Suppression=Suppression"},
    {Core::kCleanMusicalNoise, "$$$/Effects/DNR/CleanMusicalNoise=Clean Musical Noise"},
};

} // namespace

// The kernels are initialised in the body because the base class is constructed before core_
// exists.
DynamicNoiseRemoval::DynamicNoiseRemoval()
    : ProfileLockedComponentBase<dsp::dnz::DNZProcess>(
          kSoundRemovalComponentID, LocalizeString("$$$/AudioComponents/SoundRemovalTitle=Sound Remover"),
          kMaxChannels),
      core_(new Core) {
    InitKernels(core_->GetNoNoise());
    SetupParameterInfos();
}

DynamicNoiseRemoval::~DynamicNoiseRemoval() = default;

// Builds one numeric description and registers it under its parameter index. The raw pointer
// passes to a ParameterInfoPtr in the last step, so the exposed flag is set while the object is
// still at hand.
void DynamicNoiseRemoval::AddGenericParameterInfo(const char* name, const UTF16String& unitLabel, int unit, int index,
                                                  float lo, float hi, bool automatable, bool logarithmic,
                                                  bool exposed) {
    auto* info = new GenericParameterInfo(LocalizeString(name), unitLabel,
                                          static_cast<AudioFilterParameterInfoUnit>(unit), index, lo, hi,
                                          automatable, logarithmic, 1, 6);
    info->SetExposed(exposed);
    AddParameterInfo(static_cast<std::uint64_t>(index), ParameterInfoPtr(info));
}

void DynamicNoiseRemoval::SetupParameterInfos() {
    // All numeric parameters are registered alike: no unit label, not automatable, linear and
    // exposed. Only name, index and range differ.
    for (const GenericRow& row : kGenericRows)
        AddGenericParameterInfo(row.name, UTF16String(), 0, row.index, row.lo, row.hi, false, false, true);
    for (const SwitchRow& row : kSwitchRows)
        AddParameterInfo(static_cast<std::uint64_t>(row.index),
                         ParameterInfoPtr(new BoolParameterInfo(LocalizeString(row.name), UTF16String(),
                                                                LocalizeString("$$$/Effects/DNR/On=On"),
                                                                LocalizeString("$$$/Effects/DNR/Off=Off"), false)));
}

bool DynamicNoiseRemoval::IsOfflineProcess() const { return true; }

// The core must learn the channel count before the kernels are initialised from its record, and
// both steps share one hold so that no block runs between them. The hold ends before
// ResumeKernels.
void DynamicNoiseRemoval::Resume() {
    AudioFilter::Resume();
    {
        ProfileLock::Hold hold(GetProfileLock());
        core_->SetChannelCount(static_cast<short>(GetHolderChannels()));
        OnNumberOfChannelsChanged(static_cast<std::size_t>(GetHolderChannels()));
    }
    ResumeKernels();
}

// The base call comes first, so that InitKernels binds whatever kernels it leaves to the current
// record.
void DynamicNoiseRemoval::OnNumberOfChannelsChanged(std::size_t channels) {
    ProfileLockedComponentBase<dsp::dnz::DNZProcess>::OnNumberOfChannelsChanged(channels);
    InitKernels(core_->GetNoNoise());
}

int DynamicNoiseRemoval::GetParameterCount() const { return kParameterCount; }

void DynamicNoiseRemoval::SetParameter(int index, float value) {
    {
        // The kernels copy their settings from the record, and a new frame
        // size reallocates them: never under a running block. A preset or
        // list load already holds the lock.
        ProfileLock::Hold hold(GetProfileLock());
        // The record changes before the kernels are told, since they copy from it. In the other
        // order they would pick up the old value.
        core_->SetParameter(index, value);
        TellKernelsParametersChanged();
    }
    // Called once this hold has ended, when GetParameter already returns the new value.
    AudioFilter::SetParameter(index, value);
}

float DynamicNoiseRemoval::GetParameter(int index) const { return core_->GetParameter(index); }

// An index without a description gives an empty string.
UTF16String DynamicNoiseRemoval::GetParameterString(int index) const {
    const ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return {};
    const float value = GetParameter(index);
    // The values are raw already; an on/off description names its state.
    if (dynamic_cast<const BoolParameterInfo*>(info.get())) return info->GetParameterString(value);
    return zorcore::NumberToString(static_cast<double>(value), 1, 2, 0, 31);
}

int DynamicNoiseRemoval::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String DynamicNoiseRemoval::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// An index outside the table is ignored and the current settings stay.
void DynamicNoiseRemoval::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyPresetRow(kPresets[static_cast<std::size_t>(index)].values);
}

// Passes the profile to the copy as a blob. Loading it through SetProfileSettings takes the copy's
// own lock and refreshes the copy's kernels. If the copy is of another type, it is returned as the
// base made it.
AudioFilterPtr DynamicNoiseRemoval::Clone() {
    AudioFilterPtr copy = ProfileLockedComponentBase<dsp::dnz::DNZProcess>::Clone();
    if (auto* other = dynamic_cast<DynamicNoiseRemoval*>(copy.get())) {
        // Filled in by GetProfileSettings, so it must be read only after that call.
        std::uint64_t size = 0;
        const unsigned char* blob = core_->GetProfileSettings(size);
        other->SetProfileSettings(blob, size);
    }
    return copy;
}

// Replaces the whole record. A null core is ignored because the other methods use core_ without
// checking it.
void DynamicNoiseRemoval::SetDynamicNoiseRemoval(DynamicNoiseRemovalCorePtr core) {
    if (!core) return;
    ProfileLock::Hold hold(GetProfileLock());
    // This may release the old record while kernels still refer to it, so the lock has to cover
    // both this line and the move below. The parameter is empty afterwards, which is why the move
    // reads from core_.
    core_ = std::move(core);
    // The kernels move to the new record now, so that none of them is left
    // reading the old one once it is released.
    MoveKernelsTo(core_->GetNoNoise());
}

const unsigned char* DynamicNoiseRemoval::GetProfileSettings(std::uint64_t& size) {
    return core_->GetProfileSettings(size);
}

bool DynamicNoiseRemoval::SetProfileSettings(const unsigned char* data, std::uint64_t size) {
    // A load reallocates the arrays the kernels copy their print from.
    ProfileLock::Hold hold(GetProfileLock());
    // The kernels are told whether or not the load succeeded, and the caller gets the load's
    // result.
    const bool loaded = core_->SetProfileSettings(data, size);
    TellKernelsParametersChanged();
    return loaded;
}

// Moves the kernels to the record already in use, under the lock, so that they take up changes
// made to it directly.
void DynamicNoiseRemoval::NotifyParamChange() {
    ProfileLock::Hold hold(GetProfileLock());
    MoveKernelsTo(core_->GetNoNoise());
}

} // namespace kwc::components
