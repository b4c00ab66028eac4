/*
 * Supplies the texts and presets that turn GeneratorComponent into a noise generator, and renders
 * noise for analysis apart from the offline passes. Parameters and passes reach engine_ through
 * GetGenerator. GetAnalysisData copies the engine's channels, rate, duration and values into a
 * temporary kernel, runs off that kernel's latency over silence and then fills the caller's
 * buffers, so the engine's render position does not move.
 */
#include "components/generators/Noise.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"

namespace kwc::components {

namespace {

using Kernel = dsp::noise::NoiseDSP;
using zoraudiofilterhost::kParameterUnit5;
using zoraudiofilterhost::kParameterUnitPlain;

// A row's place is the parameter index passed to the kernel, so the rows must keep the kernel's
// order.
constexpr GeneratorComponent::ParameterText kTexts[Noise::kParameterCount] = {
    {"$$$/Effects/Noise/Color=Color", "", kParameterUnitPlain, 0, true},
    {"$$$/Effects/Noise/Style=Style", "", kParameterUnitPlain, 1, true},
    {"$$$/Effects/Noise/Intensity=Intensity", "", kParameterUnitPlain, 2, true},
    {"$$$/Effects/Noise/Distance=Distance", "ms", kParameterUnit5, 3, true},
    {"$$$/Effects/Noise/DCOffset=DC Offset", "", kParameterUnitPlain, 4, true},
    {"$$$/Effects/Noise/Duration=Duration", "ms", kParameterUnit5, 5, true},
    {"$$$/Effects/Noise/PreviewMode=Preview mode", "", kParameterUnitPlain, 6, false},
    {"$$$/Effects/Noise/OperationMode=Operation mode", "", kParameterUnitPlain, 7, true},
};

// Colour, style, intensity, distance, DC offset.
constexpr std::size_t kPresetValues = 5;
// Values are normalized and follow the first five rows of kTexts. Colour steps in thirds: 0 is
// brown, 0.33333334 pink, 0.6666667 white and 1 grey.
constexpr PresetRow<kPresetValues> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0.0f, 0.0f, 0.92105263f, 0.5f, 0.5f}},
    {"$$$/AudioComponents/GenerateNoisePresets/Brown=Brown Independent Channels",
     {0.0f, 0.33333334f, 0.92105263f, 0.5f, 0.5f}},
    {"$$$/AudioComponents/GenerateNoisePresets/Pink=Pink Spatial Stereo 700 Delay",
     {0.33333334f, 0.0f, 1.0f, 0.7f, 0.5f}},
    {"$$$/AudioComponents/GenerateNoisePresets/White=White Mono DC Offset 50%",
     {0.6666667f, 0.6666667f, 1.0f, 0.5f, 0.75f}},
    {"$$$/AudioComponents/GenerateNoisePresets/Grey=Grey Inverse", {1.0f, 1.0f, 0.92105263f, 0.5f, 0.5f}},
};

} // namespace

Noise::Noise()
    : GeneratorComponent(kNoiseComponentID, LocalizeString("$$$/AudioComponents/GenerateNoiseTitle=Generate Noise"),
                         kNoOriginalSampleRate) {
    // engine_ is a member of this class and is built after the base, so the bounds can be read
    // only from here on.
    SetupParameterInfos(kTexts, kParameterCount);
}

Noise::~Noise() = default;

int Noise::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String Noise::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void Noise::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[static_cast<std::size_t>(index)].values);
}

void Noise::GetAnalysisData(float** buffers, std::int32_t frames) {
    const std::int32_t channels = engine_.GetChannelCount();
    if (!buffers) return;
    // All the pointers are checked before any rendering, so one null channel leaves every buffer
    // untouched.
    for (std::int32_t c = 0; c < channels; ++c)
        if (!buffers[c]) return;

    DenormalGuard denormals;
    auto kernel = std::make_unique<Kernel>();
    kernel->SetChannels(channels);
    kernel->SetSampleRate(engine_.GetSampleRate());
    kernel->SetDuration(engine_.GetDuration());
    // Both sides use the kernel's own units, so the values are copied without normalizing.
    for (int k = 0; k < kParameterCount; ++k) kernel->SetParameter(k, engine_.GetParameter(k));
    kernel->Resume();

    const std::size_t block = static_cast<std::size_t>(kAnalysisBlock);
    // Channels lie one after another, a block each: channel 1 starts at element 8192.
    std::vector<float> silence(static_cast<std::size_t>(channels) * block, 0.0f);
    std::vector<float> scratch(static_cast<std::size_t>(channels) * block, 0.0f);
    std::array<const float*, Kernel::kMaxChannels> in{};
    std::array<float*, Kernel::kMaxChannels> out{};
    for (std::int32_t c = 0; c < channels; ++c) {
        in[c] = silence.data() + static_cast<std::size_t>(c) * block;
        out[c] = scratch.data() + static_cast<std::size_t>(c) * block;
    }
    // The settling output goes to scratch and is overwritten by each block; a latency of 10000
    // frames runs as 8192 and then 1808. A stop request ends this loop only, and the caller's
    // frames are still rendered.
    for (std::int64_t remaining = kernel->GetLatency(); remaining > 0 && !engine_.IsStopRequested();) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, kAnalysisBlock));
        kernel->Process(in.data(), out.data(), n);
        remaining -= n;
    }
    for (std::int32_t c = 0; c < channels; ++c) out[c] = buffers[c];
    for (std::int32_t remaining = frames; remaining > 0;) {
        const std::int32_t n = std::min(remaining, kAnalysisBlock);
        kernel->Process(in.data(), out.data(), n);
        // Only the outputs advance, since each block reads the same silence. For 20000 frames the
        // blocks are 8192, 8192 and 3616.
        for (std::int32_t c = 0; c < channels; ++c) out[c] += n;
        remaining -= n;
    }
    kernel->Suspend();
}

} // namespace kwc::components
