// The vector primitives against scalar formulas, on lengths that are not a
// multiple of any SIMD width, in place, and with the guard after the end
// untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vec/AlignedBuffer.h"
#include "vec/Vector.h"

namespace {

// Runs each primitive on reproducible pseudo-random input and compares the result with a plain
// scalar expression. Values makes the input and puts a guard element behind it; the tests pass
// kLength, so the guard lies just past the range a primitive may write. The typed tests run once
// for float and once for double. The length of 37 leaves one element over after groups of four and
// five after groups of eight, so the remainder code runs too. Alignment and allocation are checked
// at the end.
constexpr vec::Length kLength = 37;
// Exact in both float and double, so it can be compared with equality, and far outside the input
// ranges used here.
constexpr float kGuard = 12345.0f;

// Returns kLength values between lo and hi, followed by the guard. The same seed gives the same
// sequence, so a failure can be repeated.
template <class T>
std::vector<T> Values(std::uint32_t seed, T lo = T(-2), T hi = T(2)) {
    std::vector<T> v(kLength + 1);
    for (auto& x : v) {
        // Unsigned arithmetic wraps on overflow by definition, which keeps the sequence the same
        // on every platform.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits become a fraction below 1, and 24 bits fit a float exactly. Seed 1
        // steps to 1015568748, shifted to 3967065, a fraction of about 0.2365, which in the range
        // -2 to 2 gives about -1.054.
        x = lo + (hi - lo) * static_cast<T>(seed >> 8) / static_cast<T>(1u << 24);
    }
    // Replaces the last generated value, so the guard sits at index kLength.
    v.back() = T(kGuard);
    return v;
}

template <class T>
class VectorPrimitives : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(VectorPrimitives, Precisions);

// Every two-source operation, separately and with the result written over
// the first and over the second source.
TYPED_TEST(VectorPrimitives, BinaryOperationsMatchTheirFormulaInAndOutOfPlace) {
    using T = TypeParam;
    struct Case {
        const char* name;
        // The exact pointer type picks the float or double version of each function named in the
        // table.
        void (*op)(const T*, const T*, T*, vec::Length);
        std::function<T(T, T)> expected;
    };
    const std::vector<Case> cases = {
        {"Add", vec::Add, [](T a, T b) { return a + b; }},
        {"Subtract", vec::Subtract, [](T a, T b) { return a - b; }},
        {"Multiply", vec::Multiply, [](T a, T b) { return a * b; }},
    };
    const auto a = Values<T>(1), b = Values<T>(2);
    for (const auto& c : cases) {
        for (int where = 0; where < 3; ++where) {
            // Fresh copies for each round, because the operation may overwrite one of its sources.
            // The expected values come from a and b, which stay untouched.
            auto x = a, y = b;
            std::vector<T> separate(kLength + 1, T(kGuard));
            // 0 writes to a separate array, 1 over the first source and 2 over the second.
            // Subtract needs both of the latter, as its operands cannot be swapped.
            T* dst = where == 0 ? separate.data() : where == 1 ? x.data() : y.data();
            c.op(x.data(), y.data(), dst, kLength);
            // Equality can be exact because each element takes a single, correctly rounded
            // operation, the same in vector and scalar form.
            for (vec::Length i = 0; i < kLength; ++i)
                ASSERT_EQ(dst[i], c.expected(a[i], b[i])) << c.name << " at " << i << ", destination " << where;
            EXPECT_EQ(dst[kLength], T(kGuard)) << c.name << " wrote past the end";
        }
    }
}

TYPED_TEST(VectorPrimitives, UnaryOperationsMatchTheirFormulaInAndOutOfPlace) {
    using T = TypeParam;
    // Exactly representable in both precisions, so the constant itself adds no rounding.
    const T c = T(0.75);
    struct Case {
        const char* name;
        // A function object and not a plain pointer, since some of the lambdas capture the
        // constant.
        std::function<void(const T*, T*, vec::Length)> op;
        std::function<T(T)> expected;
    };
    const std::vector<Case> cases = {
        {"MultiplyByConstant", [c](const T* s, T* d, vec::Length n) { vec::MultiplyByConstant(s, c, d, n); },
         [c](T x) { return x * c; }},
        {"AddConstant", [c](const T* s, T* d, vec::Length n) { vec::AddConstant(s, c, d, n); },
         [c](T x) { return x + c; }},
        {"Square", [](const T* s, T* d, vec::Length n) { vec::Square(s, d, n); }, [](T x) { return x * x; }},
        {"Abs", [](const T* s, T* d, vec::Length n) { vec::Abs(s, d, n); }, [](T x) { return std::fabs(x); }},
        {"Copy", [](const T* s, T* d, vec::Length n) { vec::Copy(s, d, n); }, [](T x) { return x; }},
    };
    const auto a = Values<T>(3);
    for (const auto& k : cases) {
        for (bool inPlace : {false, true}) {
            // The in-place round destroys its input, so each round works on a copy and a keeps the
            // original values.
            auto x = a;
            std::vector<T> separate(kLength + 1, T(kGuard));
            T* dst = inPlace ? x.data() : separate.data();
            k.op(x.data(), dst, kLength);
            for (vec::Length i = 0; i < kLength; ++i)
                ASSERT_EQ(dst[i], k.expected(a[i])) << k.name << " at " << i << (inPlace ? " in place" : "");
            EXPECT_EQ(dst[kLength], T(kGuard)) << k.name << " wrote past the end";
        }
    }
}

TYPED_TEST(VectorPrimitives, ZeroAndFillWriteExactlyTheLength) {
    using T = TypeParam;
    auto x = Values<T>(4);
    vec::Fill(T(0.5), x.data(), kLength);
    for (vec::Length i = 0; i < kLength; ++i) ASSERT_EQ(x[i], T(0.5));
    EXPECT_EQ(x[kLength], T(kGuard));
    // Runs over the 0.5 left by Fill, so an element that Zero skipped would still show it.
    vec::Zero(x.data(), kLength);
    for (vec::Length i = 0; i < kLength; ++i) ASSERT_EQ(x[i], T(0));
    EXPECT_EQ(x[kLength], T(kGuard));
}

TYPED_TEST(VectorPrimitives, ReverseTurnsTheOrderAroundInAndOutOfPlace) {
    using T = TypeParam;
    // Length 1 has nothing to swap, length 2 is a single pair, and 37 has a middle element, index
    // 18, that must stay where it is.
    for (vec::Length n : {vec::Length(1), vec::Length(2), vec::Length(kLength)}) {
        const auto a = Values<T>(5);
        std::vector<T> out(kLength + 1, T(kGuard));
        vec::Reverse(a.data(), out.data(), n);
        auto inPlace = a;
        vec::Reverse(inPlace.data(), inPlace.data(), n);
        for (vec::Length i = 0; i < n; ++i) {
            ASSERT_EQ(out[i], a[n - 1 - i]) << "length " << n;
            ASSERT_EQ(inPlace[i], a[n - 1 - i]) << "length " << n << " in place";
        }
        // The separate array was filled with guards, so the one right after the reversed part can
        // be checked: for length 2 that is out[2]. The in-place array has its guard at the very
        // end.
        EXPECT_EQ(out[n], T(kGuard));
        EXPECT_EQ(inPlace[kLength], T(kGuard));
    }
}

TYPED_TEST(VectorPrimitives, MultiplyAccumulateAddsProductsToTheAccumulator) {
    using T = TypeParam;
    const auto a = Values<T>(6), b = Values<T>(7), start = Values<T>(8);
    // The accumulator is both input and output, so start is kept for the expected values.
    auto acc = start;
    vec::MultiplyAccumulate(a.data(), b.data(), acc.data(), kLength);
    auto accConstant = start;
    vec::MultiplyAccumulateConstant(a.data(), T(-1.5), accConstant.data(), kLength);
    for (vec::Length i = 0; i < kLength; ++i) {
        // The comparison is exact, so the primitive and this expression must round alike. Fusing
        // multiplication and addition in only one of them could change the last bit.
        ASSERT_EQ(acc[i], start[i] + a[i] * b[i]) << i;
        ASSERT_EQ(accConstant[i], start[i] + a[i] * T(-1.5)) << i;
    }
    EXPECT_EQ(acc[kLength], T(kGuard));
    EXPECT_EQ(accConstant[kLength], T(kGuard));
}

TYPED_TEST(VectorPrimitives, DotProductIsTheSumOfProducts) {
    using T = TypeParam;
    const auto a = Values<T>(9), b = Values<T>(10);
    for (vec::Length n : {vec::Length(0), vec::Length(3), vec::Length(kLength)}) {
        // The reference is summed in double for both precisions. The tolerance of 1e-12 lies far
        // below float rounding, about 1e-7 near 1, so float input must be accumulated in double as
        // well.
        double expected = 0.0;
        for (vec::Length i = 0; i < n; ++i) expected += double(a[i]) * double(b[i]);
        EXPECT_NEAR(vec::DotProduct(a.data(), b.data(), n), expected, 1e-12) << "length " << n;
    }
}

TEST(VectorPrimitivesSingle, ShortKernelPrimitivesMatchTheirFormulas) {
    std::vector<float> a(70), b(70);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = std::sin(0.37f * float(i));
        b[i] = std::cos(0.11f * float(i)) - 0.5f;
    }
    // Lengths below, at and between whole groups of partial sums.
    for (vec::Length n : {vec::Length(0), vec::Length(1), vec::Length(7), vec::Length(8), vec::Length(32),
                          vec::Length(64), vec::Length(70)}) {
        double expected = 0.0;
        for (vec::Length i = 0; i < n; ++i) expected += double(a[i]) * double(b[i]);
        // The tolerance is wider than for DotProduct because this version returns a float, and its
        // rounding depends on the order of the partial sums.
        EXPECT_NEAR(vec::DotProductSingle(a.data(), b.data(), n), expected, 1e-5) << "length " << n;
    }
    // A negative length counts as empty and gives exactly zero.
    EXPECT_EQ(vec::DotProductSingle(a.data(), b.data(), -3), 0.0f);

