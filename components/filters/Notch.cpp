/*
 * Filters every channel through a cascade of notch sections built from parameters that are stored
 * as real values. SetParameter converts and stores a value; Process takes the marks at the top of
 * a block, renews the sections if their number may have changed, sets them up and then runs the
 * audio. While settings load, normalized values wait in pending_, and FinishLoadingSettings
 * replays them in an order that matters. GetCurveData builds its own cascade from the same values
 * through the same two steps, Rebuild and Recompute.
 */
#include "components/filters/Notch.h"

#include <algorithm>
#include <cmath>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"
#include "zorcore/Translators.h"

namespace kwc::components {
namespace {

using Unit = AudioFilterParameterInfoUnit;
using zoraudiofilterhost::kParameterUnitDecibel;
using zoraudiofilterhost::kParameterUnitHertz;
using zoraudiofilterhost::kParameterUnitPlain;

// Before the host gives a rate the frequencies refer to the presets' rate.
constexpr float kRateBeforeAnyRate = 44100.0f;
// Rates a component can be asked to run at lie above this and up to
// dsp::kHighestSampleRate; others are refused. At 1 Hz or below Nyquist would
// not lie above the lowest frequency.
constexpr float kLowestSampleRate = 1.0f;
// The original sample rate travels as a fraction of this rate.
constexpr float kOriginalRateScale = 192000.0f;
// The lower bound of the notch frequencies and the display range, and also the fixed point about
// which RescaleFrequencies stretches the frequencies.
constexpr float kLowestFrequency = 0.5f;
constexpr float kGainRange = 96.0f;
constexpr float kWidestNotchWidth = 2.0f;
// A notch's share of the gain below this many dB switches its sections off.
constexpr float kSmallestGainDb = 0.0001f;
// The two values after the Q that every section is set up with.
constexpr float kSectionExtra = 0.1f;
// Sections per cascade at the widest notches.
constexpr std::size_t kMostSections = Notch::kNotches * 3;
// Stands in for the logarithm of a response of exactly 0, which would be minus infinity.
constexpr float kCurveFloorDb = -96.0f;
// A display never needs more points; a larger request gets this many.
constexpr std::uint64_t kMostCurvePoints = 65536;
// Switches are stored as exactly 0 or 1; a converted value of 0.5 or more counts as on.
constexpr float kOn = 0.5f;

constexpr float kDefaultFrequencies[Notch::kNotches] = {60, 180, 300, 420, 540, 660};
constexpr float kDefaultGains[Notch::kNotches] = {-25, -18, -12, -8, -3, -2};
constexpr float kDefaultFixedGain = -30.0f;
constexpr float kDefaultDtmfAttenuation = 30.0f;
constexpr float kDefaultRangeStart = 20.0f;

// Relies on the order of the Parameter enum: the six enables are 12 to 17, and Amplify All to
// Ultra Quiet are 22 to 25. A new parameter placed between those would be snapped to 0 or 1 as
// well.
bool IsSwitch(int index) {
    return (index >= Notch::kEnable1 && index < Notch::kEnable1 + Notch::kNotches) ||
           (index >= Notch::kAmplifyAll && index <= Notch::kUltraQuiet);
}

// The cast is unchecked, so it may be used only for indices that SetupParameterInfos fills through
// `generic`, not for those made by `toggle`.
GenericParameterInfo* Generic(const ParameterInfoPtr& info) { return static_cast<GenericParameterInfo*>(info.get()); }

} // namespace

// The values are stored before the descriptions are made, but pending_ can be filled only
// afterwards, because GetParameter converts through infos_. The display range is put there so that
// a load which brings no range replays the current one.
Notch::Notch()
    : MultiChannelComponentBase(kNotchComponentID, LocalizeString("$$$/AudioComponents/NotchTitle=Notch Filter"),
                                kMaxChannels) {
    // The negative case is cut off before the cast; as an unsigned number it would pass for a huge
    // count and end up as kMaxChannels.
    channelCount_.store(std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                              kMaxChannels));
    for (int k = 0; k < kNotches; ++k) {
        Store(kFrequency1 + k, kDefaultFrequencies[k]);
        Store(kGain1 + k, kDefaultGains[k]);
        Store(kEnable1 + k, 1.0f);
    }
    Store(kFixedGain, kDefaultFixedGain);
    Store(kDTMFLowerAttenuation, kDefaultDtmfAttenuation);
    Store(kDTMFUpperAttenuation, kDefaultDtmfAttenuation);
    Store(kOriginalSampleRate, DesignRate());
    Store(kHorizontalRangeStart, kDefaultRangeStart);
    Store(kHorizontalRangeEnd, Nyquist());
    SetupParameterInfos();
    pending_[kHorizontalRangeStart] = GetParameter(kHorizontalRangeStart);
    pending_[kHorizontalRangeEnd] = GetParameter(kHorizontalRangeEnd);
    // Rebuilding then never allocates on the audio thread.
    for (std::size_t c = 0; c < channelCount_.load(); ++c) processing_[c].reserve(kMostSections);
}

