/*
 * Runs a parametric equalizer as one kernel per channel, all given the same settings, and
 * translates between the host's normalized values and the kernels' real units. Kernel 0 answers
 * for all when a value, a bound or the response curve is read. While settings load, SetParameter
 * only stores into parked_; once the base class has ended the load, Replay sends the held values
 * through SetParameter again, this time to the kernels. A change of channel count takes the same
 * path, so that new kernels inherit the settings of the old ones.
 */
#include "components/filters/ParametricEQ.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/StreamLimits.h"
#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"
#include "zorcore/Translators.h"

namespace kwc::components {
namespace {

using Kernel = dsp::Parametric;
using Unit = AudioFilterParameterInfoUnit;

// The original sample rate travels as a fraction of this rate.
constexpr float kOriginalRateScale = 192000.0f;
constexpr float kLowestCurveFrequency = 20.0f;
// A display never needs more points; a larger request gets this many.
constexpr std::uint64_t kMostCurvePoints = 65536;
// Switches travel as normalized floats; from the middle of 0..1 upwards they count as on.
constexpr float kOn = 0.5f;

// High bounds that follow the sample rate, in the order they are refreshed.
constexpr int kRateBoundIndices[] = {Kernel::kLowShelfFrequency, 2, 4, 8, 12, 16, 20, Kernel::kLowPassFrequency,
                                     Kernel::kHighPassFrequency};

// The Q values sit four apart, one in each band's group, so kBandQ + 4 matches and kBandQ + 1 does
// not. The limit at kMasterGain keeps out later parameters that happen to have the same remainder.
bool IsBandQ(int index) {
    return index >= Kernel::kBandQ && index < Kernel::kMasterGain && (index - Kernel::kBandQ) % 4 == 0;
}

// Unlike the Q values, the bandwidths lie side by side, one index per band.
bool IsBandwidth(int index) {
    return index >= Kernel::kBandBandwidth && index < Kernel::kBandBandwidth + Kernel::kBandCount;
}

} // namespace

// The infos come first because GetParameter returns 0 for an index without one, and parking reads
// through GetParameter.
ParametricEQ::ParametricEQ()
    : MultithreadedComponentBase<dsp::Parametric>(
          kParametricEQComponentID, LocalizeString("$$$/AudioComponents/ParametricEQTitle=Parametric Equalizer"),
          dsp::kMaxChannels) {
    SetupParameterInfos();
    // Whatever a replay sends before the first load must be the settings in force.
    ParkCurrentValues();
}

ParametricEQ::~ParametricEQ() = default;

// Registers name, unit, range and flags for each index. The literal indices must agree with the
// kernel's own numbering, because SetParameter hands the same index to both.
void ParametricEQ::SetupParameterInfos() {
    const UTF16String on = LocalizeString("$$$/Effects/ParametricEQ/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/ParametricEQ/Off=Off");
    const UTF16String firstOrder = LocalizeString("$$$/Effects/ParametricEQ/FirstOrder=First Order");
    const UTF16String secondOrder = LocalizeString("$$$/Effects/ParametricEQ/SecondOrder=Second Order");
    const Kernel fallback;
    // Bounds have to come from some kernel; before there is a channel, a default-built one
    // supplies them.
    const Kernel& kernel = GetChannelCount() ? GetKernels()[0] : fallback;

    auto addFloat = [&](int index, const UTF16String& name, const char* unit, Unit kind, bool kernelRange,
                        bool automatable, bool exposed) {
        float lo = 0.0f, hi = 1.0f;
        // Without kernelRange the bounds stay 0..1, as for ConstantQ and the two slopes.
        if (kernelRange) kernel.GetBounds(index, lo, hi);
        auto* info = new GenericParameterInfo(name, AsciiToUTF16String(unit), kind, index, lo, hi, automatable, false,
                                              1, 6);
        // The original sample rate is the one parameter registered as not exposed; it is still
        // parked and replayed like the others.
        info->SetExposed(exposed);
        AddParameterInfo(index, ParameterInfoPtr(info));
    };
    auto addSwitch = [&](int index, const UTF16String& name, const UTF16String& onText, const UTF16String& offText,
                         bool automatable) {
        AddParameterInfo(index, ParameterInfoPtr(new BoolParameterInfo(name, UTF16String(), onText, offText,
                                                                       automatable)));
    };
    using zoraudiofilterhost::kParameterUnitDecibel;
    using zoraudiofilterhost::kParameterUnitHertz;
    using zoraudiofilterhost::kParameterUnitPlain;

    addFloat(0, LocalizeString("$$$/Effects/ParametricEQ/LowShelfFrequency=Low Shelf Frequency"), "Hz",
             kParameterUnitHertz, true, true, true);
    addFloat(1, LocalizeString("$$$/Effects/ParametricEQ/LowShelfAmp=Low Shelf Gain"), "dB", kParameterUnitDecibel,
             true, true, true);
    addFloat(2, LocalizeString("$$$/Effects/ParametricEQ/HighShelfCutoff=High Shelf Frequency"), "Hz",
             kParameterUnitHertz, true, true, true);
    addFloat(3, LocalizeString("$$$/Effects/ParametricEQ/HighShelfAmp=High Shelf Gain"), "dB", kParameterUnitDecibel,
             true, true, true);
    for (int b = 0; b < Kernel::kBandCount; ++b) {
        const int band = b + 1;
        // A band's frequency, Q, gain and enable share the step of 4 per band, while the names
        // count bands from 1.
        addFloat(Kernel::kBandFrequency + 4 * b,
                 LocalizeNumbered("$$$/Effects/ParametricEQ/Band%dFreq=EQ Band %d Center Frequency", band), "Hz",
                 kParameterUnitHertz, true, true, true);
        addFloat(Kernel::kBandQ + 4 * b, LocalizeNumbered("$$$/Effects/ParametricEQ/Band%dQ=EQ Band %d Q", band), "",
                 kParameterUnitPlain, true, true, true);
        addFloat(Kernel::kBandGain + 4 * b,
                 LocalizeNumbered("$$$/Effects/ParametricEQ/Band%dGain=EQ Band %d Gain", band), "dB",
                 kParameterUnitDecibel, true, true, true);
        addSwitch(Kernel::kBandEnable + 4 * b,
                  LocalizeNumbered("$$$/Effects/ParametricEQ/Band%dEnable=EQ Band %d Enable", band), on, off, true);
    }
    addFloat(24, LocalizeString("$$$/Effects/ParametricEQ/MasterGain=Master Gain"), "dB", kParameterUnitDecibel, true,
             true, true);
    addFloat(25, LocalizeString("$$$/Effects/ParametricEQ/ConstantQ=ConstantQ"), "", kParameterUnitPlain, false,
             false, true);
    // For the shelf orders the switch texts are orders: on reads as second order, off as first.
    addSwitch(26, LocalizeString("$$$/Effects/ParametricEQ/LowShelfOrder=Low Shelf Filter Order"), secondOrder,
              firstOrder, true);
    addSwitch(27, LocalizeString("$$$/Effects/ParametricEQ/HighShelfOrder=High Shelf Filter Order"), secondOrder,
              firstOrder, true);
    addSwitch(28, LocalizeString("$$$/Effects/ParametricEQ/UltraQuiet=Ultra-Quiet Mode"), on, off, true);
    addSwitch(29, LocalizeString("$$$/Effects/ParametricEQ/LowShelfEnable=Low Shelf Enable"), on, off, true);
    addSwitch(30, LocalizeString("$$$/Effects/ParametricEQ/HighShelfEnable=High Shelf Enable"), on, off, true);
    addFloat(31, LocalizeString("$$$/Effects/ParametricEQ/OriginalSampleRate=Original Sample Rate"), "Hz",
             kParameterUnitHertz, true, false, false);
    for (int b = 0; b < Kernel::kBandCount; ++b)
        addFloat(Kernel::kBandBandwidth + b,
                 LocalizeNumbered("$$$/Effects/ParametricEQ/Band%dBandwidth=EQ Band %d Bandwidth", b + 1), "Hz",
                 kParameterUnitHertz, true, true, true);
    addSwitch(37, LocalizeString("$$$/Effects/ParametricEQ/HighPassEnable=High-Pass Filter Enable"), on, off, false);
    addFloat(38, LocalizeString("$$$/Effects/ParametricEQ/HiPassFreq=High-Pass Cutoff Frequency"), "Hz",
             kParameterUnitHertz, true, false, true);
    addFloat(39, LocalizeString("$$$/Effects/ParametricEQ/HiPassSlope=High-Pass Slope"), "dB/Octave",
             kParameterUnitPlain, false, false, true);
    addSwitch(40, LocalizeString("$$$/Effects/ParametricEQ/LoPassEnable=Low-Pass Filter Enable"), on, off, false);
    addFloat(41, LocalizeString("$$$/Effects/ParametricEQ/LoPassFreq=Low-Pass Cutoff Frequency"), "Hz",
             kParameterUnitHertz, true, false, true);
    addFloat(42, LocalizeString("$$$/Effects/ParametricEQ/LoPassSlope=Low-Pass Slope"), "dB/Octave",
             kParameterUnitPlain, false, false, true);
    addSwitch(43, LocalizeString("$$$/Effects/ParametricEQ/Bypass=Bypass"), on, off, true);
    addSwitch(44, LocalizeString("$$$/Effects/ParametricEQ/LowGraphRange=LowGraphRange"), on, off, false);
}

int ParametricEQ::GetParameterCount() const { return kParameterCount; }

// Takes a normalized value. Depending on the state it is parked, dropped by the Q and bandwidth
// rule, or converted once and given to each kernel.
void ParametricEQ::SetParameter(int index, float value) {
    if (IsLoadingSettings()) {
        // This test guards the array. A later value for the same index replaces the earlier one,
        // and no Q or bandwidth rule applies yet, since ConstantQ itself may still arrive.
        if (index >= 0 && index < kParameterCount) parked_[index] = value;
        return;
    }
    // Q and bandwidth are two views of one band width: only the one that
    // ConstantQ selects is accepted, the other is not even stored.
    const bool constantQ = GetParameter(Kernel::kConstantQ) >= kOn;
    if (IsBandQ(index) && !constantQ) return;
    if (IsBandwidth(index) && constantQ) return;
    if (ParameterInfoPtr info = GetParameterInfo(index)) {
        const float real = info->FromNormalized(value);
        Kernel* kernels = GetKernels();
        // All kernels must get the same value, as GetParameter and the curve look at kernel 0
        // alone.
        for (std::size_t c = 0; c < GetChannelCount(); ++c) kernels[c].SetParameter(index, real);
    }
    // The base gets the normalized value, not the converted one.
    AudioFilter::SetParameter(index, value);
}

// Reads back from the kernel rather than from a stored copy, so the result is what the kernel
// holds. The info test also keeps the index inside parked_, because infos are registered for its
// indices only.
float ParametricEQ::GetParameter(int index) const {
    ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return 0.0f;
    // Without a channel the held values are the settings.
    if (GetChannelCount() == 0) return parked_[static_cast<std::size_t>(index)];
    return info->ToNormalized(GetKernels()[0].GetParameter(index));
}

// Takes a snapshot in normalized form. With no channel, GetParameter reads parked_ itself and the
// loop changes nothing.
void ParametricEQ::ParkCurrentValues() {
    for (int i = 0; i < kParameterCount; ++i) parked_[static_cast<std::size_t>(i)] = GetParameter(i);
}

// Works only after loading has ended: during a load SetParameter would put each value back into
// parked_ and the kernels would get nothing. Of Q and bandwidth, the set that ConstantQ does not
// select is refused on the way.
void ParametricEQ::Replay(float originalSampleRate) {
    SetParameter(Kernel::kConstantQ, parked_[Kernel::kConstantQ]);
    for (int i = 0; i < kParameterCount; ++i)
        if (i != Kernel::kConstantQ && i != Kernel::kOriginalSampleRate)
            SetParameter(i, parked_[static_cast<std::size_t>(i)]);
    SetParameter(Kernel::kOriginalSampleRate, originalSampleRate);
}

// Starts may nest, as when a load begins inside one already open. An inner start must not park
// again, because GetParameter reads the kernels and would overwrite the values held so far.
void ParametricEQ::StartLoadingSettings() {
    // Values a load does not bring must replay as they are now, not as they
    // were at some earlier load.
    if (!IsLoadingSettings()) ParkCurrentValues();
    MultithreadedComponentBase<dsp::Parametric>::StartLoadingSettings();
}

// The base has to end the load before Replay runs. Loaded settings keep the original sample rate
// they brought; otherwise the current rate takes its place.
void ParametricEQ::FinishLoadingSettings(bool fromLoadedSettings) {
    MultithreadedComponentBase<dsp::Parametric>::FinishLoadingSettings(fromLoadedSettings);
    // Drops any fraction of a hertz. A rate of 48000 then replays as 48000 / 192000 = 0.25.
    const float rate = static_cast<float>(static_cast<int>(GetSampleRate()));
    Replay(fromLoadedSettings ? parked_[Kernel::kOriginalSampleRate] : rate / kOriginalRateScale);
}

// The outer start and finish make sure that the held values are replayed even when the base
// refuses the preset; what is replayed then is the snapshot taken at the start.
bool ParametricEQ::LoadSettings(const PresetData& preset) {
    StartLoadingSettings();
    const bool loaded = MultithreadedComponentBase<dsp::Parametric>::LoadSettings(preset);
    FinishLoadingSettings(true);
    // A refused load leaves everything as it was, Bypass included.
    if (loaded) SetParameterAutomated(Kernel::kBypass, 0.0f);
    return loaded;
}

// The order matters: park the settings while the old kernels exist, let the base change the
// channels, then replay into the kernels that are there now.
void ParametricEQ::OnNumberOfChannelsChanged(std::size_t channels) {
    const int rate = static_cast<int>(GetSampleRate());
    StartLoadingSettings();
    MultithreadedComponentBase<dsp::Parametric>::OnNumberOfChannelsChanged(channels);
    // Fetched after the base call, since a pointer taken earlier could refer to the previous
    // kernels.
    Kernel* kernels = GetKernels();
    if (rate >= 1) {
        FinishLoadingSettings(false);
        for (std::size_t c = 0; c < GetChannelCount(); ++c) {
            // Each kernel handles a single channel; the component's channel count is the number of
            // kernels.
            kernels[c].SetChannels(1);
            kernels[c].SetSampleRate(rate);
        }
    } else {
        // No rate yet: the new kernels still get the settings, with the
        // original sample rate they came with.
        for (std::size_t c = 0; c < GetChannelCount(); ++c) kernels[c].SetChannels(1);
        // Calls the base directly, because this class's own version would replace the original
        // sample rate with 0 / 192000.
        MultithreadedComponentBase<dsp::Parametric>::FinishLoadingSettings(false);
        Replay(parked_[Kernel::kOriginalSampleRate]);
    }
    // Comes after the replay, which would otherwise bring back the held Bypass value.
    SetParameter(Kernel::kBypass, 0.0f);
}

// Changes the rate and then the upper bounds that depend on it. The infos must follow the kernels,
// as SetParameter and GetParameter convert through them.
void ParametricEQ::SetSampleRate(float rate) {
    // Written as a negated range so that a NaN, which fails every comparison, is refused too.
    if (!(rate >= 0.0f && rate <= dsp::kHighestSampleRate)) return;
    if (rate == GetSampleRate()) return;
    // Must precede the loop, which asks kernel 0 for its bounds at the new rate.
    MultithreadedComponentBase<dsp::Parametric>::SetSampleRate(rate);
    if (GetChannelCount() == 0) return;
    const Kernel& kernel = GetKernels()[0];
    for (int index : kRateBoundIndices) {
        float lo = 0.0f, hi = 0.0f;
        kernel.GetBounds(index, lo, hi);
        // Only a GenericParameterInfo offers SetHiBound here; an info of another type is passed
        // over.
        if (auto* info = dynamic_cast<GenericParameterInfo*>(GetParameterInfo(index).get())) info->SetHiBound(hi);
    }
}

// Replaces the contents of values and returns their number. An unknown curve, a count of 0 or a
// missing channel gives an empty vector and 0.
std::uint64_t ParametricEQ::GetCurveData(int curve, std::uint64_t count, std::vector<float>& values) {
    std::vector<float> curveValues;
    const float nyquist = GetSampleRate() * 0.5f;
    // Below 20 Hz of Nyquist there is no axis to draw on.
    if (curve == 0 && count > 0 && GetChannelCount() > 0 && nyquist > kLowestCurveFrequency) {
        const std::uint64_t points = std::min(count, kMostCurvePoints);
        const zorcore::utility::LogTranslator<double> axis(10.0, kLowestCurveFrequency, nyquist);
        const Kernel& kernel = GetKernels()[0];
        curveValues.reserve(points);
        for (std::uint64_t i = 0; i < points; ++i) {
            // The detour through hertz comes out as i / points. With 4 points and a Nyquist of
            // 24000 Hz, i = 2 gives 12010 Hz and then position 11990 / 23980 = 0.5. Position 1 is
            // not reached, so the curve stops one step short of Nyquist.
            const float linear = static_cast<float>(i) / static_cast<float>(points) * (nyquist - kLowestCurveFrequency) +
                                 kLowestCurveFrequency;
            const double position = (static_cast<double>(linear) - kLowestCurveFrequency) /
                                    (static_cast<double>(nyquist) - kLowestCurveFrequency);
            const float magnitude = kernel.ComputeFilterResponse(static_cast<float>(axis.ToValue(position)));
            // Amplitude to decibels: a magnitude of 1 gives 0 dB, 0.5 about -6 dB.
            curveValues.push_back(20.0f * std::log10(magnitude));
        }
    }
    values.swap(curveValues);
    return values.size();
}

int ParametricEQ::GetNumFactoryPresets() { return static_cast<int>(kParametricEQPresets.size()); }

UTF16String ParametricEQ::GetFactoryPresetName(int index) { return FactoryPresetName(kParametricEQPresets, index); }

// An index outside the table changes nothing.
void ParametricEQ::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kParametricEQPresets.size())) return;
    // Most rows store Bypass on; a preset named for a sound must be heard, so
    // it leaves Bypass off, as a settings load does.
    auto values = kParametricEQPresets[static_cast<std::size_t>(index)].values;
    // values is a copy of the row, so the shared table keeps its stored Bypass.
    values[Kernel::kBypass] = 0.0f;
    ApplyFactoryPresetValues(*this, values);
}

} // namespace kwc::components
