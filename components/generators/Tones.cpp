/*
 * Presents the tone kernel as a host component: it gives each parameter a name key, a unit and a
 * source for its bounds, and keeps the frequency limits in step with the sample rate. The
 * constructor hands the text table to GeneratorComponent, which builds the descriptions from the
 * kernel's bounds, and the inherited methods then carry values and audio to engine_. On a rate
 * change the base class updates the engine first and then calls OnSampleRateChanged, which copies
 * the new upper limit into the descriptions. Factory presets come from a table of their own and
 * are applied by index.
 */
#include "components/generators/Tones.h"

#include "components/generators/TonesPresets.h"
#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

using Kernel = dsp::tones::TonesDSP;
using zoraudiofilterhost::kParameterUnitDecibel;
using zoraudiofilterhost::kParameterUnitHertz;
using zoraudiofilterhost::kParameterUnitPlain;
using zoraudiofilterhost::kParameterUnitSwitch;

// The kernel and the preset header each have their own parameter count, and a difference stops the
// build here. The check does not count the rows of kTexts: an array with too few initializers
// still compiles and leaves null name keys at its end, so a new kernel parameter needs a row there
// as well.
static_assert(Tones::kParameterCount == static_cast<int>(kTonesParameterCount));

// Overtones 1 to 4 take the bounds of overtone 0, and their final values
// those of final overtone 0.
constexpr GeneratorComponent::ParameterText kTexts[Tones::kParameterCount] = {
    {"$$$/Effects/Tones/Flavor=Flavor", "", kParameterUnitPlain, 0, true},
    {"$$$/Effects/Tones/Frequency=Frequency", "Hz", kParameterUnitHertz, 1, true},
    {"$$$/Effects/Tones/FinalFrequency=Final Frequency", "", kParameterUnitHertz, 2, true},
    {"$$$/Effects/Tones/ModulateBy=ModulateBy", "Hz", kParameterUnitHertz, 3, true},
    {"$$$/Effects/Tones/FinalModulateBy=Final ModulateBy", "Hz", kParameterUnitHertz, 4, true},
    {"$$$/Effects/Tones/ModulateFreq=ModulateFreq", "Hz", kParameterUnitHertz, 5, true},
    {"$$$/Effects/Tones/FinalModulateFreq=Final ModulateFreq", "Hz", kParameterUnitHertz, 6, true},
    {"$$$/Effects/Tones/SubFlavor=SubFlavor", "", kParameterUnitPlain, 7, true},
    {"$$$/Effects/Tones/FinalSubFlavor=FinalSubFlavor", "", kParameterUnitPlain, 8, true},
    {"$$$/Effects/Tones/Overtones0=Overtones 0", "", kParameterUnitPlain, 9, true},
    {"$$$/Effects/Tones/Overtones1=Overtones 1", "", kParameterUnitPlain, 9, true},
    {"$$$/Effects/Tones/Overtones2=Overtones 2", "", kParameterUnitPlain, 9, true},
    {"$$$/Effects/Tones/Overtones3=Overtones 3", "", kParameterUnitPlain, 9, true},
    {"$$$/Effects/Tones/Overtones4=Overtones 4", "", kParameterUnitPlain, 9, true},
    {"$$$/Effects/Tones/FinalOvertones0=FinalOvertones 0", "", kParameterUnitPlain, 14, true},
    {"$$$/Effects/Tones/FinalOvertones1=FinalOvertones 1", "", kParameterUnitPlain, 14, true},
    {"$$$/Effects/Tones/FinalOvertones2=FinalOvertones 2", "", kParameterUnitPlain, 14, true},
    {"$$$/Effects/Tones/FinalOvertones3=FinalOvertones 3", "", kParameterUnitPlain, 14, true},
    {"$$$/Effects/Tones/FinalOvertones4=FinalOvertones 4", "", kParameterUnitPlain, 14, true},
    {"$$$/Effects/Tones/Locked=Locked", "", kParameterUnitSwitch, 19, true},
    {"$$$/Effects/Tones/NoiseDuration=NoiseDuration", "", kParameterUnitPlain, 20, true},
    {"$$$/Effects/Tones/Volume=Gain", "dB", kParameterUnitDecibel, 21, true},
    {"$$$/Effects/Tones/StartPhase=Start Phase", "", kParameterUnitPlain, 22, true},
    {"$$$/Effects/Tones/PhaseDiff=Phase Diff", "", kParameterUnitPlain, 23, true},
    {"$$$/Effects/Tones/PhaseDeltaQ=PhaseDeltaQ", "", kParameterUnitPlain, 24, true},
    {"$$$/Effects/Tones/InteractionMode=Interaction Mode", "", kParameterUnitPlain, 25, true},
    {"$$$/Effects/Tones/F1=F1", "dB", kParameterUnitDecibel, 26, true},
    {"$$$/Effects/Tones/F2=F2", "dB", kParameterUnitDecibel, 27, true},
    {"$$$/Effects/Tones/F3=F3", "dB", kParameterUnitDecibel, 28, true},
    {"$$$/Effects/Tones/F4=F4", "dB", kParameterUnitDecibel, 29, true},
    {"$$$/Effects/Tones/F5=F5", "dB", kParameterUnitDecibel, 30, true},
    {"$$$/Effects/Tones/Fi1=Fi1", "dB", kParameterUnitDecibel, 31, true},
    {"$$$/Effects/Tones/Fi2=Fi2", "dB", kParameterUnitDecibel, 32, true},
    {"$$$/Effects/Tones/Fi3=Fi3", "dB", kParameterUnitDecibel, 33, true},
    {"$$$/Effects/Tones/Fi4=Fi4", "dB", kParameterUnitDecibel, 34, true},
    {"$$$/Effects/Tones/Fi5=Fi5", "dB", kParameterUnitDecibel, 35, true},
    {"$$$/Effects/Tones/C1Enable=C1 Enable", "", kParameterUnitSwitch, 36, true},
    {"$$$/Effects/Tones/C2Enable=C2 Enable", "", kParameterUnitSwitch, 37, true},
    {"$$$/Effects/Tones/C3Enable=C3 Enable", "", kParameterUnitSwitch, 38, true},
    {"$$$/Effects/Tones/C4Enable=C4 Enable", "", kParameterUnitSwitch, 39, true},
    {"$$$/Effects/Tones/C5Enable=C5 Enable", "", kParameterUnitSwitch, 40, true},
    {"$$$/Effects/Tones/DCOffset=DCOffset", "", kParameterUnitSwitch, 41, true},
    {"$$$/Effects/Tones/LogSweeping=LogSweeping", "", kParameterUnitSwitch, 42, true},
    {"$$$/Effects/Tones/OriginalSampleRate=Original Sample Rate", "", kParameterUnitSwitch, 43, false},
    {"$$$/Effects/Tones/Preview=Preview", "", kParameterUnitSwitch, 44, false},
};