    // Blending two rows, up to a guard.
    std::vector<float> blend(71, 5.0f);
    vec::WeightedSum(a.data(), 0.25f, b.data(), 0.75f, blend.data(), 70);
    // ASSERT_FLOAT_EQ allows a few units in the last place, so the two products may be rounded
    // separately or fused with the sum.
    for (std::size_t i = 0; i < 70; ++i) ASSERT_FLOAT_EQ(blend[i], 0.25f * a[i] + 0.75f * b[i]) << i;
    EXPECT_EQ(blend[70], 5.0f);
}

TYPED_TEST(VectorPrimitives, NaturalLogarithmNeverGivesNaNForZeroOrNegatives) {
    using T = TypeParam;
    // The range starts above zero, where the logarithm is finite and std::log can serve as the
    // reference.
    const auto positive = Values<T>(11, T(1e-6), T(100));
    std::vector<T> out(kLength + 1, T(kGuard));
    vec::Ln(positive.data(), out.data(), kLength);
    // Logarithms here reach about 4.6, where neighbouring floats lie about 5e-7 apart, so the
    // float version may be off by roughly two steps.
    for (vec::Length i = 0; i < kLength; ++i) ASSERT_NEAR(out[i], std::log(positive[i]), 1e-6) << i;
    EXPECT_EQ(out[kLength], T(kGuard));

    // std::log gives NaN for -3, but the primitive must give minus infinity, as it does for both
    // zeros. A NaN would fail the comparison below, since it equals nothing.
    const T edge[] = {T(0), T(-0.0), T(-3)};
    T logs[3];
    vec::Ln(edge, logs, 3);
    for (T v : logs) EXPECT_EQ(v, -std::numeric_limits<T>::infinity());
}

