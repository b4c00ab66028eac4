#pragma once
// A generator engine around one kernel held by value. The kernel takes its
// parameters, sample rate and duration from any thread; its processing state
// (channels, render position) is touched under one lock, so the host's own
// OfflineProcess never interleaves with a block of the job.
#include <concepts>
#include <cstdint>
#include <mutex>

#include "components/generators/GeneratorEngine.h"
#include "framework/DenormalGuard.h"

namespace kwc::components {

// What the engine asks of a generator kernel: its parameter count and the
// index of its preview switch; parameters in its own units with their bounds;
// the channels, rate and duration of a render; a fresh start whose first
// GetLatency frames are pre-roll; blocks rendered over the audio already
// there; and how much of the duration it has rendered.
template <class K>
concept GeneratorKernelType =
    std::default_initializable<K> &&
    requires(K kernel, const K& constKernel, int index, float value, float& bound, std::int64_t duration,
             const float* const* inputs, float* const* outputs) {
        { K::kParameterCount } -> std::convertible_to<int>;
        { K::kPreview } -> std::convertible_to<int>;
        kernel.SetParameter(index, value);
        { constKernel.GetParameter(index) } -> std::convertible_to<float>;
        constKernel.GetBounds(index, bound, bound);
        kernel.SetChannels(index);
        kernel.SetSampleRate(index);
        kernel.SetDuration(duration);
        kernel.Resume();
        { constKernel.GetLatency() } -> std::convertible_to<std::int64_t>;
        kernel.Process(inputs, outputs, index);
        { constKernel.GetProcessedDuration() } -> std::convertible_to<double>;
    };

template <GeneratorKernelType Kernel>
class KernelGeneratorEngine : public GeneratorEngine {
public:
    const Kernel& GetKernel() const { return kernel_; }

protected:
    // Frames per block, frames per pass before the host names a duration, and
    // whether the pre-roll reads on through the selection or re-reads its start.
    KernelGeneratorEngine(std::int32_t blockSize, std::int64_t initialDuration, bool preRollAdvances)
        : GeneratorEngine(Settings(blockSize, initialDuration, preRollAdvances), Kernel::kParameterCount,
                          Kernel::kPreview) {
        kernel_.SetSampleRate(GetSampleRate());
        kernel_.SetDuration(GetDuration());
    }

    // Every pass starts the kernel afresh with the run's channels and the
    // current rate and duration; its latency is the pre-roll.
    std::int64_t BeginPass() override {
        std::lock_guard lock(processMutex_);
        kernel_.SetChannels(GetRunChannels());
        kernel_.SetSampleRate(GetSampleRate());
        kernel_.SetDuration(GetDuration());
        kernel_.Resume();
        return static_cast<std::int64_t>(kernel_.GetLatency());
    }

    void ProcessBlock(const float* const* inputs, float* const* outputs, std::int32_t frames) override {
        std::lock_guard lock(processMutex_);
        DenormalGuard denormals;
        kernel_.Process(inputs, outputs, frames);
    }

    void OnSampleRateChanged(std::int32_t sampleRate) override { kernel_.SetSampleRate(sampleRate); }
    void OnDurationChanged(std::int64_t duration) override { kernel_.SetDuration(duration); }

    void SetKernelParameter(int index, float value) override { kernel_.SetParameter(index, value); }
    float KernelParameter(int index) const override { return kernel_.GetParameter(index); }
    void KernelBounds(int index, float& lo, float& hi) const override { kernel_.GetBounds(index, lo, hi); }
    double KernelProcessedDuration() const override { return kernel_.GetProcessedDuration(); }

    void ProcessOnCaller(float* const* inputs, float* const* outputs, int frames) override {
        std::lock_guard lock(processMutex_);
        DenormalGuard denormals;
        // The caller's buffers are the configured channels, whatever the last
        // pass ran with.
        kernel_.SetChannels(GetChannelCount());
        kernel_.Process(inputs, outputs, frames);
    }

private:
    static OfflineEngineSettings Settings(std::int32_t blockSize, std::int64_t initialDuration, bool preRollAdvances) {
        OfflineEngineSettings s;
        s.blockSize = blockSize;
        s.initialDuration = initialDuration;
        s.preRollAdvancesPosition = preRollAdvances;
        return s;
    }

    Kernel kernel_;
    std::mutex processMutex_;
};

} // namespace kwc::components
