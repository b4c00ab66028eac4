// The value translators: the limits of their constructors, the logarithmic
// axis and the fader law.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zorcore/Translators.h"

namespace {

using zorcore::utility::FaderTranslator;
using zorcore::utility::LogTranslator;

// ---------------------------------------------------------------------------
// LogTranslator

TEST(LogTranslator, ABottomOfZeroMeansTenOctavesBelowTheTop) {
    // The base of 1.5 is raised to 2, and the bottom of 0 becomes the top divided by 1024. As 1024
    // is 2 to the power of 10, the axis has ten steps.
    const LogTranslator<float> t(1.5f, 0.0f, 1.0f);
    EXPECT_EQ(t.GetBase(), 2.0f);
    EXPECT_FLOAT_EQ(t.GetLogBase(), std::log(2.0f));
    EXPECT_FLOAT_EQ(t.GetLo(), 1.0f / 1024.0f);
    EXPECT_EQ(t.GetHi(), 1.0f);
    EXPECT_EQ(t.GetRatio(), 1024.0f);
    EXPECT_EQ(t.GetStepCount(), 10.0f);
}

TEST(LogTranslator, AFrequencyAxis) {
    // With base 10 a step is a decade: 22050 / 20 is 1102.5, which gives about 3.04 steps.
    const LogTranslator<double> t(10.0, 20.0, 22050.0);
    EXPECT_EQ(t.GetBase(), 10.0);
    EXPECT_DOUBLE_EQ(t.GetLogBase(), std::log(10.0));
    EXPECT_EQ(t.GetLo(), 20.0);
    EXPECT_EQ(t.GetHi(), 22050.0);
    EXPECT_DOUBLE_EQ(t.GetRatio(), 22050.0 / 20.0);
    EXPECT_DOUBLE_EQ(t.GetStepCount(), std::log10(22050.0 / 20.0));
}

template <typename T>
class LogTranslatorLimits : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(LogTranslatorLimits, Precisions);

TYPED_TEST(LogTranslatorLimits, TheBaseIsLimitedToTwoToTen) {
    using T = TypeParam;
    // Bases below 2, zero and negatives included, become 2; those above 10, infinity included,
    // become 10.
    const struct {
        T given;
        T used;
    } cases[] = {{T(1.5), T(2)}, {T(2), T(2)}, {T(3), T(3)}, {T(10), T(10)}, {T(12), T(10)},
                 {T(0), T(2)},   {T(-5), T(2)}, {std::numeric_limits<T>::infinity(), T(10)}};
    for (const auto& c : cases) {
        const LogTranslator<T> t(c.given, T(20), T(20000));
        EXPECT_EQ(t.GetBase(), c.used) << c.given;
        // The ratio is 20000 / 20 = 1000, so base 10 gives 3 steps and base 2 about 9.97.
        EXPECT_NEAR(t.GetStepCount(), std::log(T(1000)) / std::log(c.used), T(1e-5)) << c.given;
    }
}

TYPED_TEST(LogTranslatorLimits, ABottomBelowTheSmallestUsefulValueIsReplaced) {
    using T = TypeParam;
    // Each of these bottoms lies under the limit of 1e-15 and is replaced by 8192 / 1024 = 8.
    // These are powers of two, so the comparisons can be exact even in float.
    for (const T lo : {T(0), T(1e-16), T(-1), -std::numeric_limits<T>::infinity()}) {
        for (const T base : {T(2), T(10)}) {
            const LogTranslator<T> t(base, lo, T(8192));
            EXPECT_EQ(t.GetLo(), T(8)) << lo;
            EXPECT_EQ(t.GetRatio(), T(1024)) << lo;
            // Ten whatever the base.
            EXPECT_EQ(t.GetStepCount(), T(10)) << lo << " base " << base;
        }
    }
    // At the limit itself the bottom is kept.
    const LogTranslator<T> atLimit(T(10), T(1e-15), T(1e-12));
    // The limit itself is still accepted, so the ratio is 1e-12 / 1e-15 = 1000, three decades, and
    // not the 1024 of a replaced bottom.
    EXPECT_EQ(atLimit.GetLo(), T(1e-15));
    EXPECT_NEAR(atLimit.GetRatio(), T(1000), T(1000) * T(1e-5));
    EXPECT_NEAR(atLimit.GetStepCount(), T(3), T(1e-5));
}

TYPED_TEST(LogTranslatorLimits, MapsPositionsOntoTheAxis) {
    using T = TypeParam;
    const LogTranslator<T> t(T(10), T(20), T(20000));
    EXPECT_NEAR(t.ToValue(T(0)), T(20), T(1e-4));
    EXPECT_NEAR(t.ToValue(T(1)), T(20000), T(20000) * T(1e-6));
    // A third of the way along three decades is one decade: 20 times 10 is 200.
    EXPECT_NEAR(t.ToValue(T(1) / T(3)), T(200), T(200) * T(1e-6));
    for (const T p : {T(0), T(0.1), T(0.5), T(0.9), T(1)}) EXPECT_NEAR(t.ToPosition(t.ToValue(p)), p, T(1e-5));
}

TYPED_TEST(LogTranslatorLimits, AnEmptyRangeDoesNotTrap) {
    using T = TypeParam;
    // Equal ends give a ratio of 1, whose logarithm is 0. Only ToValue is checked, since a
    // position on an axis without length has no meaning.
    const LogTranslator<T> t(T(2), T(100), T(100));
    EXPECT_EQ(t.GetRatio(), T(1));
    EXPECT_EQ(t.GetStepCount(), T(0));
    EXPECT_EQ(t.ToValue(T(0.5)), T(100));
}

// ---------------------------------------------------------------------------
// FaderTranslator

template <typename T>
class Fader : public testing::Test {};
TYPED_TEST_SUITE(Fader, Precisions);

TYPED_TEST(Fader, TheConstructorLimitsUnityAndRange) {
    using T = TypeParam;
    // The exponent puts -range dB at 2 unity - 1: range / (20 log10(unity / (2 unity - 1))).
    constexpr double kExponent0_9_96 = 93.837014683637;
    constexpr double kExponent0_51_3 = 0.106644660484367;
    // Worked through: 2 * 0.65 - 1 is 0.3, 0.65 / 0.3 is 2.1667, 20 log10 of that is 6.716 dB, and
    // 15 / 6.716 is 2.2335.
    constexpr double kExponent0_65_15 = 2.233524837852053;
    // Unity is limited to 0.51 .. 0.9 and the range to 3 .. 96 dB, each on its own. Unity above
    // one half keeps 2 unity - 1 positive, so the logarithm exists; unity below 1 makes the
    // quotient larger than 1, so the exponent is positive.
    const struct {
        T unity, range, usedUnity, usedRange;
        double exponent;
    } cases[] = {{T(0.95), T(120), T(0.9), T(96), kExponent0_9_96}, {T(0.3), T(1), T(0.51), T(3), kExponent0_51_3},
                 {T(0.65), T(15), T(0.65), T(15), kExponent0_65_15}, {T(0.51), T(3), T(0.51), T(3), kExponent0_51_3},
                 {T(0.9), T(96), T(0.9), T(96), kExponent0_9_96},    {T(-1), T(-40), T(0.51), T(3), kExponent0_51_3},
                 {T(2), T(1e9), T(0.9), T(96), kExponent0_9_96}};
    for (const auto& c : cases) {
        const FaderTranslator<T> f(c.unity, c.range);
        EXPECT_EQ(f.GetUnityPosition(), c.usedUnity) << c.unity;
        EXPECT_EQ(f.GetRange(), c.usedRange) << c.range;
        EXPECT_NEAR(f.GetExponent(), T(c.exponent), T(c.exponent * 1e-5)) << c.unity << " " << c.range;
        EXPECT_GT(f.GetExponent(), T(0));
    }
}

// The pairs the components use, and the corners of the limits.
template <typename T>
std::vector<FaderTranslator<T>> Faders() {
    return {FaderTranslator<T>(T(0.65), T(15)), FaderTranslator<T>(T(0.75), T(15)), FaderTranslator<T>(T(0.51), T(3)),
            FaderTranslator<T>(T(0.9), T(96)), FaderTranslator<T>(T(0.51), T(96)), FaderTranslator<T>(T(0.9), T(3))};
}

TYPED_TEST(Fader, UnityIsZeroDecibelsAndTwoUnityMinusOneIsMinusTheRange) {
    using T = TypeParam;
    // The float run needs a wider margin than the double run, as rounding in the logarithm is
    // multiplied by the exponent, which reaches about 94 at unity 0.9 and range 96.
    const T tolerance = sizeof(T) == sizeof(float) ? T(1e-3) : T(1e-9);
    for (const auto& f : Faders<T>()) {
        const T u = f.GetUnityPosition();
        EXPECT_NEAR(f.GetDecibelValue(u), T(0), tolerance) << u;
        // With unity 0.65 and a range of 15, position 0.3 must read -15 dB.
        EXPECT_NEAR(f.GetDecibelValue(T(2) * u - T(1)), -f.GetRange(), tolerance) << u << " " << f.GetRange();
        EXPECT_NEAR(f.GetNormalizedValue(T(0)), u, tolerance);
        EXPECT_NEAR(f.GetNormalizedValue(-f.GetRange()), T(2) * u - T(1), tolerance);
    }
}

TYPED_TEST(Fader, ChosenPositionsReadAsTheirDecibels) {
    using T = TypeParam;
    // The expected values follow 20 * exponent * log10(position / unity). For unity 0.65, range 15
    // and position 0.5 that is 2.2335 * -2.279 = -5.09 dB. The range is no floor: at unity 0.9 and
    // range 96, position 0.5 reads about -479 dB.
    const struct {
        T unity, range, position;
        double dB;
    } cases[] = {{T(0.65), T(15), T(0.5), -5.08990614970894}, {T(0.65), T(15), T(1), 8.357253295371017},
                 {T(0.9), T(96), T(0.5), -479.0801961941556}, {T(0.51), T(3), T(0.75), 0.3572406027720194},
                 {T(0.75), T(15), T(0.25), -40.64266937027183}};
    for (const auto& c : cases) {
        const FaderTranslator<T> f(c.unity, c.range);
        EXPECT_NEAR(f.GetDecibelValue(c.position), T(c.dB), T(std::fabs(c.dB) * 1e-5 + 1e-6))
            << c.unity << " " << c.range << " at " << c.position;
        EXPECT_NEAR(f.GetNormalizedValue(T(c.dB)), c.position, T(1e-5)) << c.unity << " " << c.range;
    }
}

TYPED_TEST(Fader, TheConversionsAreEachOthersInverse) {
    using T = TypeParam;
    const T tolerance = sizeof(T) == sizeof(float) ? T(1e-4) : T(1e-10);
    for (const auto& f : Faders<T>()) {
        // Starts at 1 because position 0 reads as minus infinity, which SilenceAtTheBottom covers.
        for (int i = 1; i <= 100; ++i) {
            const T p = T(i) / T(100);
            EXPECT_NEAR(f.GetNormalizedValue(f.GetDecibelValue(p)), p, tolerance * std::max(T(1), p));
        }
        const T range = f.GetRange();
        // Some of these levels lie above the top of the scale. With unity 0.51 and range 3,
        // position 1 reads only about 0.62 dB, so 3 and 8 dB map to positions greater than 1, and
        // the round trip holds only if neither conversion clamps there.
        for (const T db : {T(-4) * range, -range, T(-0.5) * range, T(0), T(3), T(8)})
            EXPECT_NEAR(f.GetDecibelValue(f.GetNormalizedValue(db)), db, tolerance * std::max(T(1), std::fabs(db)));
    }
}

TYPED_TEST(Fader, RisesWithThePosition) {
    using T = TypeParam;
    for (const auto& f : Faders<T>()) {
        // Position 0 gives minus infinity, so the first comparison passes for any finite reading;
        // from there each step of 0.005 must rise strictly.
        T previous = f.GetDecibelValue(T(0));
        for (int i = 1; i <= 200; ++i) {
            const T db = f.GetDecibelValue(T(i) / T(200));
            EXPECT_GT(db, previous) << i;
            previous = db;
        }
    }
}

TYPED_TEST(Fader, SilenceAtTheBottom) {
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity();
    for (const auto& f : Faders<T>()) {
        // NaN makes every ordered comparison false, so a guard written as p <= 0 would let it
        // through; it has to read as silence like the rest.
        for (const T p : {T(0), T(-0.0), T(-0.5), -inf, std::numeric_limits<T>::quiet_NaN()}) {
            const T db = f.GetDecibelValue(p);
            EXPECT_TRUE(std::isinf(db) && db < 0) << p;
        }
        EXPECT_EQ(f.GetNormalizedValue(-inf), T(0));
        // Below the range the position keeps falling toward the bottom without reaching it.
        const T atRange = f.GetNormalizedValue(-f.GetRange());
        // With unity 0.65 and range 15, the range itself sits at 0.3, twice the range at about
        // 0.138 and ten times at about 0.0003, still above zero.
        const T twice = f.GetNormalizedValue(T(-2) * f.GetRange());
        const T tenTimes = f.GetNormalizedValue(T(-10) * f.GetRange());
        EXPECT_LT(twice, atRange);
        EXPECT_LT(tenTimes, twice);
        EXPECT_GT(tenTimes, T(0));
    }
}

TEST(Fader, TheGainEnvelopeFaderAtTheTop) {
    const FaderTranslator<float> f(0.65f, 15.0f);
    EXPECT_NEAR(f.GetDecibelValue(1.0f), 8.36f, 0.01f);
    // Here the exponent is about 4.259 and position 1 lies 20 log10(1 / 0.75) = 2.499 dB above
    // unity before scaling, which gives 10.64 dB.
    const FaderTranslator<double> fft(0.75, 15.0);
    EXPECT_NEAR(fft.GetDecibelValue(1.0), 10.64, 0.01);
}

} // namespace
