/*
 * Adapts a stereo kernel, engine_, to the host's component interface. Host values become kernel
 * values through the parameter infos: while the kernel plays they wait in pending_ until the next
 * Process applies them, otherwise they go straight in. GetParameter asks the kernel and not
 * pending_, so a waiting change cannot be read back before it is applied. Process hands the audio
 * buffers to the kernel as they are, once the waiting values are in.
 */
#include "components/amplitude/AutoPhaseCorrection.h"

#include <cmath>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

// Parameters 1 to 7 carry the kernel's own values (analysis size 256 is 256);
// 8 and 9 are normalized, 0.5 being no shift.
constexpr PresetRow<AutoPhaseCorrection::kPresetParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0, 0, 1, 0, 256, 2, 3, 1, 0.5f, 0.5f, 1, 0}},
    {"$$$/AudioComponents/AutoPhasePresets/CenterPanning=Center Panning", {0, 0, 1, 0, 512, 3, 3, 1, 0.5f, 0.5f, 0, 1}},
    {"$$$/AudioComponents/AutoPhasePresets/ManualCorrection=Manual Correction",
     {1, 0, 1, 0, 256, 2, 3, 1, 0.5f, 0.5f, 0, 0}},
    {"$$$/AudioComponents/AutoPhasePresets/Repair=Repair", {1, 0, 1, 0, 512, 3, 1, 0.5f, 0.5f, 0.5f, 1, 1}},
};

// Selects the info built in SetupParameterInfos: an on/off switch, a plain range of 0 to 1, or a
// shift whose range the kernel reports.
enum class Kind { kSwitch, kPlain, kShift };

struct ParameterText {
    const char* nameKey;
    Kind kind;
    bool automatable;
};

// A row's position is the parameter's index, shared with the kernel, the preset rows and
// kTimeResolutionIndex, so rows cannot be reordered on their own.
constexpr ParameterText kParameterTexts[AutoPhaseCorrection::kParameterCount] = {
    {"$$$/Effects/AutoPhaseCorrection/GlobalTimeShift=Global Time Shift", Kind::kSwitch, false},
    {"$$$/Effects/AutoPhaseCorrection/Lock=Lock", Kind::kPlain, false},
    {"$$$/Effects/AutoPhaseCorrection/FrequencyScale=Frequency Scale", Kind::kPlain, false},
    {"$$$/Effects/AutoPhaseCorrection/RangeIndex=Range Index", Kind::kPlain, false},
    {"$$$/Effects/AutoPhaseCorrection/AnalysisSize=Analysis Size", Kind::kPlain, false},
    {"$$$/Effects/AutoPhaseCorrection/Channel=Channel", Kind::kPlain, false},
    {"$$$/Effects/AutoPhaseCorrection/TimeResolution=Time Resolution", Kind::kPlain, false},
    {"$$$/Effects/AutoPhaseCorrection/Responsiveness=Responsiveness", Kind::kPlain, false},
    {"$$$/Effects/AutoPhaseCorrection/LeftChannelShift=Left Channel Shift", Kind::kShift, true},
    {"$$$/Effects/AutoPhaseCorrection/RightChannelShift=Right Channel Shift", Kind::kShift, true},
    {"$$$/Effects/AutoPhaseCorrection/AutoAlignChannels=Auto Align Channels", Kind::kSwitch, true},
    {"$$$/Effects/AutoPhaseCorrection/AutoCenterPanning=Auto Center Panning", Kind::kSwitch, true},
    {"$$$/Effects/AutoPhaseCorrection/IsProcessing=Is Processing", Kind::kPlain, false},
};

constexpr int kTimeResolutionIndex = 6;

} // namespace

AutoPhaseCorrection::AutoPhaseCorrection()
    : MultiChannelComponentBase(
          kAutoPhaseCorrectionComponentID,
          LocalizeString("$$$/AudioComponents/AutomaticPhaseCorrectionTitle=Automatic Phase Correction"), 2) {
    // Cleared first, so that the component ends up with just one stereo input and one stereo
    // output.
    ClearBusConfiguration();
    AddInputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo In"), 0));
    AddOutputBus(AudioFilterBusDescription::CreateStereo(AsciiToUTF16String("Stereo Out"), 0));
    engine_.SetChannels(2);
    // Without this the kernel would shift by its own default rate until the
    // host happened to set a different one.
    if (GetSampleRate() >= 1.0f && GetSampleRate() < 2.0e9f) engine_.SetSampleRate(static_cast<int>(GetSampleRate()));
    SetupParameterInfos();
    for (int i = 0; i < kPresetParameterCount; ++i) pending_.Keep(static_cast<std::size_t>(i), engine_.GetParameter(i));
}

AutoPhaseCorrection::~AutoPhaseCorrection() = default;

