/*
 * Describes the click kernels' parameters to the host and carries normalized values between the
 * two. Construction needs the base and its kernels first, because a kernel supplies the bounds for
 * the parameter list. Later calls go through that list: a write reaches the kernels before the
 * base hears of it, and a read comes from the first kernel.
 */
#include "components/restoration/AutoClickRemover.h"

#include <array>

#include "framework/ComponentIDs.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {
namespace {

using Unit = AudioFilterParameterInfoUnit;

struct NameRecord {
    UTF16String name;
    UTF16String unitLabel;
    int index;
    bool automatable;
};

// Localized the first time a click remover is built, once per process.
const std::array<NameRecord, 3>& SharedNames() {
    // Built on the first call, and the language keeps two threads from building it at once. Later
    // instances reuse the same strings.
    static const std::array<NameRecord, 3> names = {{
        {LocalizeString("$$$/Effects/AdaptiveNoise/Threshold=Threshold"), UTF16String(), 0, true},
        {LocalizeString("$$$/Effects/AdaptiveNoise/Complexity=Complexity"), UTF16String(), 1, false},
        {LocalizeString("$$$/Effects/AdaptiveNoiseProcessing=IsProcessing"), UTF16String(), 2, false},
    }};
    return names;
}

// Threshold and Complexity as n / 99.
const std::array<PresetRow<2>, AutoClickRemover::kPresetCount> kPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {29.0f / 99.0f, 15.0f / 99.0f}},
    {"$$$/AudioComponents/AutoClickRemoverPresets/HeavyReduction=Heavy Reduction", {12.0f / 99.0f, 94.0f / 99.0f}},
    {"$$$/AudioComponents/AutoClickRemoverPresets/LightReduction=Light Reduction", {92.0f / 99.0f, 19.0f / 99.0f}},
    {"$$$/AudioComponents/AutoClickRemoverPresets/MediumReduction=Medium Reduction", {49.0f / 99.0f, 55.0f / 99.0f}},
}};

} // namespace

AutoClickRemover::AutoClickRemover()
    : MultithreadedComponentBase<dsp::SingleChannelAutoClickRemover>(
          kAutoClickRemoverComponentID,
          LocalizeString("$$$/AudioComponents/AutomaticClickRemoverTitle=Automatic Click Remover"), kMaxChannels) {
    SetHasHighCPU(true);
    BuildParameterList();
}

AutoClickRemover::~AutoClickRemover() = default;

void AutoClickRemover::BuildParameterList() {
    const Kernel fallback;
    // Without a channel there is no kernel to ask, so a default-built one supplies the bounds.
    const Kernel& kernel = GetChannelCount() ? GetKernels()[0] : fallback;
    std::vector<ParameterInfoPtr> list;
    for (const NameRecord& record : SharedNames()) {
        float lo = 0.0f, hi = 0.0f;
        kernel.GetBounds(record.index, lo, hi);
        list.emplace_back(new GenericParameterInfo(record.name, record.unitLabel, Unit(0), record.index, lo, hi,
                                                   record.automatable, false, 1, 6));
    }
    // Reset is not in SharedNames: its name is not localized, and its range is fixed at 0 to 1
    // instead of coming from GetBounds.
    list.emplace_back(new GenericParameterInfo(AsciiToUTF16String("Reset"), UTF16String(), Unit(0), kReset, 0.0f,
                                               1.0f, false, false, 1, 6));
    parameters_.Assign(std::move(list));
}

int AutoClickRemover::GetParameterCount() const { return kParameterCount; }

void AutoClickRemover::SetParameter(int index, float value) {
    // An index without a description stops here, so the base is not told of a value that no kernel
    // received.
    if (!parameters_.Send(GetKernels(), GetChannelCount(), index, index, value)) return;
    MultithreadedComponentBase<dsp::SingleChannelAutoClickRemover>::SetParameter(index, value);
}

float AutoClickRemover::GetParameter(int index) const {
    return parameters_.Read(GetKernels(), GetChannelCount(), index, index);
}

ParameterInfoPtr AutoClickRemover::GetParameterInfo(int index) const { return parameters_.At(index); }

int AutoClickRemover::GetNumFactoryPresets() { return kPresetCount; }

UTF16String AutoClickRemover::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void AutoClickRemover::SetFactoryPreset(int index) {
    // The check must come first, since operator[] does not test the index. Index 0 applies 29 / 99
    // (about 0.293) and 15 / 99 (about 0.152).
    if (!IsFactoryPresetIndex(index, kPresets.size())) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

} // namespace kwc::components
