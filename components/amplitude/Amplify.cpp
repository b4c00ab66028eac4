/*
 * Scales each channel by its own gain in decibels and turns gain changes into short linear glides.
 * SetParameter stores dB targets in targetDb_; at the top of a block Process turns them into
 * linear factors and starts one glide for the channels together. A new channel count or sample
 * rate raises rampPending_ to the same effect, while Resume jumps to the targets without a glide.
 * Descriptions are rebuilt for the current channels_, but the parameter count stays fixed, so code
 * that takes an index must cope with channels that have no description.
 */
#include "components/amplitude/Amplify.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/FiniteSamples.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"
#include "vec/Vector.h"
#include "zormediatypes/ChannelLayout.h"

namespace kwc::components {

namespace {

struct AmplifyPreset {
    const char* nameKey;
    float gain; // normalized, shared by all 32 channels
};

// The gains are dB values mapped linearly from the range -96 to +48: +10 dB is (10 + 96) / 144 =
// 0.736111 and 0 dB is 96 / 144 = 0.666667. Changing kMinGainDb or kMaxGainDb would change what
// these rows mean.
constexpr AmplifyPreset kPresets[] = {
    {"$$$/AudioComponents/DefaultPresetName=(Default)", 0.666667f},
    {"$$$/AudioComponents/AmplifyPresets/10dBBoost=+10dB Boost", 0.736111f},
    {"$$$/AudioComponents/AmplifyPresets/1dBBoost=+1dB Boost", 0.673611f},
    {"$$$/AudioComponents/AmplifyPresets/3dBBoost=+3dB Boost", 0.6875f},
    {"$$$/AudioComponents/AmplifyPresets/6dBBoost=+6dB Boost", 0.708333f},
    {"$$$/AudioComponents/AmplifyPresets/10dBCut=-10dB Cut", 0.597222f},
    {"$$$/AudioComponents/AmplifyPresets/1dBCut=-1dB Cut", 0.659722f},
    {"$$$/AudioComponents/AmplifyPresets/3dBCut=-3dB Cut", 0.645833f},
    {"$$$/AudioComponents/AmplifyPresets/6dBCut=-6dB Cut", 0.625f},
};
constexpr float kPresetChannelCount = 0.0625f; // 2 channels of 32
constexpr float kPresetLinked = 1.0f;

// Amplitude scale: 20 dB is a factor of 10, +6 dB about 1.995. The bottom of the range, -96 dB,
// still gives about 0.0000158 and not zero.
float DecibelsToGain(float dB) { return static_cast<float>(std::pow(10.0, static_cast<double>(dB) / 20.0)); }

int RampLengthFor(float rampTime, float sampleRate) {
    // Adding 0.5 makes the truncating cast round to the nearest sample: 0.01 s at 48000 Hz gives
    // 480.5 and so 480.
    const double samples = static_cast<double>(rampTime) * sampleRate + 0.5;
    // A rate that is not a positive number (not set yet, or garbage) gives the
    // shortest ramp rather than an undefined conversion.
    if (!(samples >= 1.0)) return 1;
    return samples >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(samples);
}

// Gives an empty name when the layout has fewer channels than the component, and a number counted
// from 1 for a channel without a label.
UTF16String ChannelName(const zormediatypes::ChannelLayout& layout, std::size_t channel) {
    if (channel >= layout.size()) return {};
    const auto label = zormediatypes::GetChannelLabel(layout[channel]);
    if (label == zormediatypes::kAudioChannelLabelUnlabeled) return AsciiToUTF16String(std::to_string(channel + 1).c_str());
    return zormediatypes::AudioChannelLabelDescription(label, false);
}

} // namespace

Amplify::Amplify()
    : MultiChannelComponentBase(kAmplifyComponentID, LocalizeString("$$$/AudioComponents/AmplifyTitle=Amplify"),
                                kMaxChannels) {
    // Set before SetupParameterInfos, which sizes its list by channels_. A negative count becomes
    // 0.
    channels_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                      kMaxChannels);
    SetupParameterInfos();
    for (std::size_t c = 0; c < kMaxChannels; ++c) targetDb_.Keep(c, 0.0f);
    for (auto& e : editing_) e.store(0.0f, std::memory_order_relaxed);
    for (std::size_t c = 0; c < kMaxChannels; ++c) gains_.SetTarget(c, 1.0f);
    gains_.Jump();
    rampLength_ = RampLengthFor(rampTime_, GetSampleRate());
    MarkRampPending();
}

Amplify::~Amplify() = default;

