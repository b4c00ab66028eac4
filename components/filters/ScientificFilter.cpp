/*
 * Connects one filter engine, which handles all channels together, to the host's parameter, preset
 * and playback calls. The engine holds the settings in real units, and infos_ converts them to and
 * from normalized values. During a settings load the values wait in pending_ and go to the engine
 * when the load ends, the original sample rate last. The engine is told through
 * ParamsHaveBeenUpdated after changes, and presetUpdating_ shows other code that a factory preset
 * is being applied.
 */
#include "components/filters/ScientificFilter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/StreamLimits.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"
#include "zorcore/Translators.h"

namespace kwc::components {
namespace {

using zoraudiofilterhost::kParameterUnitDecibel;
using zoraudiofilterhost::kParameterUnitHertz;
using zoraudiofilterhost::kParameterUnitPlain;

// A display never needs more points; a larger request gets this many.
constexpr long kMostCurvePoints = 65536;

// The fixed part of a parameter's info; the bounds are added from the engine when the infos are
// built.
struct Description {
    const char* name;
    const char* unit;
    AudioFilterParameterInfoUnit kind;
};

// Position is the parameter index, so the order must match the engine's. A missing row would leave
// a null name at the end for LocalizeString.
const std::array<Description, ScientificFilter::kParameterCount> kDescriptions{{
    {"$$$/Effects/ScientificFilter/FilterType=Filter Type", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/FilterMode=Filter Mode", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/OrderValue=Order Value", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/OrderEnabled=Order Mode Enabled", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/StopAttn=Stop Attn", "dB", kParameterUnitDecibel},
    {"$$$/Effects/ScientificFilter/Param6=Param6", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/Param7=Param7", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/Param8=Param8", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/Param9=Param9", "", kParameterUnitPlain},
    {"$$$/Effects/ScientificFilter/PassRipple=Pass Ripple", "dB", kParameterUnitDecibel},
    {"$$$/Effects/ScientificFilter/ActualRipple=Actual Ripple", "dB", kParameterUnitDecibel},
    {"$$$/Effects/ScientificFilter/MasterGain=Master Gain", "dB", kParameterUnitDecibel},
    {"$$$/Effects/ScientificFilter/OriginalSampleRate=Original Sample Rate", "Hz", kParameterUnitHertz},
}};

bool IsIndex(int index) { return index >= 0 && index < ScientificFilter::kParameterCount; }

} // namespace

ScientificFilter::ScientificFilter()
    : MultiChannelComponentBase(kScientificFilterComponentID,
                                LocalizeString("$$$/AudioComponents/ScientificFilterTitle=Scientific Filter"),
                                dsp::kMaxChannels) {
    // The clamp keeps a negative count from turning into a huge unsigned one.
    channelCount_ = static_cast<std::uint64_t>(std::max(GetNumberOfOutputChannels(), 0));
    engine_.SetChannels(static_cast<int>(channelCount_));
    SetupParameterInfos();
}

ScientificFilter::~ScientificFilter() = default;

// Builds infos_ so that position and parameter index agree, which the lookups below rely on. The
// clear lets it run again without appending a second set.
void ScientificFilter::SetupParameterInfos() {
    infos_.clear();
    for (int i = 0; i < kParameterCount; ++i) {
        const Description& d = kDescriptions[static_cast<std::size_t>(i)];
        float low = 0.0f, high = 0.0f;
        engine_.GetBounds(i, low, high);
        infos_.push_back(ParameterInfoPtr(new GenericParameterInfo(
            LocalizeString(d.name), AsciiToUTF16String(d.unit), d.kind, i, low, high, false, false, 1, 6)));
    }
}

// Refuses NaN, infinities and rates out of range, and skips the work when nothing changes. The
// lower limit of 1 matters because the engine gets a whole number: 0.5 would become 0.
void ScientificFilter::SetSampleRate(float rate) {
    if (!std::isfinite(rate) || rate < 1.0f || rate > dsp::kHighestSampleRate || rate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(rate);
    engine_.SetSampleRate(static_cast<int>(rate));
}

void ScientificFilter::Process(float** inputs, float** outputs, int frames) {
    // Has to stay a named local declared before the call, so that it lasts until the engine has
    // finished the block.
    DenormalGuard denormals;
    engine_.Process(inputs, outputs, frames);
}

void ScientificFilter::Suspend() {
    MultiChannelComponentBase::Suspend();
    engine_.Suspend();
}

void ScientificFilter::Resume() {
    MultiChannelComponentBase::Resume();
    // The cast drops fractions. The limit lies just under the largest 64-bit value, about 9.22e18,
    // since converting a larger double is undefined. The engine gets the duration before it
    // resumes.
    const double duration = GetCurrentDuration();
    // A duration beyond what 64 bits hold (or not a number) is no duration.
    engine_.SetDuration(std::isfinite(duration) && duration > 0.0 && duration < 9.0e18
                            ? static_cast<std::int64_t>(duration)
                            : 0);
    engine_.Resume();
}

// channelCount_ keeps the number as given, while the engine's is capped at kMaxChannels.
void ScientificFilter::OnNumberOfChannelsChanged(std::size_t channels) {
    channelCount_ = channels;
    engine_.SetChannels(static_cast<int>(std::min<std::size_t>(channels, dsp::kMaxChannels)));
}

int ScientificFilter::GetParameterCount() const { return kParameterCount; }

ParameterInfoPtr ScientificFilter::GetParameterInfo(int index) const {
    if (!IsIndex(index)) return {};
    return infos_[static_cast<std::size_t>(index)];
}

// Reads the engine, not pending_, so during a load it still gives the values from before.
float ScientificFilter::GetParameter(int index) const {
    if (!IsIndex(index)) return 0.0f;
    return infos_[static_cast<std::size_t>(index)]->ToNormalized(engine_.GetParameter(index));
}

UTF16String ScientificFilter::GetParameterString(int index) const {
    if (!IsIndex(index)) return {};
    return MultiChannelComponentBase::GetParameterString(index);
}

// Parks the value during a load; otherwise converts it for the engine and passes the normalized
// form to the base.
void ScientificFilter::SetParameter(int index, float normalized) {
    // A value that is not a number would poison the settings for good.
    if (IsIndex(index) && std::isfinite(normalized)) {
        if (IsLoadingSettings()) {
            // Returns before the engine is notified, as nothing has reached it yet.
            pending_[static_cast<std::size_t>(index)] = normalized;
            return;
        }
        engine_.SetParameter(index, infos_[static_cast<std::size_t>(index)]->FromNormalized(normalized));
        MultiChannelComponentBase::SetParameter(index, normalized);
    }
    // Also reached when the index or the value was refused.
    engine_.ParamsHaveBeenUpdated();
}

int ScientificFilter::GetNumFactoryPresets() { return static_cast<int>(kScientificFilterPresetCount); }

UTF16String ScientificFilter::GetFactoryPresetName(int index) {
    return FactoryPresetName(kScientificFilterPresets, index);
}

// The flag is up for the whole change, so PresetIsUpdating can tell a half-applied preset from a
// finished one. A wrong index applies nothing but still raises the flag and notifies the engine.
void ScientificFilter::SetFactoryPreset(int index) {
    presetUpdating_.store(true);
    if (IsFactoryPresetIndex(index, kScientificFilterPresets.size()))
        ApplyFactoryPresetValues(*this, kScientificFilterPresets[static_cast<std::size_t>(index)].values);
    // Comes before the flag is lowered, so that whoever sees it down finds the engine already
    // notified.
    engine_.ParamsHaveBeenUpdated();
    presetUpdating_.store(false);
}

// Signals a change whether or not the load succeeded; the result is only in the return value.
bool ScientificFilter::LoadParams(const PresetData& preset) {
    const bool loaded = MultiChannelComponentBase::LoadParams(preset);
    EmitChangedSignal();
    return loaded;
}

// Fills pending_ from the engine, and SetParameter then overwrites the entries that the load
// brings.
void ScientificFilter::StartLoadingSettings() {
    MultiChannelComponentBase::StartLoadingSettings();
    // A load that leaves a value out keeps the value it had.
    for (int i = 0; i < kParameterCount; ++i) pending_[static_cast<std::size_t>(i)] = GetParameter(i);
}

// The base ends the load first; while it is open, SetParameter would only write the values back
// into pending_.
void ScientificFilter::FinishLoadingSettings(bool fromLoadedSettings) {
    MultiChannelComponentBase::FinishLoadingSettings(fromLoadedSettings);
    // Stops before the original sample rate, which depends on where the settings came from.
    for (int i = 0; i < Parameter::kOriginalSampleRate; ++i) SetParameter(i, pending_[static_cast<std::size_t>(i)]);
    // Last, as the settings were made.
    if (fromLoadedSettings) {
        SetParameter(Parameter::kOriginalSampleRate, pending_[Parameter::kOriginalSampleRate]);
        EmitChangedSignal();
    } else {
        // With no loaded settings, the current rate becomes the original one, as a fraction of the
        // scale.
        SetParameter(Parameter::kOriginalSampleRate, GetSampleRate() / kOriginalRateScale);
    }
}

int ScientificFilter::GetInitialDelay() const { return 0; }

// Fills three vectors of equal length, where the same position means the same frequency. They are
// cleared first, so a refused request leaves them empty.
void ScientificFilter::GetFrequencyCurveData(long count, float low, float high, std::vector<float>& magnitude,
                                             std::vector<float>& second, std::vector<float>& third) {
    magnitude.clear();
    second.clear();
    third.clear();
    const int points = static_cast<int>(std::min<long>(count, kMostCurvePoints));
    // A zero or negative count ends here; the negated comparison refuses high at or below 0.
    if (points <= 0 || !std::isfinite(low) || !std::isfinite(high) || !(high > 0.0f)) return;
    magnitude.reserve(static_cast<std::size_t>(points));
    second.reserve(static_cast<std::size_t>(points));
    third.reserve(static_cast<std::size_t>(points));
    const zorcore::utility::LogTranslator<float> axis(10.0f, low, high);
    for (int i = 0; i < points; ++i) {
        // The position runs from 0 to just under 1: with 4 points it is 0, 0.25, 0.5 and 0.75, so
        // high itself is not sampled.
        const float hz = axis.ToValue(static_cast<float>(i) / static_cast<float>(points));
        double m = 0.0, s = 0.0, t = 0.0;
        engine_.GetAnalysisData(hz, m, s, t);
        // The logarithm of 0 is minus infinity, so silence gets a fixed finite level. Otherwise
        // 0.5 gives about -6 dB.
        magnitude.push_back(m == 0.0 ? kSilenceDb : static_cast<float>(20.0 * std::log10(m)));
        second.push_back(static_cast<float>(s));
        third.push_back(static_cast<float>(t));
    }
}

double ScientificFilter::QueryActualRipple() { return engine_.QueryActualRipple(); }

double ScientificFilter::QueryOrderValues() { return engine_.QueryOrderValues(); }

bool ScientificFilter::PresetIsUpdating() const { return presetUpdating_.load(); }

} // namespace kwc::components
