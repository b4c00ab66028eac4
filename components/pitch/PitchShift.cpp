/*
 * Puts a normalized parameter interface in front of the pitch kernel, which holds the values and
 * processes the audio. The descriptions take their bounds from the kernel during construction, and
 * later reads and writes of a parameter are converted through them. Resume hands over the duration
 * before the kernel is initialized and restarted. Rates, durations and channel counts are checked
 * first, so that the casts to the kernel's integer types stay in range.
 */
#include "components/pitch/PitchShift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

// What the kernel does not report about a parameter: its texts, unit and whether it can be
// automated. Entries are matched to the kernel's parameters by position.
struct ParameterText {
    const char* nameKey;
    const char* unitLabel;
    AudioFilterParameterInfoUnit unit;
    bool automatable;
};

constexpr ParameterText kParameterTexts[PitchShift::kParameterCount] = {
    {"$$$/Effects/PitchShift/TransposeRatio=Transpose Ratio", "", zoraudiofilterhost::kParameterUnitPlain, true},
    {"$$$/Effects/PitchShift/Precision=Precision", "", zoraudiofilterhost::kParameterUnitPlain, false},
    {"$$$/Effects/PitchShift/Frequency=Frequency", "Hz", zoraudiofilterhost::kParameterUnitHertz, false},
    {"$$$/Effects/PitchShift/Overlapping=Overlapping", "", zoraudiofilterhost::kParameterUnitPlain, false},
    {"$$$/Effects/PitchShift/UseDefaultSetting=Use Default Setting", "", zoraudiofilterhost::kParameterUnitPlain,
     false},
};

// Normalized values: transpose ratio, precision, frequency, overlapping, use
// default setting.
constexpr PresetRow<PitchShift::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0.33333334f, 0.0f, 0.03030303f, 0.2f, 0.0f}},
    {"$$$/Effects/PitchShift/AngryGerbil=Angry Gerbil", {1.0f, 0.0f, 0.11353535f, 0.612f, 1.0f}},
    {"$$$/Effects/PitchShift/DeathlyIll=Deathly Ill", {0.29593334f, 0.0f, 0.04040404f, 0.8f, 0.0f}},
    {"$$$/Effects/PitchShift/Stretch=Stretch", {0.07233333f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {"$$$/Effects/PitchShift/TheDarkLord=The Dark Lord", {0.0f, 0.0f, 1.0f, 1.0f, 0.0f}},
};

} // namespace

PitchShift::PitchShift()
    : MultiChannelComponentBase(kPitchShiftComponentID,
                                LocalizeString("$$$/AudioComponents/PitchShiftTitle=Pitch Shifter"), kMaxChannels) {
    // The negative case is raised to 0 before the unsigned conversion; otherwise -1 would turn
    // into a huge number and be cut to kMaxChannels.
    channelCount_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                          kMaxChannels);
    SetupParameterInfos();
}

PitchShift::~PitchShift() = default;

// Asks the kernel for bounds one parameter at a time and swaps in the finished list as a whole.
// The kernel is a member, so it already exists when the constructor calls this.
void PitchShift::SetupParameterInfos() {
    std::vector<ParameterInfoPtr> list;
    for (int index = 0; index < kParameterCount; ++index) {
        float lo = 0.0f, hi = 1.0f;
        shifter_.GetBounds(index, lo, hi);
        const ParameterText& t = kParameterTexts[index];
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(t.nameKey),
                                                                 AsciiToUTF16String(t.unitLabel), t.unit, index, lo,
                                                                 hi, t.automatable, false, 1, 6)));
    }
    parameterDescriptions_.Replace(std::move(list));
}

// The base class stores a new rate even when the kernel does not get it. The limit of 2.0e9 fits a
// 32-bit int, whose maximum is 2147483647, and NaN fails both comparisons.
void PitchShift::SetSampleRate(float rate) {
    if (rate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(rate);
    // Only a representable rate reaches the kernel; it ignores what it cannot run.
    if (rate >= 1.0f && rate < 2.0e9f) shifter_.SetSampleRate(static_cast<int>(rate));
}

// The guard lives until the function returns and so covers the kernel's whole run over the block.
void PitchShift::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    shifter_.Process(inputs, outputs, frames);
}

void PitchShift::Suspend() {
    MultiChannelComponentBase::Suspend();
    shifter_.Suspend();
}

// The order matters: Initialize comes after the duration is set, so it can take the new one into
// account, and the kernel resumes last.
void PitchShift::Resume() {
    MultiChannelComponentBase::Resume();
    // A duration that is not a number or does not fit counts as none.
    const double duration = GetCurrentDuration();
    // 9.0e18 lies below 2^63, about 9.22e18, so the cast that follows cannot overflow.
    const bool representable = std::isfinite(duration) && std::fabs(duration) < 9.0e18;
    shifter_.SetDuration(representable ? static_cast<std::int64_t>(duration) : 0);
    shifter_.Initialize();
    shifter_.Resume();
}

int PitchShift::GetParameterCount() const { return kParameterCount; }

// An index without a description fails the conversion and returns early, so neither the kernel nor
// the base class hears of it. The kernel receives the converted value, the base class the
// normalized one.
void PitchShift::SetParameter(int index, float normalized) {
    float value = 0.0f;
    if (!parameterDescriptions_.FromNormalized(index, normalized, value)) return;
    shifter_.SetParameter(index, value);
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float PitchShift::GetParameter(int index) const {
    return parameterDescriptions_.ToNormalized(index, shifter_.GetParameter(index));
}

// Shows the value in the kernel's units, not the normalized one: GetParameter normalizes what the
// kernel holds and FromNormalized turns it back. An unknown index gives an empty string.
UTF16String PitchShift::GetParameterString(int index) const {
    const ParameterInfoPtr info = parameterDescriptions_.Find(index);
    if (!info) return {};
    return zorcore::NumberToString(static_cast<double>(info->FromNormalized(GetParameter(index))), 1, 2, 0, 31);
}

AudioFilter::ParameterInfoPtr PitchShift::GetParameterInfo(int index) const {
    return parameterDescriptions_.Find(index);
}

int PitchShift::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String PitchShift::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// The values go through the normal parameter path, and the signal here is sent once they are all
// in. An index outside the table leaves everything as it was.
void PitchShift::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
    EmitChangedSignal();
}

// The signal goes out whatever the result, so listeners read the parameters again even after a
// failed load.
bool PitchShift::LoadParams(const PresetData& preset) {
    const bool loaded = MultiChannelComponentBase::LoadParams(preset);
    EmitChangedSignal();
    return loaded;
}

int PitchShift::GetInitialDelay() const { return shifter_.GetLatency(true); }

// The count is capped at what the kernel supports. With zero channels the kernel is not called and
// keeps its previous count.
void PitchShift::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_ = std::min<std::size_t>(channels, kMaxChannels);
    if (channelCount_ > 0) shifter_.SetChannels(static_cast<int>(channelCount_));
}

} // namespace kwc::components