// Entries go in by index, the two fixed ones first and channel c at kFirstGainIndex + c, because
// GetParameter compares an index with the list's size to learn whether it has a description.
// Stereo makes four entries, 0 to 3.
void Amplify::SetupParameterInfos() {
    const zormediatypes::ChannelLayout layout =
        GetInputBuses().empty() ? zormediatypes::ChannelLayout() : GetInputBuses().front().GetLayout();
    std::vector<ParameterInfoPtr> list;
    list.reserve(kFirstGainIndex + channels_);

    ParameterInfoPtr count(new GenericParameterInfo(
        LocalizeString("$$$/Effects/Amplify/ChannelCount=Channel Count"), UTF16String(), zoraudiofilterhost::kParameterUnitPlain,
        kChannelCountIndex, 1.0f, static_cast<float>(channels_), false, false, 1, 6));
    count->SetExposed(false);
    list.push_back(count);
    ParameterInfoPtr link(new GenericParameterInfo(LocalizeString("$$$/Effects/Amplify/LinkSliders=Link Sliders"),
                                                   UTF16String(), zoraudiofilterhost::kParameterUnitPlain,
                                                   kLinkSlidersIndex, 0.0f, 1.0f, false, false, 1, 6));
    link->SetExposed(false);
    list.push_back(link);

    const UTF16String dB = AsciiToUTF16String("dB");
    for (std::size_t c = 0; c < channels_; ++c) {
        const UTF16String name = channels_ == 1 ? LocalizeString("$$$/Effects/Amplify/Gain=Gain") : ChannelName(layout, c);
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(name, dB, zoraudiofilterhost::kParameterUnitDecibel,
                                                                 kFirstGainIndex + static_cast<int>(c), kMinGainDb,
                                                                 kMaxGainDb, true, false, 1, 2)));
    }
    parameters_.Replace(std::move(list));
}

void Amplify::OnNumberOfChannelsChanged(std::size_t channels) {
    // Has to change first, since SetupParameterInfos builds one gain entry per channel from it.
    // The dB targets are left alone, so a channel that goes away and returns finds its old gain
    // unless a linked drag changed it meanwhile.
    channels_ = std::min<std::size_t>(channels, kMaxChannels);
    MarkRampPending();
    SetupParameterInfos();
}

void Amplify::SetSampleRate(float sampleRate) {
    if (sampleRate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(sampleRate);
    rampLength_ = RampLengthFor(rampTime_, sampleRate);
    MarkRampPending();
}

// Covers kMaxChannels and not just channels_, so a channel added later already has a factor that
// fits its stored dB value.
void Amplify::LoadTargets() {
    for (std::size_t c = 0; c < kMaxChannels; ++c)
        gains_.SetTarget(c, DecibelsToGain(targetDb_.Value(c)));
}

void Amplify::StartPendingRamp() {
    LoadTargets();
    // A ramp in progress restarts from the gains reached so far.
    gains_.Start(rampLength_, true);
}

void Amplify::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0) return;
    // Taken in a statement of its own: inside the || below it could be skipped, and the changes
    // left behind would restart the glide in the next block.
    const bool retargeted = targetDb_.TakeChanges();
    // A plain load first: the exchange is a locked instruction, and almost
    // every block finds nothing pending.
    const bool pending =
        rampPending_.load(std::memory_order_relaxed) && rampPending_.exchange(false, std::memory_order_acq_rel);
    if (pending || retargeted) StartPendingRamp();

    if (inputs && outputs && !gains_.Running()) {
        // No glide: one pass a channel, the product silenced where it is not
        // finite, as below, and nothing else touched.
        for (std::size_t c = 0; c < channels_; ++c) {
            const float* in = inputs[c];
            float* out = outputs[c];
            if (!in || !out) continue;
            const float gain = gains_.Value(c);
#pragma GCC unroll 4
            for (int f = 0; f < frames; ++f) out[f] = dsp::FiniteOrSilence(in[f] * gain);
        }
        return;
    }
    if (inputs && outputs) {
        // Frames of this block that still belong to the glide. With 224 samples of it left and a
        // block of 256, Run covers the first 224 and the constant multiply gives the last 32 the
        // gain reached.
        const int ramped = gains_.Within(frames);
        for (std::size_t c = 0; c < channels_; ++c) {
            const float* in = inputs[c];
            float* out = outputs[c];
            if (!in || !out) {
                // Nothing to write, but the gain moves on with the others.
                gains_.SkipValue(c, frames);
                continue;
            }
            gains_.Run(c, frames, [&](int f, float gain) { out[f] = in[f] * gain; });
            if (ramped < frames) vec::MultiplyByConstant(in + ramped, gains_.Value(c), out + ramped, frames - ramped);
        }
        // A gain only scales each sample: whatever is not finite now was not
        // finite on the way in, and such a sample counts as silence.
        for (std::size_t c = 0; c < channels_; ++c)
            if (inputs[c] && outputs[c]) dsp::CopyFinite(outputs[c], outputs[c], frames);
    }
    // The channels share one position in the glide, so it moves once a block, after the loop;
    // moved inside, it would leave later channels a shorter glide.
    gains_.Advance(frames);
}

