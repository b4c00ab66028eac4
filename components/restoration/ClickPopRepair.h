#pragma once
// The repair of one click in one channel: an optional verification that
// compares the spectrum at the click with the spectra just before and after it
// (sparing real transients such as brass attacks), then a rebuild of the
// damaged stretch by spectral interpolation. The magnitude spectrum is
// interpolated linearly from the audio before the stretch to the audio after
// it; a Hann window slides sample by sample across the stretch, its spectrum is
// limited to the interpolated magnitudes (phases kept, magnitudes only
// lowered), and its centre sample becomes the new sample. The rebuilt samples
// are faded from and into the unrepaired audio over N/2 samples at each end.
#include <cstdint>
#include <vector>

#include "dsp/fft/IppFFT.h"

namespace kwc::components {

class ClickPopRepair {
public:
    // Sliding transforms of the rebuild: any size from kMinFFTSize up.
    static constexpr int kMinFFTSize = 4;
    static constexpr int kMaxFFTSize = 4096;
    // The verification's spectra: 512 points, a Blackman-Harris window of 0.6
    // of the frame, 256 samples either side of each centre.
    static constexpr int kVerifySize = 512;
    static constexpr double kVerifyWidth = 0.6;
    // Distances of the before and after spectra from the click, tried in order.
    static constexpr int kVerifyOffsets[2] = {135, 85};

    ClickPopRepair();
    ClickPopRepair(const ClickPopRepair&) = delete;
    ClickPopRepair& operator=(const ClickPopRepair&) = delete;

    // Sizes the scratch area for transforms up to maxFFTSize and stretches of up
    // to maxRegion samples; allocates only when it grows. Outside the audio
    // thread (the offline job's pass).
    void Reserve(int maxFFTSize, std::int64_t maxRegion);

    // Repairs [regionStart, regionEnd] of `channel`, whose index 0 is the
    // absolute position blockOffset. N is the transform size (kMinFFTSize ..
    // kMaxFFTSize; the stretch must fit what Reserve was given). With verify,
    // a click [clickStart, clickEnd] scoring below threshold·|threshold| is left
    // alone (false). With scoreOut, the click is only scored, never repaired:
    // scoreOut gets the root of the better of the two scores and the result is
    // false. The caller keeps every sample read inside the buffer: N + 1
    // samples either side of the stretch, and 391 around the click when
    // verifying. True when the stretch was rebuilt.
    bool RepairClick(std::int64_t regionStart, std::int64_t regionEnd, int N, bool verify, double threshold,
                     std::int64_t clickStart, std::int64_t clickEnd, float* channel, std::int64_t blockOffset,
                     double* scoreOut = nullptr);

    // Hann window on both arrays: w(j) = 0.5001 - 0.4999·cos(2πj/N) at j and
    // N - j for j = 1 .. N/2 - 1, sample N/2 untouched, sample 0 zeroed.
    void HannWindow(double* re, double* im, int N);
    // The cached 4-term Blackman-Harris window of width p (odd length
    // 1 + 2·trunc((N·p - 1)/2), centred, scaled by 1/p) on both arrays.
    void BlackmanHarrisWindow(double* re, double* im, int N, double p);

    // The verification score of a click with the spectra at `offset` from it.
    double VerifyScore(std::int64_t clickStart, std::int64_t clickEnd, int offset, const float* channel,
                       std::int64_t blockOffset);

private:
    // Level spectrum (dB, bins 0..255) of the 512 samples centred on `centre`.
    void LevelSpectrum(const float* channel, std::int64_t centreIndex, double* level);
    // Windowed forward transform of N samples of `channel` from `first` into re/im.
    void HannSpectrum(const float* channel, std::int64_t first, int N);

    dsp::IppFFT fft_;
    std::vector<double> re_, im_, magnitude_, step_;
    std::vector<float> rebuilt_;
    // The verification's three level spectra and the held click spectrum.
    std::vector<double> levels_;
    // The Hann table of the current size.
    std::vector<double> hann_;
    int hannSize_ = 0;
    // The Blackman-Harris table and the size and width it was made for.
    std::vector<double> window_;
    int windowSize_ = 0;
    double windowWidth_ = 0.0;
};

} // namespace kwc::components
