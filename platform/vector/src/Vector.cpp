/*
 * Runs the same loop for the float and double overloads of an operation, so the two differ in
 * precision alone. Elementwise operations pass a small lambda to Binary or Unary, which read
 * element i before writing it; that is what makes in-place calls work. Dot products are split into
 * partial sums joined at the end, in double for DotProduct and in float for DotProductSingle.
 * Nothing here allocates or keeps state between calls.
 */
#include "vec/Vector.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// Plain loops that the compiler vectorises; aliasing of source and destination
// is allowed, so no restrict qualifiers (the compiler adds a runtime check).
namespace vec {

namespace {

// Length is signed, so a negative len fails the first test and nothing is written; the other loops
// here rely on this too.
template <class T>
void ZeroOf(T* dst, Length len) {
    for (Length i = 0; i < len; ++i) dst[i] = T(0);
}

template <class T>
void FillOf(T value, T* dst, Length len) {
    for (Length i = 0; i < len; ++i) dst[i] = value;
}

template <class T>
void CopyOf(const T* src, T* dst, Length len) {
    // The test on len is needed because a negative length cast to size_t would be enormous.
    // memmove, unlike memcpy, permits the overlap that Copy promises.
    if (len > 0 && src != dst) std::memmove(dst, src, sizeof(T) * static_cast<std::size_t>(len));
}

template <class T>
void ReverseOf(const T* src, T* dst, Length len) {
    if (len <= 0) return;
    // In place, the loop at the end would read elements it had already overwritten, so pairs are
    // swapped from both ends. With len 5, elements 0 and 4, then 1 and 3, trade places and element
    // 2 stays.
    if (src == dst) {
        for (Length i = 0, j = len - 1; i < j; ++i, --j) std::swap(dst[i], dst[j]);
        return;
    }
    for (Length i = 0; i < len; ++i) dst[i] = src[len - 1 - i];
}

template <class T, class Op>
void Binary(const T* a, const T* b, T* dst, Length len, Op op) {
    for (Length i = 0; i < len; ++i) dst[i] = op(a[i], b[i]);
}

template <class T, class Op>
void Unary(const T* src, T* dst, Length len, Op op) {
    for (Length i = 0; i < len; ++i) dst[i] = op(src[i]);
}

// Four partial sums: a strict left-to-right sum cannot be reordered by the
// compiler and would run at the latency of one addition per element.
template <class T>
double DotOf(const T* a, const T* b, Length len) {
    // A product of two floats has at most 48 significant bits and fits a double exactly, so for
    // float input only the additions round.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    Length i = 0;
    for (; i + 4 <= len; i += 4) {
        s0 += static_cast<double>(a[i]) * static_cast<double>(b[i]);
        s1 += static_cast<double>(a[i + 1]) * static_cast<double>(b[i + 1]);
        s2 += static_cast<double>(a[i + 2]) * static_cast<double>(b[i + 2]);
        s3 += static_cast<double>(a[i + 3]) * static_cast<double>(b[i + 3]);
    }
    // Up to three elements are left and go to s0: with len 10 the main loop takes 0 to 7, this one
    // 8 and 9.
    for (; i < len; ++i) s0 += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    return (s0 + s1) + (s2 + s3);
}

// The short-kernel primitives come in a second version for processors with
// AVX2 and FMA, chosen at load time. The choice runs before ThreadSanitizer's
// runtime is ready, so a thread-sanitized build keeps the one version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KWC_VEC_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KWC_VEC_CLONES
#endif

// Sixteen partial sums in two eight-lane vectors, so that the additions of a
// short kernel overlap instead of waiting on one another.
#if defined(__GNUC__)
typedef float Lanes8 __attribute__((vector_size(32)));

// acc += a[0..7] * b[0..7], loaded without alignment.
#define KWC_MULTIPLY_LANES(acc, a, b)          \
    do {                                       \
        Lanes8 x_, y_;                         \
        std::memcpy(&x_, (a), sizeof x_);      \
        std::memcpy(&y_, (b), sizeof y_);      \
        (acc) += x_ * y_;                      \
    } while (false)

// The additions run in another order than in the fallback below, so the last bits may differ
// between the two. With len 27, 16 elements go through the paired loop, 8 through the single block
// and 3 through the scalar tail.
KWC_VEC_CLONES float DotSingleOf(const float* a, const float* b, Length len) {
    Lanes8 s0 = {}, s1 = {};
    Length i = 0;
    for (; i + 16 <= len; i += 16) {
        KWC_MULTIPLY_LANES(s0, a + i, b + i);
        KWC_MULTIPLY_LANES(s1, a + i + 8, b + i + 8);
    }
    if (i + 8 <= len) {
        KWC_MULTIPLY_LANES(s0, a + i, b + i);
        i += 8;
    }
    s0 += s1;
    // Lanes four apart are paired first, as when a vector is folded in half.
    float sum = ((s0[0] + s0[4]) + (s0[1] + s0[5])) + ((s0[2] + s0[6]) + (s0[3] + s0[7]));
    for (; i < len; ++i) sum += a[i] * b[i];
    return sum;
}
#undef KWC_MULTIPLY_LANES
#else
// Without the GNU vector extension, eight scalar sums take the lanes' place; the tail of up to
// seven elements goes to s[0].
KWC_VEC_CLONES float DotSingleOf(const float* a, const float* b, Length len) {
    float s[8] = {};
    Length i = 0;
    for (; i + 8 <= len; i += 8)
        for (int k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
    for (; i < len; ++i) s[0] += a[i] * b[i];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}
#endif

template <class T>
T LnOf(T x) {
    // x > 0 is false for NaN, and x == x is false only for NaN, so zero and negatives get
    // -infinity and NaN passes through. A build that assumes NaN never occurs, as with
    // -ffast-math, could drop the second test.
    return x > T(0) ? std::log(x) : (x == x ? -std::numeric_limits<T>::infinity() : x);
}

} // namespace

void Zero(float* dst, Length len) { ZeroOf(dst, len); }
void Zero(double* dst, Length len) { ZeroOf(dst, len); }
void Fill(float value, float* dst, Length len) { FillOf(value, dst, len); }
void Fill(double value, double* dst, Length len) { FillOf(value, dst, len); }
void Copy(const float* src, float* dst, Length len) { CopyOf(src, dst, len); }
void Copy(const double* src, double* dst, Length len) { CopyOf(src, dst, len); }
void Reverse(const float* src, float* dst, Length len) { ReverseOf(src, dst, len); }
void Reverse(const double* src, double* dst, Length len) { ReverseOf(src, dst, len); }

// The lambda's type is a template argument of Binary, so the compiler can inline the operation and
// vectorise the loop around it.
void Add(const float* a, const float* b, float* dst, Length len) {
    Binary(a, b, dst, len, [](float x, float y) { return x + y; });
}
void Add(const double* a, const double* b, double* dst, Length len) {
    Binary(a, b, dst, len, [](double x, double y) { return x + y; });
}
void Subtract(const float* a, const float* b, float* dst, Length len) {
    Binary(a, b, dst, len, [](float x, float y) { return x - y; });
}
void Subtract(const double* a, const double* b, double* dst, Length len) {
    Binary(a, b, dst, len, [](double x, double y) { return x - y; });
}
void Multiply(const float* a, const float* b, float* dst, Length len) {
    Binary(a, b, dst, len, [](float x, float y) { return x * y; });
}
void Multiply(const double* a, const double* b, double* dst, Length len) {
    Binary(a, b, dst, len, [](double x, double y) { return x * y; });
}

void MultiplyByConstant(const float* src, float c, float* dst, Length len) {
    Unary(src, dst, len, [c](float x) { return x * c; });
}
void MultiplyByConstant(const double* src, double c, double* dst, Length len) {
    Unary(src, dst, len, [c](double x) { return x * c; });
}
void AddConstant(const float* src, float c, float* dst, Length len) {
    Unary(src, dst, len, [c](float x) { return x + c; });
}
void AddConstant(const double* src, double c, double* dst, Length len) {
    Unary(src, dst, len, [c](double x) { return x + c; });
}

void MultiplyAccumulate(const float* a, const float* b, float* acc, Length len) {
    // Adds to what acc already holds, so the caller must set it beforehand, for example with Zero.
    for (Length i = 0; i < len; ++i) acc[i] += a[i] * b[i];
}
void MultiplyAccumulate(const double* a, const double* b, double* acc, Length len) {
    for (Length i = 0; i < len; ++i) acc[i] += a[i] * b[i];
}
void MultiplyAccumulateConstant(const float* src, float c, float* acc, Length len) {
    for (Length i = 0; i < len; ++i) acc[i] += src[i] * c;
}
void MultiplyAccumulateConstant(const double* src, double c, double* acc, Length len) {
    for (Length i = 0; i < len; ++i) acc[i] += src[i] * c;
}
// Cloned although a fused multiply-add may round differently: the last bit can depend on the
// processor.
KWC_VEC_CLONES void WeightedSum(const float* a, float ca, const float* b, float cb, float* dst, Length len) {
    for (Length i = 0; i < len; ++i) dst[i] = a[i] * ca + b[i] * cb;
}

// A length of 0 or less leaves the partial sums at zero and returns 0.
double DotProduct(const float* a, const float* b, Length len) { return DotOf(a, b, len); }
double DotProduct(const double* a, const double* b, Length len) { return DotOf(a, b, len); }
float DotProductSingle(const float* a, const float* b, Length len) { return DotSingleOf(a, b, len); }

void Square(const float* src, float* dst, Length len) {
    Unary(src, dst, len, [](float x) { return x * x; });
}
void Square(const double* src, double* dst, Length len) {
    Unary(src, dst, len, [](double x) { return x * x; });
}
void Abs(const float* src, float* dst, Length len) {
    Unary(src, dst, len, [](float x) { return std::fabs(x); });
}
void Abs(const double* src, double* dst, Length len) {
    Unary(src, dst, len, [](double x) { return std::fabs(x); });
}
void Ln(const float* src, float* dst, Length len) { Unary(src, dst, len, LnOf<float>); }
void Ln(const double* src, double* dst, Length len) { Unary(src, dst, len, LnOf<double>); }

} // namespace vec
