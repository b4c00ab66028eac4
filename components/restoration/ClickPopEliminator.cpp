/*
 * Connects the click and pop engine to the host's parameter interface. The engine holds the
 * working values in plain units together with their ranges, while the host uses normalized ones,
 * so a set is converted and goes to the engine and then the base, and a get reads the engine and
 * converts back. The parameter list built at construction does these conversions. Presets are
 * stored in plain units and normalized with the same ranges. Processing, scans and curves are
 * handed straight to the engine.
 */
#include "components/restoration/ClickPopEliminator.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"
#include "zorcore/Strings.h"

namespace kwc::components {

namespace {

struct Description {
    const char* nameKey;
    const char* unitLabel;
    AudioFilterParameterInfoUnit unit;
    bool automatable;
};

constexpr auto kPlain = zoraudiofilterhost::kParameterUnitPlain;
constexpr auto kDecibel = zoraudiofilterhost::kParameterUnitDecibel;

// Row i has to describe engine parameter i; the range is not kept here but fetched by index in the
// constructor. A row left out would still compile, but later rows would shift to the wrong index
// and the last name key would be null. Rows 23 to 26 hold status, preview and counts, and are not
// automatable.
const std::array<Description, ClickPopEliminator::kParameterCount> kDescriptions = {{
    {"$$$/Effects/ClickPopEliminator/Threshold=Max Threshold", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/Threshold2=Avg Threshold", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/Threshold3=Min Threshold", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/AtLevel=Max Level", "dB", kDecibel, true},
    {"$$$/Effects/ClickPopEliminator/AtLevel2=Avg Level", "dB", kDecibel, true},
    {"$$$/Effects/ClickPopEliminator/AtLevel3=Min Level", "dB", kDecibel, true},
    {"$$$/Effects/ClickPopEliminator/RejThreshold=Max Rejection Threshold", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/RejThreshold2=Avg Rejection Threshold", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/RejThreshold3=Min Rejection Threshold", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/FFTSize=FFT Size", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/PopSize=Pop Size", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/RunSize=Run Size", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/NumTimes=Number of Times", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/BigPopLevel=Big Pop Level", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/Sensitivity=Sensitivity", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/Discrimination=Discrimination", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/VerifyBrass=Second Level Verification", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/MultiplePass=Multiple Pass", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/AutoFFT=Auto FFT", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/DetectBig=Detect Big Pops", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/IgnoreLightCrackle=Ignore Light Crackle", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/PulseTrainVerify=Pulse Train Verify", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/Linked=Link Channels", "", kPlain, true},
    {"$$$/Effects/ClickPopEliminator/IsProcessing=Is Processing", "", kPlain, false},
    {"$$$/Effects/ClickPopEliminator/PreviewMode=PreviewMode", "", kPlain, false},
    {"$$$/Effects/ClickPopEliminator/CorrectCount=Correct Count", "", kPlain, false},
    {"$$$/Effects/ClickPopEliminator/RejectCount=Reject Count", "", kPlain, false},
}};

// Preset rows in parameter units; they reach the host normalized.
struct PresetValues {
    const char* nameKey;
    std::array<double, ClickPopEliminator::kPresetValueCount> values;
};

// Values follow the parameter indices, 0 to 24. For the switches at 16 to 22, -0.5 and 1.49 are
// the ends of the range; the engine takes 0.5 and above as on, except for multiple pass (17),
// which is on for any value but 0. Entries 23 and 24 leave the engine unchanged: it ignores the
// first, and SetParameter drops the second.
const std::array<PresetValues, 5> kPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {30, 12, 15, -12.1, -50, -24, 40, 18, 28, 32, 12, 10, 8, 60, 14, 20, 1, 1, 1, 1, -0.5, 0, 0, -0.5, 0}},
    {"$$$/AudioComponents/ClickPopPreset/ConstantHiss=Constant Hiss and Crackle",
     {10, 6, 8, -6, -20, -15, 22, 9, 25, 32, 5, 8, 2, 30, 14, 20, -0.5, 1.49, 1, -0.5, -0.5, 0, 0, 0, 0}},
    {"$$$/AudioComponents/ClickPopPreset/Hiss=Hiss + Lots of Clicks",
     {30, 12, 15, -12, -50, -24, 40, 18, 28, 32, 12, 10, 8, 60, 14, 20, 1.49, 1.49, 1, 1.49, -0.5, 0, 0, 0, 0}},
    {"$$$/AudioComponents/ClickPopPreset/MediumAmp=Medium Amplitude Audio",
     {35, 12, 28, -9, -50, -27, 40, 18, 25, 32, 12, 20, 2, 45, 14, 20, 1.49, 1.49, 1, -0.5, -0.5, 0, 0, 0, 0}},
    {"$$$/AudioComponents/ClickPopPreset/OldRecord=Old Record - Quiet Audio",
     {35, 12, 25, -15, -65, -40, 45, 15, 30, 32, 12, 14, 1, 45, 14, 20, 1.49, -0.5, 1, 1.49, -0.5, 0, 0, 0, 0}},
}};