Notch::~Notch() = default;

// The fallback keeps Nyquist, and with it the parameter bounds, meaningful before a rate is known:
// 44100 gives an upper bound of 22050 Hz.
float Notch::DesignRate() const {
    const float rate = GetSampleRate();
    return rate > kLowestSampleRate ? rate : kRateBeforeAnyRate;
}

// Runs once, from the constructor. The upper bounds that depend on Nyquist are those of the six
// frequencies and both range ends, and SetSampleRate has to move the same ones; a new parameter
// bounded by Nyquist must be added there too.
void Notch::SetupParameterInfos() {
    infos_.assign(kParameterCount, ParameterInfoPtr());
    const UTF16String on = LocalizeString("$$$/Effects/Notch/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/Notch/Off=Off");
    const float nyquist = Nyquist();
    auto generic = [&](int index, const UTF16String& name, const char* unit, Unit kind, float lo, float hi,
                       bool automatable) {
        infos_[static_cast<std::size_t>(index)] = ParameterInfoPtr(new GenericParameterInfo(
            name, AsciiToUTF16String(unit), kind, index, lo, hi, automatable, false, 1, 6));
    };
    auto toggle = [&](int index, const UTF16String& name, bool automatable) {
        infos_[static_cast<std::size_t>(index)] =
            ParameterInfoPtr(new BoolParameterInfo(name, UTF16String(), on, off, automatable));
    };
    for (int k = 0; k < kNotches; ++k) {
        generic(kFrequency1 + k, LocalizeNumbered("$$$/Effects/Notch/Freq%d=Frequency %d", k + 1), "Hz",
                kParameterUnitHertz, kLowestFrequency, nyquist, true);
        generic(kGain1 + k, LocalizeNumbered("$$$/Effects/Notch/Gain%d=Gain %d", k + 1), "dB", kParameterUnitDecibel,
                -kGainRange, kGainRange, true);
        toggle(kEnable1 + k, LocalizeNumbered("$$$/Effects/Notch/Enable%d=Enable %d", k + 1), true);
    }
    generic(kFixedGain, LocalizeString("$$$/Effects/Notch/AllGain=Fixed Gain"), "dB", kParameterUnitDecibel,
            -kGainRange, kGainRange, true);
    generic(kDTMFLowerAttenuation, LocalizeString("$$$/Effects/Notch/DTMFLowerAtten=DTMF Lower Attenuation"), "",
            kParameterUnitDecibel, -kGainRange, kGainRange, false);
    generic(kDTMFUpperAttenuation, LocalizeString("$$$/Effects/Notch/DTMFUpperAtten=DTMF Upper Attenuation"), "",
            kParameterUnitDecibel, -kGainRange, kGainRange, false);
    generic(kNotchWidth, LocalizeString("$$$/Effects/Notch/NotchWidth=Notch Width"), "", kParameterUnitPlain, 0.0f,
            kWidestNotchWidth, false);
    toggle(kAmplifyAll, LocalizeString("$$$/Effects/Notch/AttenAll=Amplify All"), false);
    toggle(kDTMFLower, LocalizeString("$$$/Effects/Notch/DTMFLower=DTMF Lower"), false);
    toggle(kDTMFUpper, LocalizeString("$$$/Effects/Notch/DTMFUpper=DTMF Upper"), false);
    toggle(kUltraQuiet, LocalizeString("$$$/Effects/Notch/UltraQuiet=Ultra Quiet"), false);
    generic(kOriginalSampleRate, AsciiToUTF16String("Original Sample Rate"), "", kParameterUnitPlain, 0.0f,
            kOriginalRateScale, false);
    generic(kHorizontalRangeStart, AsciiToUTF16String("Horizontal Range Start"), "", kParameterUnitHertz,
            kLowestFrequency, nyquist, false);
    generic(kHorizontalRangeEnd, AsciiToUTF16String("Horizontal Range End"), "", kParameterUnitHertz,
            kLowestFrequency, nyquist, false);
}

