#pragma once
// Graphic equalizer of 10, 20 or 30 bands for up to 32 channels, linear in
// phase: each band is a windowed linear-phase FIR that passes its share of the
// spectrum, and the bands' shares add up to exactly 1, so with every band at
// 0 dB the equalizer is a pure delay.
//
// Layouts (parameter kLayout): 0 octave bands (ISO 31.25 Hz to 16 kHz), 1
// half-octave bands (31.25 Hz to 22.6 kHz), 2 third-octave bands (25 Hz to
// 20 kHz). Each band is flat around its centre and hands over to its
// neighbour with a raised-cosine slope half-way between the centres.
//
// Accuracy (points) sets the filter length: 4 x points + 1 taps, centred.
// The filters are designed by UpdateImpulses (or Resume) into a spare set and
// handed to the audio thread at a block boundary without a lock; the bands'
// gains, the master Gain and the Range act at once, without a redesign, with
// a crossfade of one block. Range limits every band's boost and cut to
// +-Range dB. Reset is kept and does nothing.
//
// Processing is a uniformly partitioned FFT convolution in blocks of
// kBlockFrames; ProcessOneSample takes and gives one frame, so the latency is
// kBlockFrames + 2 x points frames.
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/core/PublishedParameters.h"
#include "dsp/core/Smoothing.h"
#include "dsp/core/StreamLimits.h"
#include "dsp/fft/IppFFT.h"

namespace dsp {

struct GraphicFilterSet;

class Graphic {
public:
    enum Parameter : int {
        kAccuracy = 0,
        kGain = 1,
        kRange = 2,
        kReset = 3,
        kFirstBand = 4,
        kLayout = 34,
        kParameterCount = 35,
    };
    static constexpr int kMaxBands = 30;
    static constexpr int kBlockFrames = 1024;

    Graphic();
    ~Graphic();
    Graphic(const Graphic&) = delete;
    Graphic& operator=(const Graphic&) = delete;

    // Clamped to the bounds; index kLayout takes 0, 1 or 2 (rounded).
    void SetParameter(int index, float value);
    float GetParameter(int index) const;
    void GetBounds(int index, float& lo, float& hi) const;

    // Host thread, while not processing.
    void SetChannels(int channels);
    void SetSampleRate(int rate);

    // Designs the filters for the current Accuracy, layout and rate and hands
    // them to the audio thread. Any thread; two calls never overlap.
    void UpdateImpulses();

    // Audio thread: one sample per channel in, one per channel out. A sample
    // that is not finite counts as silence.
    void ProcessOneSample(const float* in, float* out);

    void Suspend();
    // Designs the filters for the current settings at once and clears the
    // signal history.
    void Resume();

    // Frames from input to output of the filters in force (or, before any,
    // of those the current settings would design).
    int GetLatency() const;

    // Number of bands and a band's centre frequency in Hz.
    static int BandCount(int layout);
    static double BandCentre(int layout, int band);
    // Share of the spectrum at `hz` that a band passes at 0 dB; the shares
    // of a layout's bands add up to 1 at every frequency.
    static double BandShare(int layout, int band, double hz);

private:
    struct SetExchange;

    void ComputeBlock();
    void TakeNewFilters();
    void Recombine(std::vector<float>& re, std::vector<float>& im) const;
    void ConvolvePair(int pair, const std::vector<float>& re, const std::vector<float>& im, int partitions,
                      float* outRe, float* outIm) const;
    void Publish(bool takeNow);
    void ClearSignal();
    int Layout() const;

    PublishedParameters<kParameterCount> parameters_;
    std::atomic<int> sampleRate_{44100};
    int channels_ = 0;
    int pairs_ = 0;

    // Filter sets: the worker designs into `back`, publishes it through the
    // exchange, and the audio thread swaps its `front` for the newest.
    std::unique_ptr<SetExchange> exchange_;
    std::mutex designMutex_;
    const GraphicFilterSet* front_ = nullptr;
    std::atomic<int> latency_{-1};

    // Audio thread state.
    IppFFT32 fft_;
    int position_ = 0;
    int history_ = 0;                                 // newest slot of the input spectra
    std::vector<float> inputBlock_, outputBlock_;     // channels x kBlockFrames
    std::vector<float> window_;                       // pairs x 2 x (2 x kBlockFrames): last two blocks
    std::vector<float> spectraRe_, spectraIm_;        // pairs x partitions x 2 x kBlockFrames
    std::vector<float> combinedRe_, combinedIm_;      // filter in force, partitions x 2 x kBlockFrames
    std::vector<float> nextRe_, nextIm_;              // filter being faded in
    std::vector<float> workRe_, workIm_, fadeRe_, fadeIm_;
    int combinedPartitions_ = 0;
    int nextPartitions_ = 0;
    Crossfade<float> fade_;
};

} // namespace dsp