constexpr const char* kCompletionKey = "$$$/ClickPopEliminator/ClickPopCounts=Corrected: @0, Rejected: @1";

// NaN fails the first comparison and is refused. The upper test is done in double because
// 2147483647 has no exact float: as a float the limit would round up to 2147483648 and let that
// rate in, one past the signed 32-bit range.
bool IsSampleRate(float rate) { return rate >= 1.0f && static_cast<double>(rate) <= 2147483647.0; }

} // namespace

ClickPopEliminator::ClickPopEliminator()
    : OfflineEngineComponent(kClickPopEliminatorComponentID,
                             LocalizeString("$$$/AudioComponents/ClickPopEliminatorShifterTitle=Click/Pop Eliminator"),
                             kOfflineMaxChannels) {
    std::vector<ParameterInfoPtr> list;
    for (int index = 0; index < kParameterCount; ++index) {
        const Description& d = kDescriptions[static_cast<std::size_t>(index)];
        float lo = 0.0f, hi = 0.0f;
        // Taking the engine's own ranges keeps the host's normalized scale in step with the
        // engine's clamp. engine_ is a member, so it is complete before this body runs.
        engine_.GetBounds(index, lo, hi);
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(d.nameKey),
                                                                 AsciiToUTF16String(d.unitLabel), d.unit, index, lo,
                                                                 hi, d.automatable, false, 1, 6)));
    }
    parameters_.Replace(std::move(list));
}

ClickPopEliminator::~ClickPopEliminator() = default;

void ClickPopEliminator::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate() || !IsSampleRate(sampleRate)) return;
    OfflineEngineComponent::SetSampleRate(sampleRate);
}

double ClickPopEliminator::GetProcessedDuration() { return 0.0; }

int ClickPopEliminator::GetMaxOutputBlockSize(int frames) { return engine_.GetMaxOutputBlockSize(frames); }

// The host's buffers go unused: a pass fetches and delivers its audio through the engine's
// ReadStep and WriteStep.
int ClickPopEliminator::OfflineProcess(float**, float**, int) { return engine_.OfflineProcess(); }

void ClickPopEliminator::SetPreviewMode(bool preview) {
    SetParameter(ClickPopEliminatorDSP::kPreviewMode, preview ? 1.0f : 0.0f);
}

void ClickPopEliminator::Suspend() {
    AudioFilter::Suspend();
    engine_.Suspend(); // also answers "not processing" as parameter 23
}

int ClickPopEliminator::GetParameterCount() const { return kParameterCount; }

