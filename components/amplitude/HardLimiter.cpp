#include "components/amplitude/HardLimiter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

namespace {

static_assert(HardLimiter::kMaxChannels <= dsp::HardLimit::kMaxChannels);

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

struct ParameterText {
    const char* nameKey;
    const char* unitLabel;
    AudioFilterParameterInfoUnit unit;
};

constexpr ParameterText kParameterTexts[HardLimiter::kParameterCount] = {
    {"$$$/Effects/HardLimiter/MaximumAmplitude=Maximum Amplitude", "dB", zoraudiofilterhost::kParameterUnitDecibel},
    {"$$$/Effects/HardLimiter/InputBoost=Input Boost", "dB", zoraudiofilterhost::kParameterUnitDecibel},
    {"$$$/Effects/HardLimiter/LookAheadTime=Look-Ahead Time", "ms", zoraudiofilterhost::kParameterUnit5},
    {"$$$/Effects/HardLimiter/ReleaseTime=Release Time", "ms", zoraudiofilterhost::kParameterUnit5},
    {"$$$/Effects/HardLimiter/LinkChannels=Link Channels", "", zoraudiofilterhost::kParameterUnitPlain},
};

constexpr int kLinkChannelsIndex = 4;

} // namespace

HardLimiter::HardLimiter()
    : MultiChannelComponentBase(kHardLimiterComponentID,
                                LocalizeString("$$$/AudioComponents/HardLimiterTitle=Hard Limiter"), kMaxChannels) {
    channels_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                      kMaxChannels);
    SetupParameterInfos();
    // Without these the kernel would limit at its own default rate and channel
    // count until the host happened to change them.
    limiter_.SetChannels(static_cast<int>(channels_));
    if (GetSampleRate() > 0.0f) limiter_.SetSampleRate(static_cast<int>(GetSampleRate()));
}

HardLimiter::~HardLimiter() = default;

void HardLimiter::SetupParameterInfos() {
    std::vector<ParameterInfoPtr> list;
    for (int index = 0; index < kParameterCount; ++index) {
        float lo = 0.0f, hi = 1.0f;
        if (index != kLinkChannelsIndex) limiter_.GetBounds(index, lo, hi);
        const ParameterText& t = kParameterTexts[index];
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(t.nameKey),
                                                                 AsciiToUTF16String(t.unitLabel), t.unit, index, lo,
                                                                 hi, true, false, 1, 6)));
    }
    parameters_.Replace(std::move(list));
}

void HardLimiter::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(sampleRate);
    // Only a representable rate reaches the kernel; it ignores 0 and below.
    if (sampleRate >= 1.0f && sampleRate < 2.0e9f) limiter_.SetSampleRate(static_cast<int>(sampleRate));
}

void HardLimiter::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0 || !inputs || !outputs) return;
    const std::size_t n = channels_;
    for (std::size_t c = 0; c < n; ++c)
        if (!inputs[c] || !outputs[c]) return;

    limiter_.Process(inputs, outputs, frames);
}

void HardLimiter::Suspend() {
    MultiChannelComponentBase::Suspend();
    limiter_.Suspend();
}

void HardLimiter::Resume() {
    MultiChannelComponentBase::Resume();
    limiter_.Resume();
}

int HardLimiter::GetParameterCount() const { return kParameterCount; }

void HardLimiter::SetParameter(int index, float normalized) {
    float value = 0.0f;
    if (!parameters_.FromNormalized(index, normalized, value)) return;
    limiter_.SetParameter(index, value);
    MultiChannelComponentBase::SetParameter(index, normalized);
}

float HardLimiter::GetParameter(int index) const { return parameters_.ToNormalized(index, limiter_.GetParameter(index)); }

AudioFilter::ParameterInfoPtr HardLimiter::GetParameterInfo(int index) const { return parameters_.Find(index); }

int HardLimiter::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String HardLimiter::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void HardLimiter::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    ApplyFactoryPresetValues(*this, kPresets[index].values);
}

int HardLimiter::GetInitialDelay() const { return limiter_.GetLatency(); }

void HardLimiter::OnNumberOfChannelsChanged(std::size_t channels) {
    channels_ = std::min<std::size_t>(channels, kMaxChannels);
    limiter_.SetChannels(static_cast<int>(channels_));
}

} // namespace kwc::components
