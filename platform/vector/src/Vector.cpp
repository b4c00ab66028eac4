#include "vec/Vector.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// Plain loops that the compiler vectorises; aliasing of source and destination
// is allowed, so no restrict qualifiers (the compiler adds a runtime check).
namespace vec {

namespace {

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
    if (len > 0 && src != dst) std::memmove(dst, src, sizeof(T) * static_cast<std::size_t>(len));
}

template <class T>
void ReverseOf(const T* src, T* dst, Length len) {
    if (len <= 0) return;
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
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    Length i = 0;
    for (; i + 4 <= len; i += 4) {
        s0 += static_cast<double>(a[i]) * static_cast<double>(b[i]);
        s1 += static_cast<double>(a[i + 1]) * static_cast<double>(b[i + 1]);
        s2 += static_cast<double>(a[i + 2]) * static_cast<double>(b[i + 2]);
        s3 += static_cast<double>(a[i + 3]) * static_cast<double>(b[i + 3]);
    }
    for (; i < len; ++i) s0 += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    return (s0 + s1) + (s2 + s3);
}

template <class T>
T LnOf(T x) {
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

double DotProduct(const float* a, const float* b, Length len) { return DotOf(a, b, len); }
double DotProduct(const double* a, const double* b, Length len) { return DotOf(a, b, len); }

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
