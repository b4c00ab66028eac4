#pragma once
// Streaming frame processor for short-time spectral kernels. The input runs
// through a window of the last N samples; every hop of H samples the derived
// kernel gets those N samples (the overlap-save framing) and answers N output
// samples, which are overlap-added into the output. The output lags the input
// by exactly N - H samples, whatever the block sizes.
//
// Non-finite input samples enter the frame as silence. Process neither
// allocates nor waits; SetFrame does both and belongs outside the audio thread.
#include <vector>

namespace dsp {

class OverlapSave {
public:
    OverlapSave() = default;
    OverlapSave(const OverlapSave&) = delete;
    OverlapSave& operator=(const OverlapSave&) = delete;
    virtual ~OverlapSave() = default;

    // Any number of frames; in and out may be the same buffer. Before a frame
    // size is set the output is silence.
    void Process(const float* in, float* out, int frames);
    void SetSampleRate(int rate) { sampleRate_ = rate; }
    int GetSampleRate() const { return sampleRate_; }
    // N, in samples.
    int GetLatency() const { return frameSize_; }
    // Clears the streaming state: the next output is the latency's silence.
    void ClearFrames();

    int GetFrameSize() const { return frameSize_; }
    int GetHop() const { return hop_; }

protected:
    // Sizes the buffers (1 <= hop <= frameSize) and clears them. Nothing
    // happens when both are already in force.
    void SetFrame(int frameSize, int hop);
    // frame holds the last N input samples, oldest first; the kernel replaces
    // them by its N output samples, synthesis window included.
    virtual void ProcessFrame(double* frame) = 0;

private:
    void RunFrame();

    int sampleRate_ = 0;
    int frameSize_ = 0;
    int hop_ = 0;
    int position_ = 0;           // next write into input_, from N - H to N
    std::vector<double> input_;  // the last N input samples
    std::vector<double> frame_;  // the kernel's work array
    std::vector<double> sum_;    // overlap-added output, N samples
    std::vector<double> ready_;  // the H finished output samples being read out
};

} // namespace dsp
