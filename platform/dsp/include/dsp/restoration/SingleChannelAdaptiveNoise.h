#pragma once
// Broadband noise reduction for one channel that learns the noise from the
// sound itself.
//
// Short-time spectra of FFT-size N (512 or 2048), Hann analysis and
// synthesis windows (low side lobes, so that a strong tone's leakage stays
// far below the noise it sits in), hop N / 4 (N / 8 in high-quality mode);
// the output lags the input by N samples. Per bin:
//   - the noise power is tracked by minimum statistics (Martin): the
//     smallest recursively smoothed power over the last 1.5 s, in six
//     sub-windows of 0.25 s. Broadband noise has a smooth spectrum, so the
//     estimate is then taken as the median over 17 neighbouring bins (at
//     every fourth bin, straight lines between): a steady tone is not
//     mistaken for noise;
//   - the a priori signal-to-noise ratio follows the decision-directed rule
//     (Ephraim and Malah) and gives a Wiener gain, held at or above the
//     reduction floor;
//   - the gain falls no faster than the decay rate allows and rises at once;
//   - near strong components the gain is raised to its average over the
//     preservation bandwidth, so that broadband sound around them is kept.
//
// Kernel parameters, in the units GetBounds gives:
//   0  reduce noise by, dB (0..40): the floor of the gain;
//   4  noisiness, % (0..100): how much of the tracked minimum counts as
//      noise, up to 12 dB above it;
//   1  fine tune noise floor, dB (-10..10): a shift of the noise estimate;
//   2  signal threshold, dB (-16..16): the signal-to-noise ratio at which
//      the gain is halfway;
//  10  spectral decay rate, ms for 60 dB (0..730): 0 lets the gain fall at
//      once;
//   6  broadband preservation, Hz (0..500);
//   7  FFT size: 512 or 2048, other values go to the nearer of the two;
//  11  high-quality mode: 0.5 and above is on;
//  13  is processing (read only): 1 between Resume and Suspend.
// Other numbers are ignored (0 when read). Non-finite values are ignored.
// SetParameter may be called from any thread; the values are taken at the
// next spectrum. A change of FFT size or mode restarts the stream and the
// learning at the next Process, without allocating: both sizes are planned
// at construction. GetLatency answers the size asked for last.
#include <array>
#include <atomic>
#include <vector>

#include "dsp/fft/IppFFT.h"
#include "dsp/fft/OverlapSave.h"

namespace dsp {

class SingleChannelAdaptiveNoise : public OverlapSave {
public:
    enum Parameter : int {
        kReduceBy = 0,
        kFineTune = 1,
        kSignalThreshold = 2,
        kNoisiness = 4,
        kPreservation = 6,
        kFFTSize = 7,
        kDecayRate = 10,
        kHighQuality = 11,
        kIsProcessing = 13,
        kParameterSlots = 14,
    };
    static constexpr int kSmallFFT = 512;
    static constexpr int kLargeFFT = 2048;

    SingleChannelAdaptiveNoise();
    ~SingleChannelAdaptiveNoise() override;

    // 0..0 for a number without a range.
    void GetBounds(int parameter, float& lo, float& hi) const;
    void SetParameter(int parameter, float value);
    float GetParameter(int parameter) const;
    void SetSampleRate(int rate);
    int GetLatency() const;
    void Suspend();
    // Starts the stream and the learning again from silence.
    void Resume();
    void Process(const float* in, float* out, int frames);

private:
    static constexpr int kSubWindows = 6;
    static constexpr int kMaxBins = kLargeFFT / 2 + 1;

    struct Settings {
        double floor = 0.1;
        double noiseScale = 1.0;
        double threshold = 1.0;
        double fall = 0.0;
        int preservationBins = 0;
    };

    static bool Known(int parameter);
    void Configure(int size, bool highQuality);
    void ClearLearning();
    Settings TakeSettings() const;
    void ProcessFrame(double* frame) override;
    void TrackNoise(int bins);
    void ComputeGains(int bins, const Settings& s);
    void ForwardTransform(const double* frame);
    void InverseTransform(double* frame);

    std::array<std::atomic<float>, kParameterSlots> values_;
    std::atomic<bool> processing_{false};
    int rate_ = 44100;
    int size_ = 0;
    bool highQuality_ = false;
    int framesPerSubWindow_ = 1;
    int framesPerRefresh_ = 1; // of the median-smoothed noise estimate
    int framesInSubWindow_ = 0;
    int subWindow_ = 0;
    long frames_ = 0;
    double smoothing_ = 0.0;
    double synthesisScale_ = 0.0;

    IppFFT fft_;
    std::vector<double> window_;
    // The real frame of N samples is transformed as N / 2 complex ones.
    std::vector<double> re_;
    std::vector<double> im_;
    std::vector<double> spectrumRe_; // bins 0..N/2
    std::vector<double> spectrumIm_;
    std::vector<double> twiddleCos_; // cos and sin of 2 pi k / N, k = 0..N/2
    std::vector<double> twiddleSin_;
    std::vector<double> power_;       // this frame's bin powers
    std::vector<double> smoothed_;    // recursively smoothed power
    std::vector<double> runningMin_;  // minimum of the sub-window in progress
    std::vector<double> pastMin_;     // kSubWindows x kMaxBins finished minima
    std::vector<double> pastMinAll_;  // minimum over pastMin_
    std::vector<double> minimum_;     // tracked minimum per bin
    std::vector<double> noise_;       // median-smoothed noise power
    std::vector<double> cleanPower_;  // previous frame's estimate of the clean power
    std::vector<double> gain_;        // gain after the decay limit
    std::vector<double> applied_;     // gain applied, preservation included
    std::array<double, 17> median_{};
};

} // namespace dsp
