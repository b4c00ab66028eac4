#pragma once
// Base of the components that run one kernel for all their channels and
// forward every parameter to it through a parameter list: parameter i is the
// kernel's parameter i, its description converts the host's normalized value
// into the kernel's units within the kernel's bounds, and the kernel holds
// the value in force. Factory presets are rows of normalized values, applied
// in index order. (MultithreadedComponentBase is the counterpart for one
// kernel per channel.)
//
// The kernel offers SetChannels, SetSampleRate, SetParameter, GetParameter,
// GetBounds, Suspend and Resume.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "framework/FactoryPresets.h"
#include "framework/LoadTimeTables.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/ParameterInfo.h"
#include "framework/ParameterList.h"

namespace kwc::components {

// What the host shows of a parameter besides the kernel's bounds.
struct KernelParameterText {
    const char* nameKey;
    const char* unitLabel;
    AudioFilterParameterInfoUnit unit;
};

template <typename Kernel, std::size_t N>
class SingleKernelComponentBase : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = static_cast<int>(N);

    SingleKernelComponentBase(const UTF16String& componentID, const UTF16String& title, int maxChannels,
                              const std::array<KernelParameterText, N>& texts, std::span<const PresetRow<N>> presets)
        : MultiChannelComponentBase(componentID, title, maxChannels),
          maxChannels_(static_cast<std::size_t>(std::max(maxChannels, 0))),
          presets_(presets) {
        DescribeParameters(texts);
        // Without these the kernel would run at its own default rate and
        // channel count until the host happened to change them.
        OnNumberOfChannelsChanged(static_cast<std::size_t>(std::max(GetNumberOfOutputChannels(), 0)));
        if (GetSampleRate() > 0.0f) kernel_.SetSampleRate(static_cast<int>(GetSampleRate()));
    }

    void SetSampleRate(float sampleRate) override {
        if (sampleRate == GetSampleRate()) return;
        MultiChannelComponentBase::SetSampleRate(sampleRate);
        // Only a representable rate reaches the kernel (the conversion of NaN
        // or a huge value would be undefined); the kernel ignores 0 and below.
        if (sampleRate >= 1.0f && sampleRate < 2.0e9f) kernel_.SetSampleRate(static_cast<int>(sampleRate));
    }

    void Suspend() override {
        MultiChannelComponentBase::Suspend();
        kernel_.Suspend();
    }

    void Resume() override {
        MultiChannelComponentBase::Resume();
        kernel_.Resume();
    }

    int GetParameterCount() const override { return kParameterCount; }

    void SetParameter(int index, float normalized) override {
        float value = 0.0f;
        if (!parameters_.FromNormalized(index, normalized, value)) return;
        kernel_.SetParameter(index, value);
        MultiChannelComponentBase::SetParameter(index, normalized);
    }

    float GetParameter(int index) const override {
        return parameters_.ToNormalized(index, kernel_.GetParameter(index));
    }

    ParameterInfoPtr GetParameterInfo(int index) const override { return parameters_.Find(index); }

    int GetNumFactoryPresets() override { return static_cast<int>(presets_.size()); }
    UTF16String GetFactoryPresetName(int index) override { return FactoryPresetName(presets_, index); }
    void SetFactoryPreset(int index) override {
        if (!IsFactoryPresetIndex(index, presets_.size())) return;
        ApplyFactoryPresetValues(*this, presets_[static_cast<std::size_t>(index)].values);
    }

    const Kernel& GetKernel() const { return kernel_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override {
        channels_ = std::min(channels, maxChannels_);
        kernel_.SetChannels(static_cast<int>(channels_));
    }

    Kernel& MutableKernel() { return kernel_; }
    // The channels the kernel runs.
    std::size_t GetKernelChannels() const { return channels_; }

private:
    void DescribeParameters(const std::array<KernelParameterText, N>& texts) {
        std::vector<ParameterInfoPtr> list;
        list.reserve(N);
        for (int index = 0; index < kParameterCount; ++index) {
            float lo = 0.0f, hi = 0.0f;
            kernel_.GetBounds(index, lo, hi);
            const KernelParameterText& t = texts[static_cast<std::size_t>(index)];
            list.push_back(ParameterInfoPtr(new GenericParameterInfo(LocalizeString(t.nameKey),
                                                                     AsciiToUTF16String(t.unitLabel), t.unit, index,
                                                                     lo, hi, true, false, 1, 6)));
        }
        parameters_.Replace(std::move(list));
    }

    const std::size_t maxChannels_;
    const std::span<const PresetRow<N>> presets_;
    ParameterList parameters_;
    std::size_t channels_ = 0;
    Kernel kernel_;
};

} // namespace kwc::components
