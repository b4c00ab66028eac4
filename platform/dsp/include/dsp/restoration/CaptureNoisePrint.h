#pragma once
// Captures a noise print: Welch-style statistics of the short-time spectrum of
// a noise selection, per channel and per frequency bin, written into the
// tables A, B and C of the record the analyzer was built on (see NoNoise.h for
// what they hold).
//
// Frames of the record's FFT size N are taken every N / 2 samples and shaped
// by a periodic Hann window. For every bin the analyzer keeps the mean power
// (which gives A) and the mean and variance of the level in dB (whose standard
// deviation s gives B = A / 10^(s/20) and C = A * 10^(s/20)). Two channels share
// one complex transform (the real-signal pairing trick), so a stereo capture
// costs one FFT per hop.
//
// Units: a sine of amplitude a on bin k reads a; for noise, a bin's squared
// value times N / (3 fs) is the one-sided power density in 1/Hz (the Hann
// window's noise bandwidth is 1.5 bins).
//
// Non-finite samples count as silence. Audio shorter than one frame leaves the
// tables as they were. The analyzer sizes itself for the record's FFT size and
// channel count when it is built; if the record is later reallocated for other
// sizes it stops writing into it.
#include <memory>
#include <vector>

#include "dsp/core/DSPAnalyzer.h"
#include "dsp/restoration/NoNoise.h"
#include "dsp/fft/IppFFT.h"

namespace dsp::nonoise {

class CaptureNoisePrint : public DSPAnalyzer {
public:
    static constexpr double kNoiseBandwidthBins = 1.5;

    // The record stays the caller's and must outlive the analyzer. It is taken
    // const because the analyzer changes nothing but the print it captures
    // into the record's tables and per-channel values.
    explicit CaptureNoisePrint(const NONOISE& record);
    ~CaptureNoisePrint() override;

    // Feeds `frames` samples of each of the record's channels (channels[c] for
    // c below GetChannelCount(); a null pointer reads as silence). When at
    // least one more frame completed, the record then holds the print of all
    // the audio fed since construction or the last Reset.
    void Analyze(const float* const* channels, int frames);
    // Forgets the audio fed so far; the record keeps its tables until the next
    // frame completes.
    void Reset();

    int GetChannelCount() const { return channels_; }
    int GetFFTSize() const { return fftSize_; }
    // Frames that went into the statistics of every channel.
    long GetFrameCount() const { return frameCount_; }

private:
    struct Channel;

    void AnalyzeFrame();
    void AccumulatePair(Channel& first, Channel* second);
    void WriteRecord() const;
    bool RecordMatches() const;

    NONOISE* record_;
    int fftSize_ = 0;
    int channels_ = 0;
    int hop_ = 0;
    int bins_ = 0; // fftSize / 2 + 1
    int filled_ = 0;
    long frameCount_ = 0;
    double amplitudeScale_ = 0.0;
    std::vector<double> window_;
    std::vector<double> re_;
    std::vector<double> im_;
    std::vector<std::unique_ptr<Channel>> state_;
    IppFFT fft_;
};

} // namespace dsp::nonoise
