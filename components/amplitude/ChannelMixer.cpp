/*
 * Mixes up to eight input channels into as many outputs, each output being a weighted sum of the
 * inputs. The weights live in an array of atomics that SetParameter writes and Process copies once
 * per block, so parameter changes take effect at the next block without a lock. Parameter
 * descriptions translate between normalized values and percent, and are rebuilt whenever the
 * channel count changes. They have to exist before any preset is applied, because SetParameter
 * ignores an index that has no description.
 */
#include "components/amplitude/ChannelMixer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "components/amplitude/ChannelMixerPresets.h"
#include "dsp/core/FiniteSamples.h"
#include "framework/ComponentIDs.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/ParameterInfo.h"
#include "vec/Vector.h"
#include "zormediatypes/ChannelLayout.h"

namespace kwc::components {

namespace {

// Preset rows expand into arrays sized by the other constant, so both must stay at 1 + 8 * 8 = 65.
static_assert(ChannelMixer::kParameterCount == static_cast<int>(kChannelMixerParameterCount));

// Frames mixed per pass of the general path; the inputs of a pass are copied
// aside first so that outputs may overwrite them.
constexpr int kChunkFrames = 256;

// A channel beyond the layout counts as unlabeled, and unlabeled channels are named by their
// one-based number: index 6 in a stereo layout becomes "7".
UTF16String ChannelName(const zormediatypes::ChannelLayout& layout, std::size_t channel) {
    const auto label = channel < layout.size() ? zormediatypes::GetChannelLabel(layout[channel])
                                               : zormediatypes::kAudioChannelLabelUnlabeled;
    if (label == zormediatypes::kAudioChannelLabelUnlabeled) return AsciiToUTF16String(std::to_string(channel + 1).c_str());
    return zormediatypes::AudioChannelLabelAbbreviations(label);
}

// Without a bus the layout is empty, which leaves every gain unexposed and every channel named by
// number.
zormediatypes::ChannelLayout FirstLayout(const std::vector<AudioFilterBusDescription>& buses) {
    return buses.empty() ? zormediatypes::ChannelLayout() : buses.front().GetLayout();
}

} // namespace

ChannelMixer::ChannelMixer()
    : MultiChannelComponentBase(kChannelMixerComponentID,
                                LocalizeString("$$$/AudioComponents/ChannelMixerTitle=Channel Mixer"), kMaxChannels) {
    // The negative check comes before the cast: -1 as an unsigned size would be huge and end up as
    // eight channels instead of none.
    channels_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                      kMaxChannels);
    SetupParameterInfos();
    // SetParameter compares against the stored gain before replacing it, so the gains need a
    // defined value before the preset arrives.
    for (auto& g : gains_) g.store(0.0f, std::memory_order_relaxed);
    // A new mixer passes every channel through.
    ApplyFactoryPresetValues(*this, ChannelMixerPresetValues(kChannelMixerPresets[0]));
}

ChannelMixer::~ChannelMixer() = default;

// Describes all 65 parameters whatever the channel count, clearing the old set first because this
// also runs after a channel change. Gains outside the current layouts are only marked as not
// exposed; they can still be set and keep their values.
void ChannelMixer::SetupParameterInfos() {
    ClearParameterInfos();
    AddParameterInfo(0, ParameterInfoPtr(new GenericParameterInfo(
                            LocalizeString("$$$/Effects/ChannelMixer/ChannelCount=Channel Count"), UTF16String(),
                            zoraudiofilterhost::kParameterUnitPlain, 0, 1.0f, static_cast<float>(channels_), false,
                            false, 1, 6)));
    const auto inLayout = FirstLayout(GetInputBuses());
    const auto outLayout = FirstLayout(GetOutputBuses());
    const UTF16String to = LocalizeString("$$$/Effects/ChannelMixer/to=to");
    const UTF16String space = AsciiToUTF16String(" ");
    for (int o = 0; o < kMaxChannels; ++o) {
        for (int i = 0; i < kMaxChannels; ++i) {
            const auto in = static_cast<std::size_t>(i);
            const auto out = static_cast<std::size_t>(o);
            // Both ends must exist: with stereo in and out, 4 of the 64 gains are exposed.
            const bool exposed = in < inLayout.size() && out < outLayout.size();
            const UTF16String name = ChannelName(inLayout, in) + space + to + space + ChannelName(outLayout, out);
            AddParameterInfo(static_cast<std::uint64_t>(GainIndex(o, i)),
                             ParameterInfoPtr(new GenericParameterInfo(name, UTF16String(),
                                                                       zoraudiofilterhost::kParameterUnitPlain,
                                                                       GainIndex(o, i), -100.0f, 100.0f, exposed,
                                                                       false, 1, 6)));
        }
    }
}

// Refreshes names, exposure and the upper bound of parameter 0. The gains are left alone, so a
// matrix survives a change of layout and back.
void ChannelMixer::OnNumberOfChannelsChanged(std::size_t channels) {
    channels = std::min<std::size_t>(channels, kMaxChannels);
    if (channels == channels_) return;
    channels_ = channels;
    SetupParameterInfos();
}

// Accepts exactly one input and one output bus and ignores any other request. Layouts wider than
// the matrix keep their first eight channels; the cut works on a copy, so the caller's layouts
// stay whole.
void ChannelMixer::RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                          const std::vector<ChannelLayout>& outputs) {
    if (inputs.size() != 1 || outputs.size() != 1) return;
    const auto cut = [](const ChannelLayout& layout) {
        ChannelLayout first = layout;
        if (first.size() > static_cast<std::size_t>(kMaxChannels)) first.resize(kMaxChannels);
        return first;
    };
    MultiChannelComponentBase::RequestIOConfiguration({cut(inputs.front())}, {cut(outputs.front())});
}

