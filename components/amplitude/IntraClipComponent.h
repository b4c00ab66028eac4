#pragma once
// The Speech Volume Leveler: evens out the level of speech towards a target,
// with an optional compressor, noise gate and boost for low signals, in the
// kernel dsp::intraclip::IntraClip. The kernel is configured only in Resume;
// between Resumes parameter changes wait in one (value, changed) pair per
// index and reach it at the start of the next block. The amplification meter
// is asked of the kernel at most once per processed block.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dsp/dynamics/IntraClip.h"
#include "dsp/core/StreamLimits.h"
#include "framework/MultiChannelComponentBase.h"
#include "framework/PendingParameterChanges.h"

namespace kwc::components {

class IntraClipComponent : public MultiChannelComponentBase {
public:
    static constexpr int kParameterCount = 9;
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    static constexpr int kMeterIndex = 7;

    IntraClipComponent();
    ~IntraClipComponent() override;

    void SetSampleRate(float sampleRate) override;
    void Process(float** inputs, float** outputs, int frames) override;
    void Resume() override;
    int GetParameterCount() const override;
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    int GetInitialDelay() const override;
    bool LoadParams(const PresetData& preset) override;

    const dsp::intraclip::IntraClip& GetEngine() const { return engine_; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override;

private:
    void SetupParameterInfos();

    // Entry 7 doubles as the last meter reading, which GetParameter refreshes.
    mutable PendingParameterChanges<kParameterCount> pending_;
    dsp::intraclip::IntraClip engine_;
    mutable std::atomic<std::int32_t> meterCount_{0};
    std::atomic<std::int64_t> channels_{2};
};

} // namespace kwc::components
