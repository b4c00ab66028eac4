/*
 * Runs complex FFTs through FFTW on data held as separate real and imaginary arrays. Prepare makes
 * a forward and an inverse plan for a size and keeps both in plans_; Init also makes that size the
 * current one, which FFT then uses. FFT interleaves its input into scratch_, transforms it there
 * in place and splits the result again. One scratch array, grown to the largest size prepared,
 * serves the plans of all sizes, so calls on one object must not overlap.
 */
#include "dsp/fft/IppFFT.h"

#include <fftw3.h>

namespace dsp {

// FFTW's planner keeps global state and is not thread-safe, so plans are made and destroyed under
// this one mutex; executing a plan needs no lock. As a function-local static it is built on first
// use, even if that comes during static initialization.
std::mutex& FFTPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

namespace {

// The two precisions of FFTW under one set of names.
template <class Real>
struct Fftw;

template <>
struct Fftw<double> {
    using PlanHandle = fftw_plan;
    using Complex = fftw_complex;
    static PlanHandle PlanInPlace(int n, Complex* data, int sign) {
        return fftw_plan_dft_1d(n, data, data, sign, FFTW_ESTIMATE);
    }
    static void Execute(PlanHandle p, Complex* data) { fftw_execute_dft(p, data, data); }
    static void Destroy(PlanHandle p) { fftw_destroy_plan(p); }
    static Complex* Allocate(int n) { return fftw_alloc_complex(static_cast<std::size_t>(n)); }
    static void Free(void* p) { fftw_free(p); }
};

template <>
struct Fftw<float> {
    using PlanHandle = fftwf_plan;
    using Complex = fftwf_complex;
    static PlanHandle PlanInPlace(int n, Complex* data, int sign) {
        return fftwf_plan_dft_1d(n, data, data, sign, FFTW_ESTIMATE);
    }
    static void Execute(PlanHandle p, Complex* data) { fftwf_execute_dft(p, data, data); }
    static void Destroy(PlanHandle p) { fftwf_destroy_plan(p); }
    static Complex* Allocate(int n) { return fftwf_alloc_complex(static_cast<std::size_t>(n)); }
    static void Free(void* p) { fftwf_free(p); }
};

template <class Real>
typename Fftw<Real>::Complex* AsComplex(Real* scratch) {
    return reinterpret_cast<typename Fftw<Real>::Complex*>(scratch);
}

} // namespace

template <class Real>
struct BasicIppFFT<Real>::Plan {
    int n = 0;
    typename Fftw<Real>::PlanHandle forward = nullptr;
    typename Fftw<Real>::PlanHandle inverse = nullptr;

    ~Plan() {
        std::lock_guard<std::mutex> lock(FFTPlannerMutex());
        if (forward) Fftw<Real>::Destroy(forward);
        if (inverse) Fftw<Real>::Destroy(inverse);
    }
};

template <class Real>
BasicIppFFT<Real>::BasicIppFFT() = default;

template <class Real>
BasicIppFFT<Real>::BasicIppFFT(int n) {
    Init(n);
}

template <class Real>
BasicIppFFT<Real>::~BasicIppFFT() {
    plans_.clear();
    Fftw<Real>::Free(scratch_);
}

template <class Real>
typename BasicIppFFT<Real>::Plan* BasicIppFFT<Real>::Find(int n) const {
    for (const auto& plan : plans_)
        if (plan->n == n) return plan.get();
    return nullptr;
}

template <class Real>
bool BasicIppFFT<Real>::EnsureScratch(int n) {
    if (n <= scratchSize_) return true;
    // Every fftw_malloc block has the same alignment, so the plans made on the
    // old array stay valid on the new one (FFTW's new-array execute rules).
    auto* fresh = Fftw<Real>::Allocate(n);
    if (!fresh) return false;
    // The old array goes only once the new one exists, so a failed allocation leaves the sizes
    // prepared earlier usable.
    Fftw<Real>::Free(scratch_);
    scratch_ = reinterpret_cast<Real*>(fresh);
    scratchSize_ = n;
    return true;
}

template <class Real>
bool BasicIppFFT<Real>::Prepare(int n) {
    if (n < 1 || n > kMaxSize) return false;
    if (Find(n)) return true;
    if (!EnsureScratch(n)) return false;
    auto plan = std::make_unique<Plan>();
    plan->n = n;
    {
        // The lock must end with this block: the failure return below destroys the local Plan,
        // whose destructor takes the same non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> lock(FFTPlannerMutex());
        plan->forward = Fftw<Real>::PlanInPlace(n, AsComplex(scratch_), FFTW_FORWARD);
        plan->inverse = Fftw<Real>::PlanInPlace(n, AsComplex(scratch_), FFTW_BACKWARD);
    }
    if (!plan->forward || !plan->inverse) return false;
    plans_.push_back(std::move(plan));
    return true;
}

template <class Real>
bool BasicIppFFT<Real>::IsPrepared(int n) const {
    return Find(n) != nullptr;
}

template <class Real>
bool BasicIppFFT<Real>::Init(int n) {
    if (!Prepare(n)) return false;
    // Reached only on success, so a failed Init keeps the earlier size current. The pointer
    // survives later growth of plans_, because the vector moves the unique_ptr and not the Plan it
    // owns.
    current_ = Find(n);
    return true;
}

template <class Real>
int BasicIppFFT<Real>::GetSize() const {
    return current_ ? current_->n : 0;
}

template <class Real>
int BasicIppFFT<Real>::FFT(Real* re, Real* im, int direction) {
    return FFT(re, im, re, im, direction);
}

template <class Real>
int BasicIppFFT<Real>::FFT(const Real* inRe, const Real* inIm, Real* outRe, Real* outIm, int direction) {
    if (!current_) return kNotInitialized;
    if (!inRe || !inIm || !outRe || !outIm) return kBadArgument;
    if (direction != kForward && direction != kInverse) return kBadArgument;
    const int n = current_->n;
    Real* work = scratch_;
    // The whole input is read before any output is written, so input and output may be the same
    // arrays, as in the shorter overload.
    for (int i = 0; i < n; ++i) {
        work[2 * i] = inRe[i];
        work[2 * i + 1] = inIm[i];
    }
    // FFTW scales neither direction: forward then inverse gives n times the input, so at n = 4 a
    // sample of 1 comes back as 4.
    Fftw<Real>::Execute(direction == kForward ? current_->forward : current_->inverse, AsComplex(work));
    for (int i = 0; i < n; ++i) {
        outRe[i] = work[2 * i];
        outIm[i] = work[2 * i + 1];
    }
    return kOk;
}

template class BasicIppFFT<double>;
template class BasicIppFFT<float>;

} // namespace dsp