void Amplify::Resume() {
    MultiChannelComponentBase::Resume();
    // Pending marks can go because the jump below reaches the stored values anyway. They are
    // cleared before LoadTargets: a value published in between stays marked and glides in later,
    // whereas clearing afterwards could lose it.
    rampPending_.exchange(false, std::memory_order_acq_rel);
    targetDb_.Unmark();
    LoadTargets();
    gains_.Jump();
}

int Amplify::GetParameterCount() const { return kParameterCount; }

void Amplify::SetParameter(int index, float normalized) {
    // Neither an index the host cannot have nor a value that is not a number
    // may reach the stored state.
    if (index < 0 || index >= kParameterCount || std::isnan(normalized)) return;
    // Wraps to a huge number for indices 0 and 1; the comparison of index with kFirstGainIndex
    // runs first and keeps that from being used.
    const std::size_t channel = static_cast<std::size_t>(index - kFirstGainIndex);
    float dB = 0.0f;
    if (index >= kFirstGainIndex && channel < channels_ && parameters_.FromNormalized(index, normalized, dB)) {
        // An equal value publishes nothing, so a host repeating a setting does not restart the
        // glide.
        if (dB != targetDb_.Value(channel)) {
            // Linking spreads only the user's own drag, never automation,
            // presets or loaded settings.
            const bool spread = linked_.load(std::memory_order_relaxed) &&
                                editing_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed) != 0.0f &&
                                !IsLoadingSettings();
            // A linked drag also fills the slots of absent channels, which is where GetParameter
            // finds the shared value for them.
            if (spread)
                for (std::size_t c = 0; c < kMaxChannels; ++c) targetDb_.Publish(c, dB);
            else
                targetDb_.Publish(channel, dB);
        }
    } else if (index == kLinkSlidersIndex) {
        linked_.store(normalized >= 0.5f, std::memory_order_relaxed);
    }
    MultiChannelComponentBase::SetParameter(index, std::clamp(normalized, 0.0f, 1.0f));
}

float Amplify::GetParameter(int index) const {
    const bool linked = linked_.load(std::memory_order_relaxed);
    if (index == kChannelCountIndex) return static_cast<float>(channels_) * 0.03125f;
    // Link Sliders and indices outside the range share this answer, which keeps the channel number
    // below within targetDb_.
    if (index < kFirstGainIndex || index >= kParameterCount) return linked ? 1.0f : 0.0f;

    const std::size_t c = static_cast<std::size_t>(index - kFirstGainIndex);
    float dB = targetDb_.Value(c);
    std::size_t description = static_cast<std::size_t>(index);
    // A channel that does not exist reads like the first one's slider: the
    // shared value when linked, 0 dB when not.
    if (c >= channels_) {
        description = kFirstGainIndex;
        if (!linked) dB = 0.0f;
    }
    if (description < parameters_.Size()) return parameters_.ToNormalized(static_cast<int>(description), dB);
    // Reached when even the first gain has no description, as with channels_ at 0. The scale is
    // that of the presets, so 0 dB gives 0.6667.
    return (dB - kMinGainDb) / (kMaxGainDb - kMinGainDb);
}

AudioFilter::ParameterInfoPtr Amplify::GetParameterInfo(int index) const { return parameters_.Find(index); }

int Amplify::GetNumFactoryPresets() { return static_cast<int>(std::size(kPresets)); }

UTF16String Amplify::GetFactoryPresetName(int index) { return FactoryPresetName(kPresets, index); }

void Amplify::SetFactoryPreset(int index) {
    if (!IsFactoryPresetIndex(index, std::size(kPresets))) return;
    std::array<float, kParameterCount> values;
    values.fill(kPresets[index].gain);
    values[kChannelCountIndex] = kPresetChannelCount;
    // Link Sliders arrives before any gain.
    values[kLinkSlidersIndex] = kPresetLinked;
    ApplyFactoryPresetValues(*this, values);
}

void Amplify::BeginEditing(int index) {
    if (index >= 0 && index < kParameterCount) editing_[static_cast<std::size_t>(index)].store(1.0f);
    MultiChannelComponentBase::BeginEditing(index);
}

void Amplify::EndEditing(int index) {
    if (index >= 0 && index < kParameterCount) editing_[static_cast<std::size_t>(index)].store(0.0f);
    MultiChannelComponentBase::EndEditing(index);
}

} // namespace kwc::components
