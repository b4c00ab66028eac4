/*
 * Exposes the Doppler engine to the host as a flat list of normalized parameters with factory
 * presets. A parameter write is converted to its natural unit, stored in the engine and then
 * handed to the base class, while a read starts from the engine's stored value. Indices below
 * Circular address engine values and the rest address engine flags, so the parameter enum, the
 * engine's two enums and the tables here must keep one order. Rendering and position mapping are
 * left to the engine.
 */
#include "components/pitch/Doppler.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/LogicalKeyframes.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

// Each row sits at the index of its DopplerDSP::Value. The upper bounds of quality and velocity
// and the lower bound of distance equal the limits a render pass clamps to (6, 355 and 0.01), so
// the two places must change together. Spread linearly over these bounds, a preset velocity of
// 0.140603 is 0.1 + 0.140603 * 354.9, about 50.
constexpr ResamplingComponent::ValueText kValueTexts[] = {
    {"$$$/Effects/Doppler/Quality=Quality", 0.0f, 6.0f},
    {"$$$/Effects/Doppler/StartingDistance=Starting Distance", 0.01f, 100000.0f},
    {"$$$/Effects/Doppler/Velocity=Velocity", 0.1f, 355.0f},
    {"$$$/Effects/Doppler/Direction=Direction", 0.0f, 360.0f},
    {"$$$/Effects/Doppler/Front=Front", -10000.0f, 10000.0f},
    {"$$$/Effects/Doppler/Right=Right", -10000.0f, 10000.0f},
};

// In the order of DopplerDSP::Flag, since the switches follow the values in the parameter list.
constexpr const char* kSwitchTexts[] = {
    "$$$/Effects/Doppler/Circular=Circular",
    "$$$/Effects/Doppler/AdjustDistance=Adjust Distance",
    "$$$/Effects/Doppler/AdjustDirection=Adjust Direction",
    "$$$/Effects/Doppler/Processing=Processing",
    "$$$/Effects/Doppler/Preview=Preview",
};

