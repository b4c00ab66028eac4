#pragma once
// What Echo and Delay share: parameter values in their own units, handed to
// the audio thread at its next block; one parameter table for stereo and
// another for every other channel count; factory presets as rows; and one
// circular line per channel, laid out again at the block after a new rate or
// channel count, and at Resume, which applies the settings at once. The last
// parameter is "Number of Channels" (reported as channels / 32), the one
// before it "Delay Time Units" (0, 1 or 2); on/off switches hold 0 or 1.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "dsp/core/StreamLimits.h"
#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterInfo.h"
#include "framework/PendingParameterChanges.h"

namespace kwc::components {

template <std::size_t N>
class DelayLineComponent : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = static_cast<int>(N);
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    static constexpr int kTimeUnitIndex = kParameterCount - 2;
    static constexpr int kChannelCountIndex = kParameterCount - 1;

    void SetSampleRate(float rate) override {
        if (!(rate >= 0.0f && rate <= dsp::kHighestSampleRate)) return;
        if (rate == GetSampleRate()) return;
        MultiChannelComponentBase::SetSampleRate(rate);
        needsReinitialize_.store(true);
        needsApply_.store(true);
    }

    void Resume() override {
        MultiChannelComponentBase::Resume();
        InitializeBuffers();
        ForgetParameterChanges();
        ApplyParameters();
    }

    int GetParameterCount() const override { return kParameterCount; }

    float GetParameter(int index) const override {
        if (index >= kParameterCount) return 0.0f;
        if (index == kChannelCountIndex) return static_cast<float>(channelCount_) / static_cast<float>(kMaxChannels);
        ParameterInfoPtr info = GetParameterInfo(index);
        if (!info) return 0.0f;
        return info->ToNormalized(parameterValues_.Value(static_cast<std::size_t>(index)));
    }

    int GetNumFactoryPresets() override { return static_cast<int>(presets_.size()); }
    UTF16String GetFactoryPresetName(int index) override { return FactoryPresetName(presets_, index); }
    void SetFactoryPreset(int index) override {
        if (!IsFactoryPresetIndex(index, presets_.size())) return;
        ApplyFactoryPresetValues(*this, presets_[static_cast<std::size_t>(index)].values);
    }

protected:
    DelayLineComponent(const UTF16String& componentID, const UTF16String& title, const std::array<float, N>& initial,
                       std::span<const PresetRow<N>> presets)
        : MultiChannelComponentBase(componentID, title, kMaxChannels), presets_(presets) {
        for (std::size_t i = 0; i < N; ++i) parameterValues_.Keep(i, initial[i]);
        channelCount_ = std::min<std::size_t>(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)),
                                              kMaxChannels);
    }

    // The table for channel counts other than 2; the stereo table is the
    // one the constructor builds.
    virtual void SetupMultichannelParameterInfos() = 0;
    // Lays the lines out (LayOutLines) and sets the settings in force.
    virtual void InitializeBuffers() = 0;
    // Takes the current values up, fading to them.
    virtual void ApplyParameters() = 0;

    // Any count but 2 gets the other table; back in stereo that table stays.
    void OnNumberOfChannelsChanged(std::size_t channels) override {
        channels = std::min<std::size_t>(channels, kMaxChannels);
        if (channels == channelCount_) return;
        channelCount_ = channels;
        if (channels != 2) {
            ClearParameterInfos();
            SetupMultichannelParameterInfos();
        }
        needsReinitialize_.store(true);
        needsApply_.store(true);
    }

    void AddGenericParameterInfo(const UTF16String& name, const char* unit, int index, float lo, float hi,
                                 bool automatable) {
        AddParameterInfo(index, ParameterInfoPtr(new GenericParameterInfo(
                                    name, AsciiToUTF16String(unit), zoraudiofilterhost::kParameterUnitPlain, index, lo,
                                    hi, automatable, false, 1, 6)));
    }

    void AddSwitchParameterInfo(const UTF16String& name, int index, const UTF16String& on, const UTF16String& off,
                                bool automatable) {
        AddParameterInfo(index, ParameterInfoPtr(new BoolParameterInfo(name, UTF16String(), on, off, automatable)));
    }

    // A host value in the parameter's own units: the normalized value held
    // to 0..1 (beyond it a delay would reach outside its line), switches
    // snapped to 0 or 1 and the time unit to 0, 1 or 2. False for NaN and an
    // index without a description.
    bool ValueOf(int index, float normalized, float& value) const {
        ParameterInfoPtr info = GetParameterInfo(index);
        if (!info || index >= kParameterCount || std::isnan(normalized)) return false;
        value = info->FromNormalized(std::clamp(normalized, 0.0f, 1.0f));
        if (dynamic_cast<const BoolParameterInfo*>(info.get()))
            value = value < 0.5f ? 0.0f : 1.0f;
        else if (index == kTimeUnitIndex)
            value = value > 1.5f ? 2.0f : (value > 0.5f ? 1.0f : 0.0f);
        return true;
    }

    float Value(int index) const { return parameterValues_.Value(static_cast<std::size_t>(index)); }
    void Publish(int index, float value) { parameterValues_.Publish(static_cast<std::size_t>(index), value); }

    // Audio thread, at a block start: whether the settings must be applied
    // (a value arrived, or a new rate or channel count).
    bool TakeParameterChanges() {
        const bool changed = parameterValues_.TakeChanges();
        return needsApply_.exchange(false, std::memory_order_acquire) || changed;
    }
    // The settings are applied at once (Resume): nothing is pending.
    void ForgetParameterChanges() {
        needsApply_.store(false);
        parameterValues_.Unmark();
    }
    // Whether the lines wait to be laid out for a new rate or channel count.
    bool LayoutPending() const { return needsReinitialize_.load(); }

    // Whether a block has frames and a buffer for every channel.
    bool CanProcess(float** inputs, float** outputs, int frames) const {
        if (frames <= 0 || !inputs || !outputs) return false;
        for (std::size_t c = 0; c < channelCount_; ++c)
            if (!inputs[c] || !outputs[c]) return false;
        return true;
    }

    // Gives every channel's line `length` zeroed samples and remembers the
    // rate they are laid out for. A line only grows: a shorter layout reuses
    // the front of it, so a layout allocates only when a line gets longer.
    // Without the memory the length is 0 and blocks pass dry until the next
    // layout.
    void LayOutLines(float rate, std::int32_t length) {
        needsReinitialize_.store(false);
        lineRate_ = rate;
        delayLineLength_ = length;
        try {
            for (std::size_t c = 0; c < channelCount_; ++c) {
                std::vector<float>& line = delayLines_[c];
                if (line.size() < static_cast<std::size_t>(length))
                    line.assign(static_cast<std::size_t>(length), 0.0f);
                else
                    std::fill(line.begin(), line.begin() + length, 0.0f);
            }
        } catch (const std::bad_alloc&) {
            delayLineLength_ = 0;
        }
    }

    std::size_t channelCount_ = 0;
    std::array<std::vector<float>, kMaxChannels> delayLines_;
    std::int32_t delayLineLength_ = 0;
    // The rate the lines and delays were laid out for.
    float lineRate_ = 0.0f;

private:
    const std::span<const PresetRow<N>> presets_;
    // Written by the control thread, read by Process.
    PendingParameterChanges<N> parameterValues_;
    std::atomic<bool> needsReinitialize_{true};
    std::atomic<bool> needsApply_{true};
};

} // namespace kwc::components
