#pragma once
// Hiss reduction of one channel: a spectral gate below the channel's gain
// table, with the channel's noise floor measured on the way.
//
// Short-time spectra of the record's FFT size N, a periodic Hann analysis
// window and hop N / 2 (the windows of neighbouring frames add up to 1, so
// the frames are added back without a synthesis window); the output lags the
// input by N samples.
// Per bin k, with T the gain table's entry (an amplitude threshold) and |X|
// the bin's magnitude averaged in power over its neighbours:
//   at or below T the bin is lowered by the depth (parameter 6, dB) times the
//   amount (parameter 2, percent); from T to parameter 4 dB above it the
//   reduction fades out; above that the bin passes;
//   parameter 3 smooths the gain over +-round(p3 / 2) bins and over frames
//   (it follows its previous frame by p3 / (p3 + 10));
//   output mode 2 gives the hiss only: the input minus the reduced output.
// Non-finite or out-of-range settings are held to those ranges; a non-finite
// or negative threshold gates nothing.
//
// The noise floor: per bin, the power smoothed over three bins and over
// frames, its minimum over the last kFloorFrames frames (minimum statistics,
// in eight sub-windows), corrected for the bias of a minimum to the mean power
// of stationary noise; the frames that still hold the silence before the
// stream, and the first few after them, are left out. It is written, as an amplitude, into the record's noise spectrum of
// the channel after every frame (through std::atomic_ref, since the host
// reads it while the kernel plays).
//
// InitAsSingleChannel, SetParamFromMultiChannelParam and ParameterChanged copy
// the settings and the gain table and take the record's noise-spectrum array
// again; they allocate and plan transforms when the FFT size changed. Process
// neither allocates nor waits. A record whose arrays were made for another FFT
// size than the record's, or that has no array for the channel, is gated by
// nothing and measured into nothing until the next of those calls.
#include <vector>

#include "dsp/fft/IppFFT.h"
#include "dsp/fft/OverlapSave.h"
#include "dsp/restoration/NoHiss.h"

namespace dsp::nohiss {

class NoHissProcess : public OverlapSave {
public:
    static constexpr int kMinFFTSize = 16;
    static constexpr int kMaxFFTSize = 65536;
    static constexpr int kFloorFrames = 64;
    static constexpr int kFloorSubWindows = 8;

    NoHissProcess();
    ~NoHissProcess() override;

    void InitAsSingleChannel(const NOHISS& record, int channel);
    void SetParamFromMultiChannelParam(NOHISS& record, int channel);
    void ParameterChanged();
    void Suspend() {}
    // Starts the stream and the floor measurement again.
    void Resume();

private:
    void Configure();
    void ProcessFrame(double* frame) override;
    void MeasureFloor();
    void ComputeGains();

    const NOHISS* record_ = nullptr;
    int channel_ = 0;
    double floorDb_ = 1.0;   // reduced gain at and below the threshold
    double widthDb_ = 7.0;
    int smoothingBins_ = 2;
    double follow_ = 0.0;
    bool hissOnly_ = false;
    double* noiseOut_ = nullptr; // the record's noise spectrum of the channel
    IppFFT32 fft_; // single precision: ample for a gate, and twice the speed
    std::vector<double> window_;
    std::vector<float> re_;
    std::vector<float> im_;
    std::vector<double> power_;     // this frame, per bin
    std::vector<double> smoothed_;  // over frames
    std::vector<double> subMinimum_; // kFloorSubWindows x bins
    std::vector<double> current_;   // the running sub-window's minimum
    std::vector<double> threshold_;
    std::vector<double> rawGain_;
    std::vector<double> gain_;
    int framesInSub_ = 0;
    int subWindow_ = 0;
    int subWindowsFilled_ = 0;
    long measuredFrames_ = 0;
    double amplitudeScale_ = 0.0;
    double synthesisScale_ = 0.0;
};

} // namespace dsp::nohiss