// Normalized values of parameters 0 to 10: quality, starting distance,
// velocity, direction, front, right, circular, adjust distance, adjust
// direction, processing, preview.
constexpr PresetRow<Doppler::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0.4f, 0.0009999f, 0.140603f, 0.7638889f, 0.50125f, 0.5f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/Ambulance=Ambulance",
     {0.4f, 0.0009999f, 0.140603f, 0.7638889f, 0.50125f, 0.5f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/BeingSpun=Being Spun in Circles",
     {0.6666667f, 0.0003999f, 0.5632573f, 0.0f, 0.5001f, 0.5f, 1, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/Drippy=Drippy",
     {0.8333333f, 3.99e-05f, 0.704142f, 0.0f, 0.5003f, 0.5f, 1, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/EyeOfTornado=Eye of Tornado",
     {0.8333333f, 0.0001199f, 0.9577346f, 0.0f, 0.5f, 0.5f, 1, 0, 0, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/Jet=Jet",
     {0.6666667f, 0.0399999f, 0.971823f, 0.2361111f, 0.535f, 0.5f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/LargeTrack=Large Track",
     {0.6666667f, 0.0029999f, 0.2814878f, 0.75f, 0.49f, 0.5f, 1, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/MerryGoRound=Merry-Go Round",
     {0.6666667f, 0.0005999001f, 0.112426f, 0.0f, 0.5035f, 0.5f, 1, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/PassingCloselyRightToLeft=Passing Closely Right to Left",
     {0.6666667f, 0.0011999f, 0.08424909f, 0.2555556f, 0.5001f, 0.5f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/PassingOnLeft=Passing on Left",
     {0.6666667f, 0.0019999f, 0.140603f, 0.005555556f, 0.5f, 0.49925f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/PassingOnRight=Passing on Right",
     {0.6666667f, 0.0019999f, 0.140603f, 0.9944444f, 0.5f, 0.50075f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/RotatingPointSource=Rotating Point Source",
     {0.6666667f, 9.900001e-06f, 0.08424909f, 0.0f, 0.5025f, 0.5f, 1, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/SuperSonicReEntry=Super Sonic Re-Entry",
     {0.6666667f, 0.0399999f, 0.9859115f, 0.9722222f, 0.504f, 0.498f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/SuperFastPassingTrain=Super-Fast Passing Train",
     {0.8333333f, 0.0049999f, 0.4223725f, 0.3333333f, 0.502f, 0.5f, 0, 1, 1, 0, 0}},
    {"$$$/AudioComponents/DopplerPresets/WhizzingByLeftToRight=Whizzing by Left to Right",
     {0.4f, 0.0019999f, 0.140603f, 0.7777778f, 0.50075f, 0.5f, 0, 1, 1, 0, 0}},
};

// Subtracting this turns a parameter index into a flag index: Adjust Distance is parameter 7 and
// flag 7 - 6 = 1.
constexpr int kFirstSwitch = Doppler::kCircular;

} // namespace

Doppler::Doppler()
    : ResamplingComponent(kDopplerComponentID,
                          LocalizeString("$$$/AudioComponents/DopplerShifterTitle=Doppler Shifter"), kMaxChannels) {
    // A negative count is raised to 0 first, because the cast to an unsigned type would turn it
    // into a huge number.
    channelCount_ = static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0));
    SetupParameterInfos(kValueTexts, std::size(kValueTexts), kSwitchTexts, std::size(kSwitchTexts),
                        "$$$/Effects/Doppler/On=On", "$$$/Effects/Doppler/Off=Off");
}

Doppler::~Doppler() = default;

// Clears the processing flag before the base class suspends; the engine's OnResume sets it again.
// Changing this flag only stores it and does not restart a pass.
void Doppler::Suspend() {
    engine_.SetFlag(DopplerDSP::kProcessing, false);
    ResamplingComponent::Suspend();
}

// Maps an input offset to the output offset at which the left ear reads it. The engine tries the
// time map of the last finished pass and otherwise simulates the motion; a non-finite position
// comes back unchanged.
double Doppler::GetProcessedPosition(double position) { return engine_.GetProcessedPosition(position); }

double Doppler::GetOriginalPosition(double position) { return engine_.GetOriginalPosition(position); }

// Goes through SetParameter so that the base class hears of the change as well as the engine. A
// pass under way keeps the window and block sizes it chose at its start.
void Doppler::SetPreviewMode(bool preview) { SetParameter(kPreview, preview ? 1.0f : 0.0f); }

int Doppler::GetParameterCount() const { return kParameterCount; }

// When the conversion fails, neither the engine nor the base class is touched. Changing a value or
// Circular during a pass stops that pass and requests a new one, even if the new setting equals
// the old.
void Doppler::SetParameter(int index, float normalized) {
    float v = 0.0f;
    if (!parameterInfos_.FromNormalized(index, normalized, v)) return;
    if (index < kFirstSwitch)
        engine_.SetValue(static_cast<DopplerDSP::Value>(index), v);
    else
        engine_.SetFlag(static_cast<DopplerDSP::Flag>(index - kFirstSwitch), v >= 0.5f);
    // The base class receives the normalized number, not the converted one.
    ResamplingComponent::SetParameter(index, normalized);
}

float Doppler::GetParameter(int index) const {
    // The engine's getters index their arrays without a check, so a bad index has to be stopped
    // here.
    if (index < 0 || index >= kParameterCount) return 0.0f;
    const float v = index < kFirstSwitch
                        ? engine_.GetValue(static_cast<DopplerDSP::Value>(index))
                        : (engine_.GetFlag(static_cast<DopplerDSP::Flag>(index - kFirstSwitch)) ? 1.0f : 0.0f);
    return parameterInfos_.ToNormalized(index, v);
}

int Doppler::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String Doppler::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// The index is checked before it picks a row, so a refused one leaves the settings as they are.
void Doppler::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

// Adds the selection to what the base class copies. If the result is not a Doppler, or is null,
// the cast yields null and it is returned as it came.
AudioFilterPtr Doppler::Clone() {
    AudioFilterPtr copy = ResamplingComponent::Clone();
    if (!dynamic_cast<Doppler*>(copy.get())) return copy;
    const double left = GetSelectionLeft();
    // The copy starts at the left edge of the selection, not at the position this component has
    // reached.
    copy->SetCurrentOffset(LogicalSample(left));
    copy->SetSelectionLeft(left);
    copy->SetCurrentDuration(GetCurrentDuration());
    return copy;
}

} // namespace kwc::components