// The parameters whose range is 0 (or 0.01) to the Nyquist frequency.
constexpr int kRateBoundIndices[] = {Kernel::kFrequency,         Kernel::kFinalFrequency, Kernel::kModulateBy,
                                     Kernel::kFinalModulateBy,   Kernel::kModulateFreq,   Kernel::kFinalModulateFreq,
                                     Kernel::kPhaseChangeRate};

} // namespace

// Naming the original sample rate parameter makes FinishLoadingSettings replay it after all the
// others, and fill it from the current rate when no settings were loaded.
Tones::Tones()
    : GeneratorComponent(kTonesComponentID, LocalizeString("$$$/AudioComponents/GenerateTonesTitle=Generate Tones"),
                         Kernel::kOriginalSampleRate) {
    // Runs in the body because engine_ does not exist until the base constructor is done. A row's
    // place is its parameter index, while the bounds may come from another one: index 12 asks the
    // engine for those of 9, and index 17 for those of 14.
    SetupParameterInfos(kTexts, kParameterCount);
}

Tones::~Tones() = default;

// The descriptions hold copies of the bounds taken at construction. Without this update a
// normalized 1 would still mean 22050 Hz after a change from 44100 to 48000 Hz, where the limit is
// 24000. The engine's values in Hz are not set here, so the same frequency reads back as a smaller
// fraction once the limit has risen.
void Tones::OnSampleRateChanged() {
    float lo = 0.0f, hi = 0.0f;
    // One query serves the whole list, because its parameters share the Nyquist frequency as their
    // upper bound. The low bounds do not follow the rate and stay as they are.
    engine_.GetBounds(Kernel::kFrequency, lo, hi);
    for (int index : kRateBoundIndices)
        if (GenericParameterInfo* info = Description(index)) info->SetHiBound(hi);
}

int Tones::GetNumFactoryPresets() { return static_cast<int>(kTonesPresets.size()); }

UTF16String Tones::GetFactoryPresetName(int index) { return FactoryPresetName(kTonesPresets, index); }

void Tones::SetFactoryPreset(int index) {
    // The check must come before the cast to an unsigned index, where -1 would turn into a huge
    // number. An index out of range changes nothing.
    if (!IsFactoryPresetIndex(index, kTonesPresets.size())) return;
    ApplyFactoryPresetValues(*this, kTonesPresets[static_cast<std::size_t>(index)].values);
}

} // namespace kwc::components