void ChannelMixer::SetSampleRate(float sampleRate) {
    if (sampleRate != GetSampleRate()) MultiChannelComponentBase::SetSampleRate(sampleRate);
}

// Relaxed loads are enough because no other data depends on a gain. Each value is read whole, but
// the 64 loads are not one atomic step: a preset applied meanwhile may show partly in this block
// and fully in the next.
ChannelMixer::Matrix ChannelMixer::LoadGains() const {
    Matrix m;
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = gains_[k].load(std::memory_order_relaxed);
    return m;
}

void ChannelMixer::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    if (frames <= 0 || !inputs || !outputs) return;
    const std::size_t n = channels_;
    // All pointers are checked before anything is written, so a missing channel leaves every
    // output untouched.
    for (std::size_t c = 0; c < n; ++c)
        if (!inputs[c] || !outputs[c]) return;
    const Matrix g = LoadGains();

    if (n == 1) {
        for (int f = 0; f < frames; ++f) outputs[0][f] = g[0] * dsp::FiniteOrSilence(inputs[0][f]);
    } else if (n == 2) {
        const float* in0 = inputs[0];
        const float* in1 = inputs[1];
        float* out0 = outputs[0];
        float* out1 = outputs[1];
        // Rows are always eight apart, even for stereo: g[8] is the first input's share of the
        // second output, g[9] the second input's.
        const float g00 = g[0], g01 = g[1], g10 = g[kMaxChannels], g11 = g[kMaxChannels + 1];
        for (int f = 0; f < frames; ++f) {
            // Both inputs are read before either output is written: in place is safe.
            const float a = dsp::FiniteOrSilence(in0[f]);
            const float b = dsp::FiniteOrSilence(in1[f]);
            out0[f] = g00 * a + g01 * b;
            out1[f] = g10 * a + g11 * b;
        }
    } else if (n > 2) {
        float scratch[kMaxChannels][kChunkFrames];
        for (int start = 0; start < frames; start += kChunkFrames) {
            // The last pass takes what remains: 600 frames run as 256, 256 and 88.
            const int count = std::min(kChunkFrames, frames - start);
            // Samples are filtered before the mix because NaN times a zero gain is still NaN and
            // would reach every output.
            for (std::size_t i = 0; i < n; ++i) dsp::CopyFinite(inputs[i] + start, scratch[i], count);
            for (std::size_t o = 0; o < n; ++o) {
                float* out = outputs[o] + start;
                const float* row = &g[o * kMaxChannels];
                // The first input overwrites the output and the others add to it, so no clearing
                // is needed and old buffer contents cannot leak into the sum.
                vec::MultiplyByConstant(scratch[0], row[0], out, count);
                for (std::size_t i = 1; i < n; ++i) vec::MultiplyAccumulateConstant(scratch[i], row[i], out, count);
            }
        }
    }
}

int ChannelMixer::GetParameterCount() const { return kParameterCount; }

void ChannelMixer::SetParameter(int index, float normalized) {
    // Parameter 0 only mirrors the configuration; nothing may set it.
    if (index == kChannelCountIndex) return;
    // Every index of the mixer has a description, so one without is outside
    // the mixer altogether and has nothing to reach; NaN is refused.
    const ParameterInfoPtr info = GetParameterInfo(index);
    // NaN has to be caught here, since std::clamp would hand it on unchanged.
    if (!info || std::isnan(normalized)) return;
    const float value = std::clamp(normalized, 0.0f, 1.0f);
    // The description works in percent and the matrix in fractions, so 50 % is stored as 0.5.
    // GetParameter multiplies by 100 to go back.
    const float gain = info->FromNormalized(value) / 100.0f;
    auto& stored = gains_[static_cast<std::size_t>(index - 1)];
    if (gain != stored.load(std::memory_order_relaxed)) stored.store(gain, std::memory_order_relaxed);
    MultiChannelComponentBase::SetParameter(index, value);
}

float ChannelMixer::GetParameter(int index) const {
    if (index >= kParameterCount) return 0.0f;
    const ParameterInfoPtr info = GetParameterInfo(index);
    if (!info) return 0.0f;
    // Six channels read as 0.75, the same scale the preset rows use for their channel count.
    if (index == kChannelCountIndex) return static_cast<float>(channels_) * 0.125f;
    return info->ToNormalized(gains_[static_cast<std::size_t>(index - 1)].load(std::memory_order_relaxed) * 100.0f);
}

int ChannelMixer::GetNumFactoryPresets() { return static_cast<int>(kChannelMixerPresets.size()); }

UTF16String ChannelMixer::GetFactoryPresetName(int index) { return FactoryPresetName(kChannelMixerPresets, index); }

void ChannelMixer::SetFactoryPreset(int index) {
    // An index outside the table is ignored and the current matrix stays.
    if (!IsFactoryPresetIndex(index, kChannelMixerPresets.size())) return;
    ApplyFactoryPresetValues(*this, ChannelMixerPresetValues(kChannelMixerPresets[static_cast<std::size_t>(index)]));
}

bool ChannelMixer::ArePresetsSafeForPlayback() { return true; }

} // namespace kwc::components
