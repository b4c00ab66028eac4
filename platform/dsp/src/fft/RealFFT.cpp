/*
 * Computes real-input FFTs and their inverses with single-precision FFTW, using split arrays of n
 * / 2 + 1 bins for the spectrum. Init must succeed first: it builds both plans on the aligned work
 * arrays real_ and complex_. Forward and Inverse pass the spectrum through complex_, and use real_
 * only when the caller's samples are aligned differently from it. Planning shares its mutex with
 * the complex FFT.
 */
#include "dsp/fft/RealFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

#include "dsp/fft/IppFFT.h"

namespace dsp {

namespace {

fftwf_plan AsPlan(void* plan) { return static_cast<fftwf_plan>(plan); }

fftwf_complex* AsComplex(float* data) { return reinterpret_cast<fftwf_complex*>(data); }

// FFTW's new-array execute needs the alignment the plan was made with.
bool AlignedAlike(const float* a, const float* b) {
    return fftwf_alignment_of(const_cast<float*>(a)) == fftwf_alignment_of(const_cast<float*>(b));
}

} // namespace

RealFFT::~RealFFT() { Release(); }

void RealFFT::Release() {
    {
        std::lock_guard<std::mutex> lock(FFTPlannerMutex());
        if (forward_) fftwf_destroy_plan(AsPlan(forward_));
        if (inverse_) fftwf_destroy_plan(AsPlan(inverse_));
    }
    fftwf_free(real_);
    fftwf_free(complex_);
    forward_ = inverse_ = nullptr;
    real_ = complex_ = nullptr;
    size_ = 0;
}

bool RealFFT::Init(int n) {
    // The size must be even, because Inverse treats the last bin as the Nyquist bin, which only an
    // even length has.
    if (n < 2 || n > kMaxSize || n % 2 != 0) return false;
    if (n == size_) return true;
    const auto bins = static_cast<std::size_t>(n / 2 + 1);
    auto* real = fftwf_alloc_real(static_cast<std::size_t>(n));
    auto* complex = reinterpret_cast<float*>(fftwf_alloc_complex(bins));
    fftwf_plan forward = nullptr, inverse = nullptr;
    if (real && complex) {
        std::lock_guard<std::mutex> lock(FFTPlannerMutex());
        // Estimated plans: measuring a plan of a million points takes minutes.
        forward = fftwf_plan_dft_r2c_1d(n, real, AsComplex(complex), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(n, AsComplex(complex), real, FFTW_ESTIMATE);
    }
    // Either array may be null here after a failed allocation, which fftwf_free accepts; no plan
    // has been made in that case.
    if (!forward || !inverse) {
        std::lock_guard<std::mutex> lock(FFTPlannerMutex());
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
        fftwf_free(real);
        fftwf_free(complex);
        return false;
    }
    // The old transform is dropped only after the new one is complete, so a failed Init leaves it
    // working. Release takes the planner mutex itself and must be called with it unlocked.
    Release();
    size_ = n;
    forward_ = forward;
    inverse_ = inverse;
    real_ = real;
    complex_ = complex;
    return true;
}

bool RealFFT::Forward(const float* x, float* re, float* im) {
    if (size_ == 0 || !x || !re || !im) return false;
    const auto n = static_cast<std::size_t>(size_);
    const float* in = x;
    if (!AlignedAlike(x, real_)) {
        std::copy_n(x, n, real_);
        in = real_;
    }
    // An out-of-place real-to-complex plan leaves its input as it was.
    fftwf_execute_dft_r2c(AsPlan(forward_), const_cast<float*>(in), AsComplex(complex_));
    const std::size_t bins = n / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k) {
        re[k] = complex_[2 * k];
        im[k] = complex_[2 * k + 1];
    }
    return true;
}

bool RealFFT::Inverse(const float* re, const float* im, float* x, float scale) {
    if (size_ == 0 || !x || !re || !im) return false;
    const auto n = static_cast<std::size_t>(size_);
    const std::size_t bins = n / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k) {
        // FFTW does not normalize, so a scale of 1 / n makes Inverse undo Forward; with n = 1024
        // that is 1 / 1024.
        complex_[2 * k] = re[k] * scale;
        complex_[2 * k + 1] = im[k] * scale;
    }
    // The DC and Nyquist bins of a real signal have no imaginary part, so whatever the caller
    // passed there is dropped. For n = 8 there are 5 bins, and index 9 is the imaginary part of
    // bin 4.
    complex_[1] = 0.0f;
    complex_[2 * bins - 1] = 0.0f;
    // The complex-to-real plan overwrites its input: the work array, never
    // the caller's spectrum.
    const bool direct = AlignedAlike(x, real_);
    fftwf_execute_dft_c2r(AsPlan(inverse_), AsComplex(complex_), direct ? x : real_);
    if (!direct) std::copy_n(real_, n, x);
    return true;
}

} // namespace dsp
