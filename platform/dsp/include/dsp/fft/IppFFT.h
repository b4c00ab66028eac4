#pragma once
// Complex discrete Fourier transforms on split real and imaginary arrays.
//
//   forward (direction  1): X[k] = sum x[n] e^(-2 pi i k n / N)
//   inverse (direction -1): x[n] = sum X[k] e^(+2 pi i k n / N)
//
// Neither direction scales, so a forward transform followed by an inverse one
// multiplies the data by N. Bin k and bin N - k hold the positive and the
// negative frequency k. Any N from 1 to kMaxSize works; powers of two are
// fastest.
//
// Planning allocates and takes the process-wide planner lock, so it belongs
// outside the audio thread: give the size to the constructor, or call Init or
// Prepare beforehand. Init with a size that was prepared earlier only switches
// to that plan and neither allocates nor waits, which makes it safe on the
// audio thread. FFT itself never allocates or waits; one object is used by one
// thread at a time, separate objects run concurrently.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace dsp {

// The FFTW planner is not thread-safe: every plan made or destroyed in the
// process, by these objects or anything else built on FFTW, holds this lock.
std::mutex& FFTPlannerMutex();

template <class Real>
class BasicIppFFT {
public:
    static constexpr int kForward = 1;
    static constexpr int kInverse = -1;
    static constexpr int kMaxSize = 1 << 24;

    enum Status : int {
        kOk = 0,
        kNotInitialized = -1, // no size set yet
        kBadArgument = -2,    // null array or a direction other than 1 and -1
    };

    BasicIppFFT();
    // Plans a transform of n points at once; an unsupported n leaves the
    // object uninitialized.
    explicit BasicIppFFT(int n);
    ~BasicIppFFT();
    BasicIppFFT(const BasicIppFFT&) = delete;
    BasicIppFFT& operator=(const BasicIppFFT&) = delete;

    // Makes n the size of the following transforms, planning it unless it was
    // prepared. False for n outside 1..kMaxSize or when memory fails; the
    // previous size then stays.
    bool Init(int n);
    // Plans n ahead without changing the current size, so that a later Init(n)
    // is only a switch. Same failures as Init.
    bool Prepare(int n);
    bool IsPrepared(int n) const;
    // Points of the current transform, 0 before the first successful Init.
    int GetSize() const;

    // In place on re[0..N) and im[0..N).
    int FFT(Real* re, Real* im, int direction);
    // From (inRe, inIm) into (outRe, outIm); the inputs are left as they were
    // unless they are the outputs. The arrays may overlap in any way.
    int FFT(const Real* inRe, const Real* inIm, Real* outRe, Real* outIm, int direction);

private:
    struct Plan;

    Plan* Find(int n) const;
    bool EnsureScratch(int n);

    std::vector<std::unique_ptr<Plan>> plans_;
    Plan* current_ = nullptr;
    // Interleaved complex work array of scratchSize_ points that every plan
    // runs on, so that the callers' arrays may lie anywhere.
    Real* scratch_ = nullptr;
    int scratchSize_ = 0;
};

using IppFFT = BasicIppFFT<double>;
using IppFFT32 = BasicIppFFT<float>;

extern template class BasicIppFFT<double>;
extern template class BasicIppFFT<float>;

} // namespace dsp
