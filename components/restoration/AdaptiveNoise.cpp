/*
 * Presents the noise reduction kernels, one per channel, as a single component with nine
 * parameters and a set of factory presets. Callers use the component's own parameter indices; a
 * table turns them into kernel numbers before values are sent to or read from the kernels. The
 * constructor builds the parameter descriptions, taking the bounds of the six named ones from a
 * kernel. Names, table and presets share one index order, so a change to one must be carried
 * through the others.
 */
#include "components/restoration/AdaptiveNoise.h"

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

using Unit = AudioFilterParameterInfoUnit;
using Kernel = dsp::SingleChannelAdaptiveNoise;

// Position in this table is the component's index, the entry is the kernel's number. Moving an
// entry would redirect both reads and writes of that parameter.
constexpr std::array<int, AdaptiveNoise::kParameterCount> kKernelParameters = {
    Kernel::kReduceBy,     Kernel::kNoisiness,    Kernel::kFineTune,    Kernel::kSignalThreshold, Kernel::kDecayRate,
    Kernel::kPreservation, Kernel::kFFTSize,      Kernel::kHighQuality, Kernel::kIsProcessing,
};

// The last two fields are the unit, cast to Unit when the list is built, and the component's
// index, not the kernel's number.
struct NameRecord {
    UTF16String name;
    UTF16String unitLabel;
    int unitKind;
    int index;
};

// Localized the first time the component is built, once per process.
const std::array<NameRecord, 6>& SharedNames() {
    // A local static is initialized once even if several threads arrive together, and it lives on
    // after the call, so the returned reference stays valid. Components built later reuse these
    // strings without another lookup.
    static const std::array<NameRecord, 6> names = {{
        {LocalizeString("$$$/Effects/AdaptiveNoise/ReduceNoiseBy=Reduce Noise By"), AsciiToUTF16String("dB"), 2, 0},
        {LocalizeString("$$$/Effects/AdaptiveNoise/Noisiness=Noisiness"), AsciiToUTF16String("%"), 4, 1},
        {LocalizeString("$$$/Effects/AdaptiveNoise/FineTuneNoiseFloor=Fine Tune Noise Floor"),
         AsciiToUTF16String("dB"), 2, 2},
        {LocalizeString("$$$/Effects/AdaptiveNoise/SignalThreshold=Signal Threshold"), AsciiToUTF16String("dB"), 2,
         3},
        {LocalizeString("$$$/Effects/AdaptiveNoise/SpectralDecayRate=Spectral Decay Rate"),
         AsciiToUTF16String("ms/(60 dB)"), 0, 4},
        {LocalizeString("$$$/Effects/AdaptiveNoise/BroadbandPreservation=Broadband Preservation"),
         AsciiToUTF16String("Hz"), 1, 5},
    }};
    return names;
}

// Each row holds nine values in component index order: the six named parameters, then FFT size,
// high quality mode and the processing switch.
const std::array<PresetRow<AdaptiveNoise::kParameterCount>, AdaptiveNoise::kPresetCount> kPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {0.5f, 0.3f, 0.6f, 0.5625f, 0.164384f, 0.2f, 512.0f, 0.0f, 0.0f}},
    {"$$$/AudioComponents/AdaptiveNoisePresets/DeReverbSingleSource=DeReverb Single Source",
     {0.252294f, 0.0f, 0.5f, 0.499083f, 0.0f, 0.202202f, 512.0f, 1.0f, 1.0f}},
    {"$$$/AudioComponents/AdaptiveNoisePresets/HeavyNoiseReduction=Heavy Noise Reduction",
     {0.6f, 0.4f, 0.5f, 0.5f, 0.246575f, 0.6f, 2048.0f, 0.0f, 1.0f}},
    {"$$$/AudioComponents/AdaptiveNoisePresets/LightNoiseReduction=Light Noise Reduction",
     {0.375f, 0.2f, 0.6f, 0.5625f, 0.109589f, 0.3f, 512.0f, 0.0f, 0.0f}},
}};

} // namespace

// The range check comes before the cast to an unsigned index, so a negative index cannot read
// outside the table. The 0 given for a bad index is not a distinct error mark.
int AdaptiveNoise::KernelParameter(int index) {
    if (index < 0 || index >= kParameterCount) return 0;
    return kKernelParameters[static_cast<std::size_t>(index)];
}

AdaptiveNoise::AdaptiveNoise()
    : MultithreadedComponentBase<dsp::SingleChannelAdaptiveNoise>(
          kAdaptiveNoiseReductionComponentID,
          LocalizeString("$$$/AudioComponents/AdaptiveNoiseReductionTitle=Adaptive Noise Reduction"), kMaxChannels) {
    SetHasHighCPU(true);
    BuildParameterList();
}

AdaptiveNoise::~AdaptiveNoise() = default;

// Bounds come from the first channel's kernel or, while there are no channels, from a default one
// that lives until the function returns. The six named entries go in first and the three plain
// ones after them, matching the component's indices, which GetParameterInfo passes straight to the
// list.
void AdaptiveNoise::BuildParameterList() {
    const Kernel fallback;
    const Kernel& kernel = GetChannelCount() ? GetKernels()[0] : fallback;
    std::vector<ParameterInfoPtr> list;
    for (const NameRecord& record : SharedNames()) {
        const int number = KernelParameter(record.index);
        float lo = 0.0f, hi = 0.0f;
        kernel.GetBounds(number, lo, hi);
        list.emplace_back(new GenericParameterInfo(record.name, record.unitLabel, Unit(record.unitKind), number, lo,
                                                   hi, true, false, 1, 6));
    }
    // These entries carry no unit label and state fixed bounds of 0 and 1 instead of asking the
    // kernel.
    auto addPlain = [&](const char* key, int unitKind, int index) {
        list.emplace_back(new GenericParameterInfo(LocalizeString(key), UTF16String(), Unit(unitKind),
                                                   KernelParameter(index), 0.0f, 1.0f, false, false, 1, 6));
    };
    addPlain("$$$/Effects/AdaptiveNoise/FFTSize=FFT Size", 0, kFFTSize);
    addPlain("$$$/Effects/AdaptiveNoise/HighQualityMode=High Quality Mode (slower)", 3, kHighQualityMode);
    addPlain("$$$/Effects/AdaptiveNoise/IsProcessing=Is Processing", 3, kIsProcessing);
    parameters_.Assign(std::move(list));
}

int AdaptiveNoise::GetParameterCount() const { return kParameterCount; }

// The processing switch cannot be changed through here. Other values go to the kernels first, and
// the base class hears of a value only if that step accepted it.
void AdaptiveNoise::SetParameter(int index, float value) {
    if (index == kIsProcessing) return;
    if (!parameters_.Send(GetKernels(), GetChannelCount(), index, KernelParameter(index), value)) return;
    MultithreadedComponentBase<dsp::SingleChannelAdaptiveNoise>::SetParameter(index, value);
}

float AdaptiveNoise::GetParameter(int index) const {
    return parameters_.Read(GetKernels(), GetChannelCount(), index, KernelParameter(index));
}

ParameterInfoPtr AdaptiveNoise::GetParameterInfo(int index) const { return parameters_.At(index); }

int AdaptiveNoise::GetNumFactoryPresets() { return kPresetCount; }

UTF16String AdaptiveNoise::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

// An index outside the presets leaves the current values as they are; the check must precede the
// array access, which has none of its own.
void AdaptiveNoise::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, kPresets.size())) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

bool AdaptiveNoise::ArePresetsSafeForPlayback() { return false; }

} // namespace kwc::components