TYPED_TEST(VectorPrimitives, NonPositiveLengthsTouchNothing) {
    using T = TypeParam;
    const auto a = Values<T>(12);
    auto x = a;
    // Lengths are signed, so a negative one must be taken as empty and not be converted into a
    // huge count.
    for (vec::Length n : {vec::Length(0), vec::Length(-5)}) {
        vec::Zero(x.data(), n);
        vec::Fill(T(9), x.data(), n);
        vec::Reverse(x.data(), x.data(), n);
        vec::Add(x.data(), x.data(), x.data(), n);
        vec::MultiplyByConstant(x.data(), T(3), x.data(), n);
        vec::Ln(x.data(), x.data(), n);
        vec::Copy(a.data(), x.data(), n);
        EXPECT_EQ(vec::DotProduct(x.data(), x.data(), n), 0.0);
    }
    // Compares the whole array, guard included, after all calls with both lengths.
    EXPECT_EQ(x, a);
}

TYPED_TEST(VectorPrimitives, AlignedBufferIsAlignedZeroedAndCopyable) {
    using T = TypeParam;
    vec::AlignedBuffer<T> buffer(kLength);
    ASSERT_EQ(buffer.size(), std::size_t(kLength));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % vec::kAlignment, 0u);
    for (T v : buffer) EXPECT_EQ(v, T(0));
    // Written before the copy is made, so the copy must take over the contents and not just the
    // size.
    buffer[3] = T(2);
    vec::AlignedBuffer<T> copy = buffer;
    EXPECT_EQ(copy[3], T(2));
    // The copy has storage of its own; sharing it would let two buffers release the same memory.
    EXPECT_NE(copy.data(), buffer.data());
    vec::AlignedBuffer<T> moved = std::move(copy);
    EXPECT_EQ(moved[3], T(2));
    // Resizing to zero gives up the storage: the buffer is empty and its data pointer null.
    moved.Resize(0);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.data(), nullptr);
}

TEST(VectorAllocation, GivesAlignedArraysAndRefusesNothingAndTooMuch) {
    // The argument counts elements, not bytes.
    float* f = vec::AllocateFloat(5);
    double* d = vec::AllocateDouble(3);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % vec::kAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % vec::kAlignment, 0u);
    // One Free serves both element types, and it accepts null as well.
    vec::Free(f);
    vec::Free(d);
    vec::Free(nullptr);
    EXPECT_EQ(vec::AllocateFloat(0), nullptr);
    // The count times eight bytes does not fit in a size_t. The request must be refused with null;
    // a wrapped product would look like a different, possibly small, size.
    EXPECT_EQ(vec::AllocateDouble(std::numeric_limits<std::size_t>::max()), nullptr);
}

} // namespace
