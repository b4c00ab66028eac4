/*
 * Presents the limiter kernel as a component with five parameters and a set of factory presets.
 * The constructor hands both tables to the base class, and the code here adds the pointer checks
 * in front of the kernel and the report of its delay.
 */
#include "components/amplitude/HardLimiter.h"

#include <array>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"

namespace kwc::components {

namespace {

// The component announces its own kMaxChannels to the base, so the build stops if that ever
// exceeds what the kernel can hold.
static_assert(HardLimiter::kMaxChannels <= dsp::HardLimit::kMaxChannels);

// Values are normalized and stand in the order of kParameterTexts. The first one falls by 0.01 per
// decibel: 0.97 in the -3 dB preset, 0.94 in the -6 dB one.
constexpr PresetRow<HardLimiter::kParameterCount> kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", {0.999f, 0.666667f, 0.133333f, 0.375f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/Distorted=Distorted", {0.99f, 0.866667f, 0.0f, 0.0f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/Heavy=Heavy", {0.99f, 0.766667f, 0.133333f, 0.375f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/Light=Light", {0.97f, 0.686667f, 0.133333f, 0.375f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/LimitTo-.1dB=Limit to -.1dB", {0.999f, 0.706667f, 0.133333f, 0.375f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/LimitTo-3dB=Limit to -3dB", {0.97f, 0.706667f, 0.133333f, 0.375f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/LimitTo-6dB=Limit to -6dB", {0.94f, 0.686667f, 0.133333f, 0.375f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/Medium=Medium", {0.98f, 0.706667f, 0.133333f, 0.375f, 1.0f}},
    {"$$$/AudioComponents/HardLimiterPresets/DeadHorse=That's one DEAD horse", {0.99f, 1.0f, 0.333333f, 0.0f, 1.0f}},
};

constexpr std::array<KernelParameterText, HardLimiter::kParameterCount> kParameterTexts = {{
    {"$$$/Effects/HardLimiter/MaximumAmplitude=Maximum Amplitude", "dB", zoraudiofilterhost::kParameterUnitDecibel},
    {"$$$/Effects/HardLimiter/InputBoost=Input Boost", "dB", zoraudiofilterhost::kParameterUnitDecibel},
    {"$$$/Effects/HardLimiter/LookAheadTime=Look-Ahead Time", "ms", zoraudiofilterhost::kParameterUnit5},
    {"$$$/Effects/HardLimiter/ReleaseTime=Release Time", "ms", zoraudiofilterhost::kParameterUnit5},
    {"$$$/Effects/HardLimiter/LinkChannels=Link Channels", "", zoraudiofilterhost::kParameterUnitPlain},
}};

} // namespace

HardLimiter::HardLimiter()
    : SingleKernelComponentBase(kHardLimiterComponentID,
                                LocalizeString("$$$/AudioComponents/HardLimiterTitle=Hard Limiter"), kMaxChannels,
                                kParameterTexts, kPresets) {}

HardLimiter::~HardLimiter() = default;

void HardLimiter::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0 || !inputs || !outputs) return;
    // The kernel's Process is given no channel count, so the pointers checked are exactly as many
    // as the kernel reports. One null among them skips the whole block and leaves the outputs
    // untouched.
    const std::size_t n = GetKernelChannels();
    for (std::size_t c = 0; c < n; ++c)
        if (!inputs[c] || !outputs[c]) return;

    MutableKernel().Process(inputs, outputs, frames);
}

// Asked of the kernel on every call, so no copy kept here can go stale.
int HardLimiter::GetInitialDelay() const { return GetKernel().GetLatency(); }

} // namespace kwc::components