// The engine gets the plain value and clamps it; the base gets the normalized one as it came in. A
// failed conversion returns before either is touched, so they cannot drift apart that way.
void ClickPopEliminator::SetParameter(int index, float normalized) {
    if (index == ClickPopEliminatorDSP::kPreviewMode) return;
    float value = 0.0f;
    if (!parameters_.FromNormalized(index, normalized, value)) return;
    engine_.SetParameter(index, value);
    AudioFilter::SetParameter(index, normalized);
}

// Read from the engine and not from the base, because the processing flag and the counts change
// there without a call to SetParameter.
float ClickPopEliminator::GetParameter(int index) const {
    return parameters_.ToNormalized(index, engine_.GetParameter(index));
}

AudioFilter::ParameterInfoPtr ClickPopEliminator::GetParameterInfo(int index) const { return parameters_.Find(index); }

UTF16String ClickPopEliminator::GetParameterString(int index) const {
    const ParameterInfoPtr info = parameters_.Find(index);
    if (!info) return {};
    return zorcore::NumberToString(static_cast<double>(info->FromNormalized(GetParameter(index))), 1, 2, 0, 31);
}

int ClickPopEliminator::GetNumFactoryPresets() { return static_cast<int>(kPresets.size()); }

UTF16String ClickPopEliminator::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void ClickPopEliminator::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kPresets.size())) return;
    const PresetValues& row = kPresets[static_cast<std::size_t>(index)];
    for (int p = 0; p < kPresetValueCount; ++p) {
        float lo = 0.0f, hi = 1.0f;
        engine_.GetBounds(p, lo, hi);
        // A threshold of 30 in the range 1 to 150 becomes 29 / 149, about 0.195, and a level of
        // -50 in the range -120 to 10 becomes 70 / 130, about 0.538.
        const double v = row.values[static_cast<std::size_t>(p)];
        SetParameterAutomated(p, static_cast<float>((v - lo) / (static_cast<double>(hi) - lo)));
    }
}

int ClickPopEliminator::GetInitialDelay() const { return 0; }

AudioFilterPtr ClickPopEliminator::Clone() { return CloneAtSelection(); }

void ClickPopEliminator::GetCompletionText(UTF16String& text) const {
    UTF16String replacements[10];
    // The order matters: the first count replaces @0 and the second @1 in the localized text.
    const int counts[] = {ClickPopEliminatorDSP::kCorrectCount, ClickPopEliminatorDSP::kRejectCount};
    for (int i = 0; i < 2; ++i) {
        const ParameterInfoPtr info = parameters_.Find(counts[i]);
        const double value = info ? std::trunc(static_cast<double>(info->FromNormalized(GetParameter(counts[i])))) : 0.0;
        char digits[16];
        // The range test precedes the cast because converting a negative or too large double to
        // unsigned is undefined; such a value prints as 0. The longest result, 4294967295, needs
        // ten digits and a terminator, which fits.
        std::snprintf(digits, sizeof digits, "%u", value >= 0.0 && value < 4294967296.0 ? static_cast<unsigned>(value) : 0u);
        replacements[i] = AsciiToUTF16String(digits);
    }
    text = zorcore::ReplaceInString(LocalizeString(kCompletionKey), replacements);
}

void ClickPopEliminator::GetDetectRejectCurveData(int n, float lo, float hi, std::vector<float>& detection,
                                                  std::vector<float>& rejection) const {
    engine_.GetThresholdCurve(detection, n, lo, hi, ClickPopEliminatorDSP::kDetectionCurve);
    engine_.GetThresholdCurve(rejection, n, lo, hi, ClickPopEliminatorDSP::kRejectionCurve);
}

// The engine looks at this switch once, as a pass begins, so it has to be set before the run it is
// meant for.
void ClickPopEliminator::SetFillSingleClick(bool on) { engine_.SetFillSingleClick(on); }

void ClickPopEliminator::ScanAllLevels() { engine_.ScanAllLevels(); }

void ClickPopEliminator::ScanThresholdLevels() { engine_.ScanThresholdLevels(); }

} // namespace kwc::components