void AutoPhaseCorrection::SetupParameterInfos() {
    const UTF16String on = LocalizeString("$$$/Effects/AutoPhaseCorrection/On=On");
    const UTF16String off = LocalizeString("$$$/Effects/AutoPhaseCorrection/Off=Off");
    for (int index = 0; index < kParameterCount; ++index) {
        const ParameterText& t = kParameterTexts[index];
        const UTF16String name = LocalizeString(t.nameKey);
        if (t.kind == Kind::kSwitch) {
            AddParameterInfo(static_cast<std::uint64_t>(index),
                             ParameterInfoPtr(new BoolParameterInfo(name, UTF16String(), on, off, t.automatable)));
            continue;
        }
        // A range of 0 to 1 makes the normalized value and the kernel's value the same, as the
        // preset rows expect of plain parameters. Only shifts replace it, with the kernel's
        // bounds.
        float lo = 0.0f, hi = 1.0f;
        UTF16String unit;
        if (t.kind == Kind::kShift) {
            engine_.GetBounds(index, lo, hi);
            unit = u"\u00B5s";
        } else if (index == kTimeResolutionIndex) {
            unit = AsciiToUTF16String("ms");
        }
        AddParameterInfo(static_cast<std::uint64_t>(index),
                         ParameterInfoPtr(new GenericParameterInfo(name, unit, zoraudiofilterhost::kParameterUnitPlain,
                                                                   index, lo, hi, t.automatable, false, 1, 6)));
    }
}

void AutoPhaseCorrection::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(sampleRate);
    // Only a representable rate reaches the kernel; it ignores rates it cannot run at.
    if (sampleRate >= 1.0f && sampleRate < 2.0e9f) engine_.SetSampleRate(static_cast<int>(sampleRate));
}

void AutoPhaseCorrection::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    // An empty block or missing buffers return before the pending values are taken, so those stay
    // marked for the next real block.
    if (frames <= 0 || !inputs || !outputs) return;
    // Values enter the kernel here, ahead of the audio, so the whole block runs with them.
    pending_.ApplyMarked([this](std::size_t i, float value) { engine_.SetParameter(static_cast<long>(i), value); });
    engine_.ProcessReplacing(inputs, outputs, frames);
}

void AutoPhaseCorrection::Suspend() {
    MultiChannelComponentBase::Suspend();
    engine_.Suspend();
}

void AutoPhaseCorrection::Resume() {
    // Changes still waiting are dropped: the kernel keeps the values it had.
    pending_.Unmark();
    MultiChannelComponentBase::Resume();
    engine_.Resume();
}

int AutoPhaseCorrection::GetParameterCount() const { return kParameterCount; }

void AutoPhaseCorrection::SetParameter(int index, float normalized) {
    // Not a number: nothing to pass on, and nothing for the host to keep.
    if (std::isnan(normalized)) return;
    // An index without an info changes nothing in the kernel, though the base class is still told
    // below.
    if (ParameterInfoPtr info = GetParameterInfo(index)) {
        const float value = info->FromNormalized(normalized);
        // A playing kernel could be in the middle of a block, so the value waits for the top of
        // the next one.
        if (engine_.IsPlaying()) {
            pending_.Publish(static_cast<std::size_t>(index), value);
        } else {
            engine_.SetParameter(index, value);
        }
    }
    // Passed on without a clamp, since plain parameters carry values above 1: the default preset
    // sends 256 for the analysis size.
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float AutoPhaseCorrection::GetParameter(int index) const {
    ParameterInfoPtr info = GetParameterInfo(index);
    // The kernel holds real values, so they are normalized again on the way out. An index without
    // an info reads as 0.
    return info ? info->ToNormalized(engine_.GetParameter(index)) : 0.0f;
}

int AutoPhaseCorrection::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String AutoPhaseCorrection::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void AutoPhaseCorrection::SetFactoryPreset(int index) {
    // Must come first, as the next line indexes kPresets directly.
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[index].values);
}

bool AutoPhaseCorrection::ArePresetsSafeForPlayback() { return false; }

// Asked of the kernel on each call and not stored here, so the answer cannot lag behind the
// kernel's.
int AutoPhaseCorrection::GetInitialDelay() const { return engine_.GetLatency(); }

// Does nothing, so the stereo buses from the constructor stay, whatever layouts the host asks for.
void AutoPhaseCorrection::RequestIOConfiguration(const std::vector<ChannelLayout>&,
                                                 const std::vector<ChannelLayout>&) {}

// Nothing to resize: the constructor fixed the kernel at two channels.
void AutoPhaseCorrection::OnNumberOfChannelsChanged(std::size_t) {}

bool AutoPhaseCorrection::QueryExtension() { return false; }

} // namespace kwc::components
