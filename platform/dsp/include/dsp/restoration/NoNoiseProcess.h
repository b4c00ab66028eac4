#pragma once
// Noise reduction of one channel by spectral subtraction of a captured noise
// print (Boll's method in its power form, with Berouti's over-subtraction and
// spectral floor).
//
// Short-time spectra of the record's FFT size N, periodic Hann analysis and
// synthesis windows, hop N / 4, so the output lags the input by N samples.
// For every bin k the print gives a threshold magnitude
//     v = s t^2 (4A - C - 3B) + t (2C - 4A + 2B) + B,
// where A, B and C are the print's tables for the channel, t is the curve
// table's value for the bin plus the curve offset and s the sign of t (the
// same threshold the capture plot shows). The bin's gain is
//     g = sqrt(max(1 - (alpha v)^2 / |X|^2, 0)), held at or above the floor,
// smoothed over neighbouring bins and over time.
//
// The record's parameters, as this kernel reads them:
//   parameter 2  reduction level in percent (0..100) of the depth;
//   parameter 8  depth in dB: the floor is -(level / 100 x depth) dB;
//   parameter 5  smoothing: the gain is averaged over +-round(p5) bins and
//                follows its previous frame by p5 / (p5 + 3);
//   parameter 6  over-subtraction in dB (alpha = 10^(p6 / 20));
//   parameter 3  not used here;
//   output mode  1 gives the reduced signal, 2 the removed noise (input minus
//                reduced).
// Non-finite or out-of-range values are held to those ranges.
//
// The kernel keeps a pointer to the record and reads its parameters, curve
// table and print at every frame, so the record must outlive the kernel or
// the kernel be initialised on another record first, and nobody may change
// the record while Process runs. Without a print for the channel (none held,
// a channel the record does not have, tables of another FFT size) the reduced
// output is the input, delayed, and the noise output silence.
//
// InitAsSingleChannel, SetParamFromMultiChannelParam and ParameterChanged
// resize the kernel when the record's FFT size changed, which allocates and
// plans a transform: call them outside the audio thread. Process never
// allocates or waits.
#include <vector>

#include "dsp/restoration/NoNoise.h"
#include "dsp/fft/IppFFT.h"
#include "dsp/fft/OverlapSave.h"

namespace dsp::nonoise {

class NoNoiseProcess : public OverlapSave {
public:
    // The smallest frame; a record with a smaller FFT size is run at this
    // size, without a print.
    static constexpr int kMinFFTSize = 4;
    static constexpr int kHopDivisor = 4;
    static constexpr int kMaxSmoothingBins = 16;

    NoNoiseProcess();
    ~NoNoiseProcess() override;

    // Processes `channel` of `record` from now on, from a cleared state.
    void InitAsSingleChannel(const NONOISE& record, int channel);
    // Same record or another one: takes its current parameters; the streaming
    // state survives unless the FFT size changed.
    void SetParamFromMultiChannelParam(NONOISE& record, int channel);
    // The record's parameters changed.
    void ParameterChanged();
    void Suspend() {}
    // Starts the stream again from silence.
    void Resume();

private:
    struct Settings {
        double floor = 1.0;
        double overSubtraction = 1.0;
        int smoothingBins = 0;
        double timeSmoothing = 0.0;
        bool noiseOnly = false;
    };

    void Resize();
    bool HasPrint() const;
    Settings ReadSettings() const;
    void ComputeGains(const Settings& settings);
    void ProcessFrame(double* frame) override;

    const NONOISE* record_ = nullptr;
    int channel_ = 0;
    IppFFT fft_;
    std::vector<double> window_;
    std::vector<double> re_;
    std::vector<double> im_;
    std::vector<double> rawGain_;
    std::vector<double> gain_; // per bin 0..N/2, also the previous frame's
    double amplitudeScale_ = 0.0;
    double synthesisScale_ = 0.0; // undoes the windows' overlap and the transforms' N
};

} // namespace dsp::nonoise