int Notch::GetParameterCount() const { return kParameterCount; }

ParameterInfoPtr Notch::GetParameterInfo(int index) const {
    if (index < 0 || index >= kParameterCount) return {};
    return infos_[static_cast<std::size_t>(index)];
}

// The normalized value depends on the current bounds, so an unchanged frequency in hertz reads
// differently after SetSampleRate.
float Notch::GetParameter(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    return infos_[static_cast<std::size_t>(index)]->ToNormalized(Value(index));
}

// While settings load, the value is only parked in pending_. Otherwise it is converted, snapped
// for switches and Notch Width (1.2 becomes 1), and stored if it differs from the current one. An
// unchanged value marks nothing for recomputing, yet the base is still called.
void Notch::SetParameter(int index, float normalized) {
    // A value that is not a number would poison the settings for good.
    if (index < 0 || index >= kParameterCount || !std::isfinite(normalized)) return;
    if (IsLoadingSettings()) {
        pending_[static_cast<std::size_t>(index)] = normalized;
        return;
    }
    float v = infos_[static_cast<std::size_t>(index)]->FromNormalized(normalized);
    if (IsSwitch(index))
        v = v < kOn ? 0.0f : 1.0f;
    else if (index == kNotchWidth)
        v = v < 0.5f ? 0.0f : (v < 1.5f ? 1.0f : 2.0f);
    if (std::isfinite(v) && v != Value(index)) {
        // This parameter acts instead of being stored: it says at which rate the frequencies were
        // made, while the stored value remains the one SetSampleRate put there. Rounding absorbs
        // the loss of the trip through a fraction, so 44099.996 counts as 44100.
        if (index == kOriginalSampleRate) {
            RescaleFrequencies(std::trunc(static_cast<double>(v) + 0.5));
        } else {
            Store(index, v);
            if (index == kFixedGain && Value(kAmplifyAll) == 1.0f)
                for (int k = 0; k < kNotches; ++k) Store(kGain1 + k, v);
        }
        // Enable switches too reach the sections with the recompute at the
        // top of the next block: Process may be rebuilding the cascades
        // meanwhile.
        if (index == kNotchWidth || index == kDTMFLower || index == kDTMFUpper)
            rebuild_.store(true, std::memory_order_release);
    }
    MultiChannelComponentBase::SetParameter(index, normalized);
}

void Notch::RescaleFrequencies(double rate) {
    // A setting that knew no rate was made with the frequencies over the
    // range a component without a rate has.
    if (rate < kLowestSampleRate) rate = kRateBeforeAnyRate;
    const double current = DesignRate();
    if (rate == current) return;
    // Undoes reading a normalized frequency over the wrong range. With a setting made at 44100 and
    // a current rate of 48000 the ratio is 22049.5 / 23999.5, about 0.919, so 1088.4 Hz goes back
    // to about 1000 Hz.
    const double ratio = (rate / 2.0 - kLowestFrequency) / (current / 2.0 - kLowestFrequency);
    const double nyquist = current / 2.0;
    for (int k = 0; k < kNotches; ++k) {
        const double hz = (static_cast<double>(Value(kFrequency1 + k)) - kLowestFrequency) * ratio + kLowestFrequency;
        // A notch made at a higher rate can lie above the current Nyquist; it then ends up at
        // Nyquist.
        Store(kFrequency1 + k, static_cast<float>(std::clamp<double>(hz, kLowestFrequency, nyquist)));
    }
}

