#pragma once
// Vector primitives on float and double arrays.
//
// Operand order is fixed for every operation: sources first, in the order the
// formula names them, then the destination, then the length. A length of 0 or
// less does nothing. Unless an operation says otherwise, the destination may be
// the same array as any source (in place), but must not partly overlap one.
#include <cstddef>

namespace vec {

using Length = std::ptrdiff_t;

// dst[i] = 0
void Zero(float* dst, Length len);
void Zero(double* dst, Length len);

// dst[i] = value
void Fill(float value, float* dst, Length len);
void Fill(double value, double* dst, Length len);

// dst[i] = src[i]; src and dst may overlap in any way.
void Copy(const float* src, float* dst, Length len);
void Copy(const double* src, double* dst, Length len);

// dst[i] = src[len - 1 - i]
void Reverse(const float* src, float* dst, Length len);
void Reverse(const double* src, double* dst, Length len);

// dst[i] = a[i] + b[i]
void Add(const float* a, const float* b, float* dst, Length len);
void Add(const double* a, const double* b, double* dst, Length len);

// dst[i] = a[i] - b[i]
void Subtract(const float* a, const float* b, float* dst, Length len);
void Subtract(const double* a, const double* b, double* dst, Length len);

// dst[i] = a[i] * b[i]
void Multiply(const float* a, const float* b, float* dst, Length len);
void Multiply(const double* a, const double* b, double* dst, Length len);

// dst[i] = src[i] * c
void MultiplyByConstant(const float* src, float c, float* dst, Length len);
void MultiplyByConstant(const double* src, double c, double* dst, Length len);

// dst[i] = src[i] + c
void AddConstant(const float* src, float c, float* dst, Length len);
void AddConstant(const double* src, double c, double* dst, Length len);

// acc[i] += a[i] * b[i]
void MultiplyAccumulate(const float* a, const float* b, float* acc, Length len);
void MultiplyAccumulate(const double* a, const double* b, double* acc, Length len);

// acc[i] += src[i] * c
void MultiplyAccumulateConstant(const float* src, float c, float* acc, Length len);
void MultiplyAccumulateConstant(const double* src, double c, double* acc, Length len);

// dst[i] = a[i] * ca + b[i] * cb
void WeightedSum(const float* a, float ca, const float* b, float cb, float* dst, Length len);

// Sum of a[i] * b[i], accumulated in double precision.
double DotProduct(const float* a, const float* b, Length len);
double DotProduct(const double* a, const double* b, Length len);
// Sum of a[i] * b[i] in single precision, in partial sums: for short kernels
// (interpolation taps) where speed matters more than the last bits.
float DotProductSingle(const float* a, const float* b, Length len);

// dst[i] = src[i] * src[i]
void Square(const float* src, float* dst, Length len);
void Square(const double* src, double* dst, Length len);

// dst[i] = |src[i]|
void Abs(const float* src, float* dst, Length len);
void Abs(const double* src, double* dst, Length len);

// dst[i] = ln(src[i]); zero and negative values give -infinity rather than
// NaN, so a level computed from a magnitude stays comparable. NaN stays NaN.
void Ln(const float* src, float* dst, Length len);
void Ln(const double* src, double* dst, Length len);

} // namespace vec
