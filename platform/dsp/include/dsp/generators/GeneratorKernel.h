#pragma once
// What the generator kernels keep of their host's configuration: the channel
// count, and the sample rate and render length, which any thread may set
// while another renders (the renderer reads them at its next block).
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "dsp/core/StreamLimits.h"

namespace dsp {

class GeneratorKernel {
public:
    static constexpr int kMaxChannels = dsp::kMaxChannels;
    static constexpr int kDefaultSampleRate = 44100;

    GeneratorKernel(const GeneratorKernel&) = delete;
    GeneratorKernel& operator=(const GeneratorKernel&) = delete;

    // 1 .. kMaxChannels (clamped).
    void SetChannels(int channels) { channels_ = std::clamp(channels, 1, kMaxChannels); }
    int GetChannels() const { return channels_; }
    // Rates of 0 or less are ignored.
    void SetSampleRate(int rate) {
        if (rate > 0) sampleRate_.store(rate);
    }
    int GetSampleRate() const { return sampleRate_.load(); }
    // Frames of a render. Negative durations are ignored.
    void SetDuration(std::int64_t frames) {
        if (frames >= 0) duration_.store(frames);
    }
    double GetProcessedDuration() const { return static_cast<double>(duration_.load()); }
    void Suspend() {}

protected:
    explicit GeneratorKernel(std::int64_t initialDuration) : duration_(initialDuration) {}
    ~GeneratorKernel() = default;

    std::int64_t GetDuration() const { return duration_.load(); }

private:
    std::atomic<int> sampleRate_{kDefaultSampleRate};
    std::atomic<std::int64_t> duration_;
    int channels_ = 2;
};

} // namespace dsp