// A refused or unchanged rate leaves everything as it was. Otherwise the notches keep their hertz
// and only the bounds move, while the end of the display range jumps to the new Nyquist.
void Notch::SetSampleRate(float rate) {
    if (!std::isfinite(rate) || rate <= kLowestSampleRate || rate > dsp::kHighestSampleRate) return;
    if (rate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(rate);
    const float nyquist = rate * 0.5f;
    for (int index = kFrequency1; index < kFrequency1 + kNotches; ++index) Generic(infos_[index])->SetHiBound(nyquist);
    Generic(infos_[kHorizontalRangeStart])->SetHiBound(nyquist);
    Generic(infos_[kHorizontalRangeEnd])->SetHiBound(nyquist);
    Store(kHorizontalRangeEnd, nyquist);
    // The bounds must have moved by now, since these normalized values are computed from them.
    pending_[kHorizontalRangeStart] = GetParameter(kHorizontalRangeStart);
    pending_[kHorizontalRangeEnd] = GetParameter(kHorizontalRangeEnd);
    // Stored directly, because SetParameter would take it as a request to rescale the frequencies.
    Store(kOriginalSampleRate, rate);
    rebuild_.store(true, std::memory_order_release);
}

// Room is reserved before the new count is published, so a Process that sees more channels can
// build their cascades without allocating.
void Notch::OnNumberOfChannelsChanged(std::size_t channels) {
    channels = std::min<std::size_t>(channels, kMaxChannels);
    for (std::size_t c = 0; c < channels; ++c) processing_[c].reserve(kMostSections);
    channelCount_.store(channels);
    rebuild_.store(true, std::memory_order_release);
}

// Width 0, 1 or 2 gives 1, 2 or 3 sections. The clamp keeps a cascade within the 18 sections
// reserved as kMostSections.
int Notch::SectionsPerNotch() const { return static_cast<int>(std::clamp(Value(kNotchWidth), 0.0f, kWidestNotchWidth)) + 1; }

// Replaces the sections instead of resizing, so their filter state is lost too. The sections do
// nothing useful until Recompute has set them up.
void Notch::Rebuild(CascadeSet& set, std::size_t channels) {
    const std::size_t sections = static_cast<std::size_t>(kNotches * SectionsPerNotch());
    for (std::size_t c = 0; c < channels; ++c) set[c].assign(sections, dsp::fNotch());
}

// Gives the channels identical settings, walking each cascade notch by notch. A gain of -25 dB at
// width 2 becomes about -8.33 dB in each of three sections. With Amplify All on, Fixed Gain
// replaces the six separate gains.
void Notch::Recompute(CascadeSet& set, std::size_t channels) {
    const int perNotch = SectionsPerNotch();
    const bool stateVariable = Value(kUltraQuiet) >= kOn;
    const bool amplifyAll = Value(kAmplifyAll) != 0.0f;
    const float rate = DesignRate();
    for (std::size_t c = 0; c < channels; ++c) {
        Cascade& cascade = set[c];
        std::size_t at = 0;
        for (int k = 0; k < kNotches; ++k) {
            const bool on = Value(kEnable1 + k) > kOn;
            // The notch's sections share its gain in dB equally.
            const float gain = (amplifyAll ? Value(kFixedGain) : Value(kGain1 + k)) / static_cast<float>(perNotch);
            // The size check matters when Notch Width is stored between Rebuild and this call:
            // perNotch may then be 3 while the cascade still has 6 sections. The rebuild marked by
            // that change puts the lengths right in a later block.
            for (int j = 0; j < perNotch && at < cascade.size(); ++j, ++at) {
                dsp::fNotch& section = cascade[at];
                if (std::fabs(gain) < kSmallestGainDb) {
                    section.disable();
                    // The loop still advances `at`, so the following notches keep their places in
                    // the cascade.
                    continue;
                }
                section.setStateVariable(stateVariable);
                if (section.rampCount != 0) {
                    section.TerminateRamp();
                    section.ClearState();
                }
                section.SetupCoefficients(rate, Value(kFrequency1 + k), gain, kSectionQ, kSectionExtra, kSectionExtra);
                if (on)
                    section.enable();
                else
                    section.disable();
            }
        }
    }
}

void Notch::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    const std::size_t channels = channelCount_.load();
    // The mark is taken before the work starts, so a change that arrives during it sets the mark
    // again and is handled in the next block.
    const bool rebuilt = rebuild_.exchange(false, std::memory_order_acq_rel);
    if (rebuilt) Rebuild(processing_, channels);
    // Fresh sections pass sound unchanged until they are set up.
    if (values_.TakeChanges() || rebuilt) Recompute(processing_, channels);
    if (!inputs || !outputs || frames <= 0) return;
    // Channel by channel, each sample through the channel's whole cascade:
    // the same as frame by frame, and the cascade stays in registers. A
    // sample that is not a number is heard as silence.
    // Two channels with cascades of one length run side by side.
    std::size_t c = 0;
    // With five channels, 0 and 1 run together, then 2 and 3, and channel 4 is left for the call
    // after the loop. A pair with a missing buffer falls back to single channels, so the complete
    // one is still filtered.
    for (; c + 1 < channels; c += 2) {
        Cascade& left = processing_[c];
        Cascade& right = processing_[c + 1];
        if (inputs[c] && outputs[c] && inputs[c + 1] && outputs[c + 1] && left.size() == right.size()) {
            dsp::FilterSection::ProcessCascades(left.data(), right.data(), left.size(), inputs + c, outputs + c,
                                                frames);
        } else {
            ProcessChannel(inputs[c], outputs[c], c, frames);
            ProcessChannel(inputs[c + 1], outputs[c + 1], c + 1, frames);
        }
    }
    if (c < channels) ProcessChannel(inputs[c], outputs[c], c, frames);
}

