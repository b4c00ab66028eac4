// The spline stand-in: a monotone cubic (Fritsch–Carlson) through the points
// sorted by x, flat beyond the ends, never overshooting its points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/core/CBezier.h"

namespace {

using dsp::CBezier;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Flattens (x, y) pairs for SetPoints.
std::vector<double> Points(std::initializer_list<std::pair<double, double>> pairs) {
    std::vector<double> xy;
    for (const auto& [x, y] : pairs) {
        xy.push_back(x);
        xy.push_back(y);
    }
    return xy;
}

// SetPoints wants the number of (x, y) pairs, which is half the number of values. Its result is
// true when at least one usable point was taken.
bool Set(CBezier& curve, const std::vector<double>& xy) {
    return curve.SetPoints(static_cast<int>(xy.size() / 2), xy.data());
}

TEST(CBezier, AnEmptyCurveAnswersZeroAndRefusesBlocks) {
    CBezier curve;
    EXPECT_EQ(curve.GetPointCount(), 0);
    EXPECT_EQ(curve.GetBezier(3.0), 0.0f);
    // 7 is outside what the curve could answer, so an untouched buffer can be told from one filled
    // with zeros.
    float out[4] = {7, 7, 7, 7};
    EXPECT_FALSE(curve.GetBeziers(out, 0.0, 3.0, 4));
    EXPECT_EQ(out[0], 7.0f);
}

TEST(CBezier, PassesThroughEveryPointGivenInAnyOrder) {
    CBezier curve;
    // Sorted by x these are 0, 100, 200, 300, 700, with the highest value inside the curve, so a
    // missing sort or a wrong pairing of x and y shows up.
    const auto xy = Points({{300, 0.2}, {0, 0.5}, {100, 1.0}, {700, 0.0}, {200, 0.9}});
    ASSERT_TRUE(Set(curve, xy));
    EXPECT_EQ(curve.GetPointCount(), 5);
    for (std::size_t i = 0; i < xy.size(); i += 2)
        EXPECT_FLOAT_EQ(curve.GetBezier(xy[i]), static_cast<float>(xy[i + 1])) << "x = " << xy[i];
}

TEST(CBezier, IsFlatBeyondTheEnds) {
    CBezier curve;
    // The peak of 0.75 lies in the middle and the ends differ from each other, so extrapolating or
    // holding the wrong point would give another value.
    ASSERT_TRUE(Set(curve, Points({{10, 0.25}, {20, 0.75}, {30, 0.5}})));
    EXPECT_FLOAT_EQ(curve.GetBezier(-1e12), 0.25f);
    EXPECT_FLOAT_EQ(curve.GetBezier(9.999), 0.25f);
    EXPECT_FLOAT_EQ(curve.GetBezier(30.001), 0.5f);
    EXPECT_FLOAT_EQ(curve.GetBezier(1e15), 0.5f);
    // Infinite positions must be held at the ends before they enter the cubic, where infinity
    // arithmetic would give NaN.
    EXPECT_FLOAT_EQ(curve.GetBezier(-kInf), 0.25f);
    EXPECT_FLOAT_EQ(curve.GetBezier(kInf), 0.5f);
}

TEST(CBezier, IsSmoothBetweenPointsNotPiecewiseLinear) {
    CBezier curve;
    ASSERT_TRUE(Set(curve, Points({{0, 0.0}, {10, 0.5}, {20, 1.0}, {30, 1.0}})));
    // Monotone rising data: a cubic that eases into the plateau, not a straight line.
    const float v = curve.GetBezier(15.0);
    // x = 15 is halfway between 0.5 and 1.0, where a straight line gives 0.75. A cubic with slope
    // 0.05 at x = 10 that is flat at x = 20 gives 0.75 + 10 · 0.05 / 8 = 0.8125.
    EXPECT_GT(v, 0.5f);
    EXPECT_LT(v, 1.0f);
    EXPECT_NE(v, 0.75f);
}

TEST(CBezier, NeverLeavesTheRangeOfItsPointValues) {
    // A fixed seed, so a failing trial number can be run again with the same points.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_real_distribution<double> gap(0.5, 500.0);
    for (int trial = 0; trial < 200; ++trial) {
        // Between 2 and 31 points, so the smallest curve with one segment is covered too.
        const int n = 2 + trial % 30;
        std::vector<double> xy;
        double x = -200.0;
        // lo and hi start at the opposite ends of 0..1, so the first y pulls them to real values.
        double lo = 1.0;
        double hi = 0.0;
        for (int i = 0; i < n; ++i) {
            x += gap(random);
            // Steep jumps next to flat stretches are where plain cubic splines overshoot.
            const double y = (i % 5 == 0) ? 1.0 : (i % 3 == 0 ? 0.0 : value(random));
            xy.push_back(x);
            xy.push_back(y);
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        CBezier curve;
        ASSERT_TRUE(Set(curve, xy));
        const double from = xy.front() - 100.0;
        const double to = x + 100.0;
        // 4000 steps span the points plus 100 on either side, so the flat ends are checked along
        // with the segments.
        const int count = 4001;
        std::vector<float> block(count);
        ASSERT_TRUE(curve.GetBeziers(block.data(), from, to, count));
        for (int i = 0; i < count; ++i) {
            // The curve answers in float, so the limits are rounded to float as well. There is no
            // tolerance: even the smallest overshoot fails.
            ASSERT_GE(block[i], static_cast<float>(lo)) << "trial " << trial << " sample " << i;
            ASSERT_LE(block[i], static_cast<float>(hi)) << "trial " << trial << " sample " << i;
        }
    }
}

TEST(CBezier, AMonotoneInputGivesAMonotoneCurve) {
    CBezier curve;
    // The jump from 0.01 to 0.9 within one unit sits between nearly flat stretches. Tangents that
    // are not limited there would make the curve dip or overshoot.
    ASSERT_TRUE(Set(curve, Points({{0, 0.0}, {5, 0.01}, {6, 0.9}, {50, 0.95}, {51, 1.0}, {80, 1.0}})));
    std::vector<float> block(8001);
    ASSERT_TRUE(curve.GetBeziers(block.data(), -1.0, 85.0, 8001));
    // Equal neighbours are allowed, because the curve is flat before 0, from 51 to 80 and beyond.
    for (std::size_t i = 1; i < block.size(); ++i) ASSERT_GE(block[i], block[i - 1]) << "sample " << i;

    // The same check for falling data, on the same object, so the rising points must be gone.
    ASSERT_TRUE(Set(curve, Points({{0, 1.0}, {3, 0.7}, {4, 0.1}, {40, 0.0}})));
    ASSERT_TRUE(curve.GetBeziers(block.data(), -1.0, 45.0, 8001));
    for (std::size_t i = 1; i < block.size(); ++i) ASSERT_LE(block[i], block[i - 1]) << "sample " << i;
}

TEST(CBezier, BlocksMatchSingleValuesAtTheirPositions) {
    CBezier curve;
    ASSERT_TRUE(Set(curve, Points({{0, 0.1}, {100, 0.8}, {250, 0.3}, {400, 0.6}})));
    const int count = 513;
    std::vector<float> block(count);
    // 513 values from -20 to 492 give a step of 512 / 512 = 1. The positions are exact in double,
    // which is why the values may be compared with EQ and not with a tolerance.
    ASSERT_TRUE(curve.GetBeziers(block.data(), -20.0, 492.0, count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(block[i], curve.GetBezier(-20.0 + i * (512.0 / 512))) << "sample " << i;

    // Backwards as well.
    ASSERT_TRUE(curve.GetBeziers(block.data(), 492.0, -20.0, count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(block[i], curve.GetBezier(492.0 - i)) << "sample " << i;

    // One value is the value at `from`.
    float one = -1.0f;
    // With one value there is no step: dividing the span by count - 1 would divide by zero, so the
    // far end of 9999 must have no effect.
    ASSERT_TRUE(curve.GetBeziers(&one, 175.0, 9999.0, 1));
    EXPECT_EQ(one, curve.GetBezier(175.0));
}

TEST(CBezier, OnePointIsAConstant) {
    CBezier curve;
    ASSERT_TRUE(Set(curve, Points({{42, 0.6}})));
    EXPECT_FLOAT_EQ(curve.GetBezier(-5), 0.6f);
    EXPECT_FLOAT_EQ(curve.GetBezier(1e9), 0.6f);
    float out[3];
    ASSERT_TRUE(curve.GetBeziers(out, 0, 100, 3));
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.6f);
}

TEST(CBezier, ForEqualXTheLastPointGivenWins) {
    CBezier curve;
    // Two points at x = 10 would make a segment of zero width, and its slope a division by zero.
    // Keeping one of them leaves three points.
    ASSERT_TRUE(Set(curve, Points({{0, 0.0}, {10, 0.2}, {10, 0.8}, {20, 1.0}})));
    EXPECT_EQ(curve.GetPointCount(), 3);
    EXPECT_FLOAT_EQ(curve.GetBezier(10), 0.8f);
    // Steps of 0.25 are exact in binary, so the loop also hits x = 10 itself.
    for (double x = 0; x <= 20; x += 0.25) ASSERT_TRUE(std::isfinite(curve.GetBezier(x)));
}

TEST(CBezier, SkipsPointsThatAreNotFiniteAndRefusesBadCalls) {
    CBezier curve;
    // A point is dropped when either coordinate is not finite, which leaves (0, 0) and (10, 1).
    ASSERT_TRUE(Set(curve, Points({{0, 0.0}, {kNaN, 0.5}, {5, kInf}, {10, 1.0}, {kInf, 0.3}})));
    EXPECT_EQ(curve.GetPointCount(), 2);
    EXPECT_FLOAT_EQ(curve.GetBezier(10), 1.0f);
    // A NaN position reads the left end rather than producing NaN.
    EXPECT_FLOAT_EQ(curve.GetBezier(kNaN), 0.0f);

    float out[4] = {7, 7, 7, 7};
    EXPECT_FALSE(curve.GetBeziers(out, kNaN, 3.0, 4));
    EXPECT_FALSE(curve.GetBeziers(out, 0.0, kInf, 4));
    // Both ends are finite, but their distance of 2e308 is above the largest double, about
    // 1.8e308.
    EXPECT_FALSE(curve.GetBeziers(out, -1e308, 1e308, 4)); // the step itself overflows
    EXPECT_FALSE(curve.GetBeziers(out, 0.0, 3.0, 0));
    EXPECT_FALSE(curve.GetBeziers(out, 0.0, 3.0, -4));
    EXPECT_FALSE(curve.GetBeziers(nullptr, 0.0, 3.0, 4));
    // A refused call must leave the buffer as it was, also when the count is bad.
    for (float v : out) EXPECT_EQ(v, 7.0f);

    // A refused SetPoints also empties the curve: the two points from above are gone afterwards,
    // so a caller cannot count on the old curve surviving a failed update.
    EXPECT_FALSE(curve.SetPoints(0, nullptr));
    EXPECT_EQ(curve.GetPointCount(), 0);
    const auto allBad = Points({{kNaN, 1.0}, {1.0, kNaN}});
    EXPECT_FALSE(Set(curve, allBad));
    EXPECT_EQ(curve.GetBezier(1.0), 0.0f);
    const double one[2] = {1.0, 1.0};
    // The data pointer is valid here, so the negative count alone has to cause the refusal.
    EXPECT_FALSE(curve.SetPoints(-3, one));
}

TEST(CBezier, NewPointsReplaceTheOldOnesAndCopiesAreIndependent) {
    CBezier curve;
    ASSERT_TRUE(Set(curve, Points({{0, 0.0}, {10, 1.0}, {20, 0.0}})));
    // Copied before the points are replaced. If the two shared storage, the copy would read 0.5 at
    // x = 10 and not 1.0.
    CBezier copy = curve;
    ASSERT_TRUE(Set(curve, Points({{0, 0.5}, {10, 0.5}})));
    EXPECT_EQ(curve.GetPointCount(), 2);
    EXPECT_FLOAT_EQ(curve.GetBezier(5), 0.5f);
    EXPECT_FLOAT_EQ(copy.GetBezier(10), 1.0f);
    CBezier moved = std::move(copy);
    EXPECT_FLOAT_EQ(moved.GetBezier(20), 0.0f);
}

TEST(CBezier, FarSamplePositionsStayFinite) {
    CBezier curve;
    // Just below 2^53, where neighbouring doubles are 1 apart. Whole sample positions are still
    // exact, but fractions are lost, so working with absolute x rather than distances would lose
    // precision.
    const double big = 9.0e15;
    ASSERT_TRUE(Set(curve, Points({{big, 0.1}, {big + 48000, 0.9}, {big + 96000, 0.4}})));
    std::vector<float> block(1024);
    // 1024 values over a span of 1023 give a step of 1. They lie inside the first segment, which
    // rises from 0.1 to 0.9.
    ASSERT_TRUE(curve.GetBeziers(block.data(), big + 40000, big + 41023, 1024));
    for (float v : block) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(v, 0.1f);
        ASSERT_LE(v, 0.9f);
    }
}

} // namespace
