/*
 * Runs the audio through one kernel shared by all channels and has its filters redesigned on the
 * shared executor. Changes of sample rate, channel count or Accuracy only raise dirty_; the next
 * Process turns that into a posted task, and pending_ keeps a second one from starting before the
 * first has ended. Parameter values live in the kernel in its own units, and the parameter list
 * converts them to and from normalized ones.
 */
#include "components/filters/GraphicEQ.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "dsp/core/StreamLimits.h"
#include "framework/DenormalGuard.h"
#include "framework/FactoryPresets.h"
#include "framework/LibraryServices.h"
#include "framework/ParameterInfo.h"

namespace kwc::components {

template <int Bands>
GraphicEQ<Bands>::GraphicEQ(const UTF16String& componentID, const UTF16String& title,
                            const GraphicEQTraits<Bands>& traits)
    : MultiChannelComponentBase(componentID, title, dsp::kMaxChannels), traits_(traits) {
    // A negative count has to become 0 before the cast, as -1 would turn into a huge unsigned
    // number. The upper cap matches the fixed arrays in Process.
    channels_ = std::min(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                         static_cast<std::size_t>(dsp::kMaxChannels));
    kernel_.SetChannels(static_cast<int>(channels_));
    SetupParameterInfos();
}

template <int Bands>
GraphicEQ<Bands>::~GraphicEQ() {
    // A posted redesign works on this object until it has finished.
    while (pending_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

template <int Bands>
void GraphicEQ<Bands>::SetupParameterInfos() {
    kernel_.SetParameter(dsp::Graphic::kLayout, traits_.layout);
    std::vector<ParameterInfoPtr> list;
    list.reserve(kParameterCount);
    // Entries with a fixed range run from 0 to 1; the others take their bounds from the kernel, so
    // the list and the kernel agree on the range behind a normalized value.
    const auto add = [&](const UTF16String& name, const char* label, AudioFilterParameterInfoUnit unit, int index,
                         bool fixedRange, bool automatable) {
        float lo = 0.0f, hi = 1.0f;
        if (!fixedRange) kernel_.GetBounds(index, lo, hi);
        list.push_back(ParameterInfoPtr(new GenericParameterInfo(name, AsciiToUTF16String(label), unit, index, lo,
                                                                 hi, automatable, false, 1, 6)));
    };
    add(LocalizeString(traits_.accuracyKey), "points", zoraudiofilterhost::kParameterUnitPlain, kAccuracy, false, false);
    add(LocalizeString(traits_.gainKey), "dB", zoraudiofilterhost::kParameterUnitDecibel, kGain, false, true);
    add(LocalizeString(traits_.rangeKey), "dB", zoraudiofilterhost::kParameterUnitDecibel, kRange, false, true);
    add(LocalizeString(traits_.resetKey), "", zoraudiofilterhost::kParameterUnitPlain, kReset, true, false);
    // Names count from 1 and indexes from kFirstBand, so band 0 is shown as number 1.
    for (int band = 0; band < Bands; ++band)
        add(LocalizeNumbered(traits_.bandPattern, band + 1), "dB", zoraudiofilterhost::kParameterUnitDecibel, kFirstBand + band, false,
            true);
    add(LocalizeString(traits_.isProcessingKey), "", zoraudiofilterhost::kParameterUnitPlain, kIsProcessing, true, false);
    parameters_.Replace(std::move(list));
}

template <int Bands>
void GraphicEQ<Bands>::SetSampleRate(float sampleRate) {
    // An unchanged rate must not cost a redesign.
    if (sampleRate == GetSampleRate()) return;
    MultiChannelComponentBase::SetSampleRate(sampleRate);
    // Only a representable rate reaches the kernel.
    if (sampleRate >= 1.0f && sampleRate <= dsp::kHighestSampleRate) kernel_.SetSampleRate(static_cast<int>(sampleRate));
    dirty_.store(true);
}

template <int Bands>
void GraphicEQ<Bands>::OnNumberOfChannelsChanged(std::size_t channels) {
    channels_ = std::min(channels, static_cast<std::size_t>(dsp::kMaxChannels));
    kernel_.SetChannels(static_cast<int>(channels_));
    dirty_.store(true);
}

template <int Bands>
void GraphicEQ<Bands>::PostUpdate() {
    // While a redesign is in flight dirty_ stays set, and a later block posts the next one.
    if (!dirty_.load() || pending_.load() != 0) return;
    // Cleared before posting, so that a change arriving during the redesign raises it again and is
    // not lost.
    dirty_.store(false);
    // Set before posting: the task may finish at once, and a store after that would leave the
    // count at 1, blocking further redesigns and the destructor.
    pending_.store(1);
    const bool posted = PostToSharedExecutor([this] {
        kernel_.UpdateImpulses();
        // Has to stay the task's last use of this object, because the destructor stops waiting at
        // 0.
        pending_.fetch_sub(1);
    });
    if (!posted) {
        // Nothing will run it: the filters in force stay, and the redesign
        // is due again for when an executor exists.
        pending_.store(0);
        dirty_.store(true);
    }
}

template <int Bands>
void GraphicEQ<Bands>::Process(float** inputs, float** outputs, int frames) {
    DenormalGuard denormals;
    PostUpdate();
    std::array<float, dsp::kMaxChannels> in{}, out{};
    const std::size_t channels = channels_;
    for (int f = 0; f < frames; ++f) {
        // A frame is gathered from all channels before any of its output is written, so a
        // channel's input and output may share one buffer.
        for (std::size_t c = 0; c < channels; ++c) in[c] = inputs[c][f];
        kernel_.ProcessOneSample(in.data(), out.data());
        for (std::size_t c = 0; c < channels; ++c) outputs[c][f] = out[c];
    }
}

template <int Bands>
void GraphicEQ<Bands>::Resume() {
    kernel_.Resume();
    // Drops a redesign that was due; Process posts none until something changes again.
    dirty_.store(false);
    processing_.store(true);
    MultiChannelComponentBase::Resume();
}

template <int Bands>
void GraphicEQ<Bands>::Suspend() {
    MultiChannelComponentBase::Suspend();
    kernel_.Suspend();
    processing_.store(false);
}

template <int Bands>
void GraphicEQ<Bands>::SetParameter(int index, float normalized) {
    // Read-only for the host: Resume and Suspend set it.
    if (index == kIsProcessing) return;
    float value = 0.0f;
    if (!parameters_.FromNormalized(index, normalized, value)) return;
    kernel_.SetParameter(index, value);
    if (index == kAccuracy) dirty_.store(true);
    MultiChannelComponentBase::SetParameter(index, normalized);
}

template <int Bands>
float GraphicEQ<Bands>::GetParameter(int index) const {
    if (index == kIsProcessing) return processing_.load() ? 1.0f : 0.0f;
    return parameters_.ToNormalized(index, kernel_.GetParameter(index));
}

template <int Bands>
UTF16String GraphicEQ<Bands>::GetFactoryPresetName(int index) {
    return FactoryPresetName(traits_.presets, index);
}

template <int Bands>
void GraphicEQ<Bands>::SetFactoryPreset(int index) {
    // Checked before the cast, which would turn -1 into a huge index.
    if (!IsFactoryPresetIndex(index, traits_.presets.size())) return;
    ApplyFactoryPresetValues(*this, traits_.presets[static_cast<std::size_t>(index)].values);
}

// The member bodies are visible only here, so a further band count needs its own line here.
template class GraphicEQ<10>;
template class GraphicEQ<20>;
template class GraphicEQ<30>;

} // namespace kwc::components