// A channel without an input or output buffer is skipped: its output is not written and its
// sections keep their state.
void Notch::ProcessChannel(const float* in, float* out, std::size_t channel, int frames) {
    if (!in || !out) return;
    Cascade& cascade = processing_[channel];
    dsp::FilterSection::ProcessCascade(cascade.data(), cascade.size(), in, out, frames);
}

void Notch::Suspend() { MultiChannelComponentBase::Suspend(); }

// Starts from fresh sections, so nothing of the sound before the pause remains. Both marks are
// cleared before the values are read; a setter running meanwhile marks them again for the next
// Process. Ending the ramps makes the new coefficients hold from the first sample.
void Notch::Resume() {
    MultiChannelComponentBase::Resume();
    const std::size_t channels = channelCount_.load();
    rebuild_.store(false);
    values_.Unmark();
    Rebuild(processing_, channels);
    Recompute(processing_, channels);
    for (Cascade& cascade : processing_)
        for (dsp::fNotch& section : cascade) section.TerminateRamp();
}

// The base comes first because SetParameter would only write the values back into pending_ while
// IsLoadingSettings still holds. The replay needs the frequencies in place before the original
// rate can move them.
void Notch::FinishLoadingSettings(bool fromLoadedSettings) {
    MultiChannelComponentBase::FinishLoadingSettings(fromLoadedSettings);
    // Amplify All first, so that Fixed Gain reaches the six gains as it did
    // when the settings were made.
    SetParameter(kAmplifyAll, pending_[kAmplifyAll]);
    for (int i = 0; i < kParameterCount; ++i)
        if (i != kOriginalSampleRate) SetParameter(i, pending_[static_cast<std::size_t>(i)]);
    // Last: it brings frequencies saved at another rate back to their hertz.
    SetParameter(kOriginalSampleRate,
                 fromLoadedSettings ? pending_[kOriginalSampleRate] : DesignRate() / kOriginalRateScale);
}

bool Notch::LoadParams(const PresetData& preset) {
    const bool loaded = MultiChannelComponentBase::LoadParams(preset);
    // Sent whether or not the base reports success.
    EmitChangedSignal();
    return loaded;
}

// Builds the cascade anew for each request and passes a level of 1 through its sections in turn,
// so their responses combine; a final 0.5 gives about -6 dB. Another curve number or a count of 0
// leaves `values` empty and returns 0.
std::uint64_t Notch::GetCurveData(int curve, std::uint64_t count, std::vector<float>& values) {
    std::vector<float> curveValues;
    if (curve == 0 && count > 0) {
        // Only channel 0's cascade is drawn.
        Rebuild(curve_, 1);
        Recompute(curve_, 1);
        const float nyquist = Nyquist();
        const float start = std::clamp(Value(kHorizontalRangeStart), kLowestFrequency, nyquist);
        const float end = std::clamp(Value(kHorizontalRangeEnd), kLowestFrequency, nyquist);
        const zorcore::utility::LogTranslator<float> axis(10.0f, start, end);
        const std::uint64_t points = std::min(count, kMostCurvePoints);
        curveValues.reserve(points);
        for (std::uint64_t i = 0; i < points; ++i) {
            // Positions run from 0 up to but not including 1: four points lie at 0, 0.25, 0.5 and
            // 0.75, so the end of the range gets no point.
            const float hz = axis.ToValue(static_cast<float>(i) / static_cast<float>(points));
            float response = 1.0f;
            for (const dsp::fNotch& section : curve_[0]) response = section.computeResponse(hz, response);
            curveValues.push_back(response == 0.0f ? kCurveFloorDb : 20.0f * std::log10(response));
        }
    }
    values.swap(curveValues);
    return values.size();
}

int Notch::GetNumFactoryPresets() { return static_cast<int>(kNotchPresetCount); }

UTF16String Notch::GetFactoryPresetName(int index) { return FactoryPresetName(kNotchPresets, index); }

// An index outside the table changes nothing and sends no signal; otherwise one signal follows
// after all values are applied.
void Notch::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kNotchPresets.size())) return;
    ApplyFactoryPresetValues(*this, kNotchPresets[static_cast<std::size_t>(index)].values);
    EmitChangedSignal();
}

} // namespace kwc::components
