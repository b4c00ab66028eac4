#pragma once
// Transforms of real signals of N points (N even) to their half spectrum and
// back, on split real and imaginary arrays of N/2 + 1 bins:
//
//   forward: X[k] = sum x[n] e^(-2 pi i k n / N), k = 0 .. N/2
//   inverse: x[n] = scale * sum over the full Hermitian spectrum of X
//
// The half spectrum is all a real signal has, so one transform costs about
// half a complex one of the same size and needs no pairing of channels.
//
// Planning allocates and takes the process-wide planner lock (see IppFFT.h),
// so Init belongs outside the audio thread. Forward and Inverse never allocate
// or wait; one object is used by one thread at a time.
#include <cstddef>

namespace dsp {

class RealFFT {
public:
    static constexpr int kMaxSize = 1 << 24;

    RealFFT() = default;
    explicit RealFFT(int n) { Init(n); }
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    // Plans N points. False for an odd N or one outside 2..kMaxSize, or when
    // memory fails; the previous size then stays. The same N again is free.
    bool Init(int n);
    // N, 0 before the first successful Init.
    int GetSize() const { return size_; }

    // x[0..N) to re/im[0..N/2]; x is left as it was. False before Init.
    bool Forward(const float* x, float* re, float* im);
    // re/im[0..N/2] to x[0..N), times `scale` (1/N undoes Forward). The
    // imaginary parts of bins 0 and N/2 are taken as 0. False before Init.
    bool Inverse(const float* re, const float* im, float* x, float scale);

private:
    void Release();

    int size_ = 0;
    void* forward_ = nullptr;
    void* inverse_ = nullptr;
    // The plans run on these FFTW-aligned arrays, or on the callers' arrays
    // when those happen to be aligned alike.
    float* real_ = nullptr;
    float* complex_ = nullptr; // interleaved, N/2 + 1 bins
};

} // namespace dsp
