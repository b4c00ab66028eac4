#pragma once
// Base of the components that run one independent single-channel kernel per
// channel. Long blocks are spread over all processors, one channel per task.
#include <boost/function.hpp>
#include <cstddef>
#include <vector>

#include "framework/DenormalGuard.h"
#include "framework/MultiChannelComponentBase.h"
#include "zorcore/Threads.h"

namespace kwc::components {

// Blocks of at least this many frames are processed in parallel.
inline constexpr int kParallelProcessThreshold = 2048;

template <typename T>
class MultithreadedComponentBase : public MultiChannelComponentBase {
public:
    MultithreadedComponentBase(const UTF16String& componentID, const UTF16String& title, int maxChannels)
        : MultiChannelComponentBase(componentID, title, maxChannels) {
        channelCount_ = static_cast<std::size_t>(GetNumberOfOutputChannels());
        kernels_ = new T[channelCount_];
    }

    ~MultithreadedComponentBase() override { delete[] kernels_; }

    void SetSampleRate(float rate) override {
        if (rate == GetSampleRate()) return;
        AudioFilter::SetSampleRate(rate);
        const int truncated = static_cast<int>(rate);
        for (std::size_t c = 0; c < channelCount_; ++c) kernels_[c].SetSampleRate(truncated);
    }

    void Process(float** inputs, float** outputs, int frames) override {
        if (frames <= 0 || !inputs || !outputs) return;
        DenormalGuard guard;
        if (frames < kParallelProcessThreshold) {
            for (std::size_t c = 0; c < channelCount_; ++c) kernels_[c].Process(inputs[c], outputs[c], frames);
            return;
        }
        ProcessFunctions functions{kernels_, inputs, outputs, frames};
        // One pointer: small enough for the function object's own buffer, so
        // no allocation happens here. The pool runs each channel exactly once;
        // the caller takes channels too, so a batch never waits for a worker
        // to wake up.
        const ProcessFunctions* record = &functions;
        const boost::function<void(int)> task = [record](int channel) {
            DenormalGuard workerGuard;
            record->Run(channel);
        };
        zorcore::threads::ExecuteCPUBoundTaskOnAllProcessors(task, static_cast<int>(channelCount_));
    }

    void Suspend() override {
        AudioFilter::Suspend();
        for (std::size_t c = 0; c < channelCount_; ++c) kernels_[c].Suspend();
    }

    void Resume() override {
        AudioFilter::Resume();
        for (std::size_t c = 0; c < channelCount_; ++c) kernels_[c].Resume();
    }

    // The first kernel's latency; 0 when there are no kernels.
    int GetInitialDelay() const override { return channelCount_ ? kernels_[0].GetLatency() : 0; }

    void SetParamsOnChannelChange(bool on) { setParamsOnChannelChange_ = on; }

protected:
    void OnNumberOfChannelsChanged(std::size_t channels) override {
        channelCount_ = channels;
        std::vector<float> saved;
        if (setParamsOnChannelChange_) {
            const int count = GetParameterCount();
            for (int i = 0; i < count; ++i) saved.push_back(GetParameter(i));
        }
        delete[] kernels_;
        kernels_ = nullptr;
        kernels_ = new T[channels];
        if (setParamsOnChannelChange_ && static_cast<int>(saved.size()) == GetParameterCount()) {
            for (std::size_t i = 0; i < saved.size(); ++i) SetParameter(static_cast<int>(i), saved[i]);
        }
        const int rate = static_cast<int>(GetSampleRate());
        if (rate >= 1 && channels > 0)
            for (std::size_t c = 0; c < channelCount_; ++c) kernels_[c].SetSampleRate(rate);
    }

    T* GetKernels() const { return kernels_; }
    std::size_t GetChannelCount() const { return channelCount_; }

private:
    struct ProcessFunctions {
        T* kernels;
        float** inputs;
        float** outputs;
        int frames;

        void Run(int c) const { kernels[c].Process(inputs[c], outputs[c], frames); }
    };

    T* kernels_ = nullptr;
    std::size_t channelCount_ = 0;
    bool setParamsOnChannelChange_ = true;
};

} // namespace kwc::components
