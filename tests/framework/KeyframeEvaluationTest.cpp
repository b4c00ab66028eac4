// The curve's value per sample and per block, linear, hold and spline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/core/CBezier.h"
#include "tests/framework/KeyframeTestSupport.h"

namespace {

using namespace kwc_test;

// Element i of the result is sample start + i. The buffer starts at -99, a value these curves
// never take, so a sample GetValues leaves unwritten fails the caller's comparison. The check on
// the return value is non-fatal, so a refused call still hands back the -99s. Count must not be
// negative, because it is cast to an unsigned size.
std::vector<float> Block(const KeyframeContainer& c, std::int64_t start, std::int64_t count) {
    std::vector<float> out(static_cast<std::size_t>(count), -99.0f);
    EXPECT_TRUE(c.GetValues(start, count, out.data()));
    return out;
}

// ---------------------------------------------------------------------------
// Linear and hold

TEST(KeyframeEvaluation, WithoutKeyframesEverythingIsTheDefault) {
    const auto c = MakeCurve();
    c->SetDefaultValue(0.7f);
    for (std::int64_t t : {std::int64_t{-1000000}, std::int64_t{0}, std::int64_t{12345}})
        EXPECT_EQ(c->GetValue(t), 0.7f);
    // The block starts before sample 0 and runs past it, to 53, so neither the sign of the time
    // nor the block path may change the default.
    for (float v : Block(*c, -10, 64)) EXPECT_EQ(v, 0.7f);
}

TEST(KeyframeEvaluation, ASingleKeyframeHoldsEverywhere) {
    const auto c = MakeCurve();
    c->InsertKeyframe(100, 0.3f, false, false);
    // With one keyframe there is no segment to interpolate, so times before, on and after 100 must
    // return its value exactly, hence EXPECT_EQ and not a float tolerance.
    for (std::int64_t t : {-50, 0, 99, 100, 101, 100000}) EXPECT_EQ(c->GetValue(t), 0.3f) << t;
    for (float v : Block(*c, 90, 20)) EXPECT_EQ(v, 0.3f);
}

// One row of the table below: a sample time and the value GetValue must give there.
struct PointCase {
    std::int64_t t;
    float expected;
};

// Keyframes (0, 0.0) (10, 1.0) (20, 0.5, hold) (30, 0.25): at, between and beyond them.
TEST(KeyframeEvaluation, GetValueAtBetweenAndBeyondKeyframes) {
    const auto c = MakeCurve();
    c->InsertKeyframe(0, 0.0f, false, false);
    c->InsertKeyframe(10, 1.0f, false, false);
    c->InsertKeyframe(20, 0.5f, true, false);
    c->InsertKeyframe(30, 0.25f, false, false);
    // On the falling segment from 10 to 20 the value drops 0.05 per sample, so t = 12 gives 1.0 -
    // 0.5 * 2 / 10 = 0.9 and t = 19 gives 0.55. The hold at 20 affects only the segment that
    // starts there: 29 still reads 0.5, and 30 jumps to 0.25.
    const PointCase table[] = {
        {-1000000, 0.0f}, // before the first: flat
        {-1, 0.0f},
        {0, 0.0f},   // at a keyframe
        {1, 0.1f},   // between: linear
        {5, 0.5f},
        {9, 0.9f},
        {10, 1.0f},
        {12, 0.9f},
        {15, 0.75f},
        {19, 0.55f},
        {20, 0.5f},  // a hold keyframe
        {21, 0.5f},  // holds until the next
        {29, 0.5f},
        {30, 0.25f},
        {31, 0.25f}, // after the last: flat
        {1000000000000, 0.25f},
    };
    for (const auto& [t, expected] : table) EXPECT_FLOAT_EQ(c->GetValue(t), expected) << "t = " << t;
}

// Block evaluation differs from GetValue here: it interpolates through a hold keyframe. At t = 25
// the block must give 0.5 - 0.25 * 5 / 10 = 0.375, while GetValue stays at 0.5.
TEST(KeyframeEvaluation, BlocksFollowTheLinesAndIgnoreHold) {
    const auto c = MakeCurve();
    c->InsertKeyframe(0, 0.0f, false, false);
    c->InsertKeyframe(10, 1.0f, false, false);
    c->InsertKeyframe(20, 0.5f, true, false);
    c->InsertKeyframe(30, 0.25f, false, false);
    // Reference curve, worked out afresh for each t in double and narrowed once at the end, so it
    // carries no error from sample to sample. The branches are tested in rising order, and each
    // relies on the earlier ones having returned.
    const auto line = [](std::int64_t t) -> float {
        if (t <= 0) return 0.0f;
        if (t <= 10) return static_cast<float>(t / 10.0);
        if (t <= 20) return static_cast<float>(1.0 - 0.5 * (t - 10) / 10.0);
        if (t <= 30) return static_cast<float>(0.5 - 0.25 * (t - 20) / 10.0);
        return 0.25f;
    };
    // Covers t = -5 to 40, with five samples before the first keyframe and ten after the last.
    // Index = t + 5, which is why the keyframes at 0, 10, 20 and 30 are checked at 5, 15, 25 and
    // 35.
    const auto block = Block(*c, -5, 46);
    for (std::int64_t i = 0; i < 46; ++i) EXPECT_FLOAT_EQ(block[i], line(-5 + i)) << "t = " << (-5 + i);
    // The joins carry the keyframes' values exactly.
    EXPECT_EQ(block[5], 0.0f);
    EXPECT_EQ(block[15], 1.0f);
    EXPECT_EQ(block[25], 0.5f);
    EXPECT_EQ(block[35], 0.25f);
}

TEST(KeyframeEvaluation, ThePartsTwoKeyframeExamples) {
    const auto c = MakeCurve();
    c->InsertKeyframe(0, 0.0f, false, false);
    c->InsertKeyframe(10, 1.0f, false, false);
    EXPECT_FLOAT_EQ(c->GetValue(5), 0.5f);

    // Eleven samples, so that both keyframes are included: index 0 is the first and index 10 the
    // last.
    const auto ramp = Block(*c, 0, 11);
    for (int i = 0; i <= 10; ++i) EXPECT_FLOAT_EQ(ramp[i], i / 10.0f) << i;
    // Starts inside the segment, so the first sample must already be halfway up the ramp and not
    // restart from the keyframe's value.
    const auto middle = Block(*c, 5, 3);
    EXPECT_FLOAT_EQ(middle[0], 0.5f);
    EXPECT_FLOAT_EQ(middle[1], 0.6f);
    EXPECT_FLOAT_EQ(middle[2], 0.7f);
    // Both blocks lie wholly outside the keyframes: 12 to 15 after the last, and -5 to -1 before
    // the first.
    for (float v : Block(*c, 12, 4)) EXPECT_EQ(v, 1.0f);
    for (float v : Block(*c, -5, 5)) EXPECT_EQ(v, 0.0f);

    // Hold on the first: GetValue holds, GetValues still ramps.
    c->InsertKeyframe(0, 0.0f, true, false);
    // The insert at the occupied time 0 must take effect on the keyframe there: its value stays
    // 0.0 but it now holds, so GetValue(5) drops from 0.5 to 0.0.
    EXPECT_EQ(c->GetValue(5), 0.0f);
    EXPECT_FLOAT_EQ(Block(*c, 5, 1)[0], 0.5f);
}

TEST(KeyframeEvaluation, CountZeroOrBelowWritesNothing) {
    const auto c = MakeCurve();
    c->InsertKeyframe(0, 0.5f, false, false);
    // Preset to -7 so that any write by a refused call shows up. The third call has a valid count
    // and a null buffer, and must also return false.
    float out[2] = {-7.0f, -7.0f};
    EXPECT_FALSE(c->GetValues(0, 0, out));
    EXPECT_FALSE(c->GetValues(0, -5, out));
    EXPECT_FALSE(c->GetValues(0, 2, nullptr));
    EXPECT_EQ(out[0], -7.0f);
    EXPECT_EQ(out[1], -7.0f);
}

TEST(KeyframeEvaluation, OneSampleRunsAreExactNotNaN) {
    // Keyframes on consecutive samples make runs of one sample, whose step would be 0/0.
    const auto c = MakeCurve();
    // The gap from 4 to 6 is the one segment with a sample inside it: t = 5 gives 0.25, halfway
    // from 0.5 to 0.0. Sample 7 lies after the last keyframe and stays at 0.0.
    Fill(*c, {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}, {3, 0.5f}, {4, 0.5f}, {6, 0.0f}});
    const auto block = Block(*c, 0, 8);
    const std::vector<float> expected = {0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(block[i], expected[i]) << i;
    // Asks for the same samples one at a time, so that each call begins and ends on the same
    // sample. The -1 preset matches no expected value, so an unwritten result can't pass.
    for (std::int64_t s = 0; s < 8; ++s) {
        float one = -1.0f;
        ASSERT_TRUE(c->GetValues(s, 1, &one));
        EXPECT_TRUE(std::isfinite(one));
        EXPECT_FLOAT_EQ(one, expected[s]) << s;
    }
}

// Splitting a range into several calls must not change the curve: each call has to find its own
// place in the segment it starts in.
TEST(KeyframeEvaluation, BlocksOfAnySizeJoinWithoutASteps) {
    std::mt19937 random(99);
    const auto c = MakeCurve();
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    // Gaps run from 1 to 997 samples, so that one-sample runs and long ramps can both occur. The
    // fixed seed makes the generator's sequence repeatable.
    for (std::int64_t t = 0; t < 20000; t += 1 + static_cast<std::int64_t>(random() % 997))
        c->InsertKeyframe(t, value(random), false, false);
    // Runs from -300 to 20699. Every keyframe lies below 20000, so the flat parts on both sides
    // are covered too.
    const auto whole = Block(*c, -300, 21000);
    std::vector<float> pieces(whole.size());
    std::size_t done = 0;
    while (done < pieces.size()) {
        // Pieces hold 1 to 700 samples and the last is cut to what remains. Each is at least 1, so
        // the loop ends and GetValues never gets a zero count.
        const std::size_t n = std::min<std::size_t>(1 + random() % 700, pieces.size() - done);
        ASSERT_TRUE(c->GetValues(-300 + static_cast<std::int64_t>(done), static_cast<std::int64_t>(n),
                                 pieces.data() + done));
        done += n;
    }
    // A small tolerance is allowed because a ramp entered at another sample may round differently.
    // The spline tests below compare block and single values exactly.
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(pieces[i], whole[i], 1e-6f) << i;
    // And both agree with the per-sample value.
    for (std::size_t i = 0; i < whole.size(); i += 13)
        ASSERT_NEAR(whole[i], c->GetValue(-300 + static_cast<std::int64_t>(i)), 1e-6f) << i;
}

// ---------------------------------------------------------------------------
// Spline

TEST(KeyframeSpline, TwoPointsOnTheRangeEndsGiveNoSplineAThirdMakesOne) {
    const auto c = MakeProbe();
    // The arguments are a start and a length, so this range ends at 1000. A keyframe on either end
    // leaves no room for an extra point, and two points alone make no spline.
    c->SetSampleRange(0, 1000);
    c->InsertKeyframe(0, 0.2f, false, false);
    c->InsertKeyframe(1000, 0.8f, false, false);
    c->EnableSplines(true);
    EXPECT_FALSE(c->CanShowSplines());
    EXPECT_EQ(c->GetBezier(), nullptr);
    EXPECT_FLOAT_EQ(c->GetValue(500), 0.5f); // linear
    c->InsertKeyframe(500, 0.3f, false, false);
    EXPECT_TRUE(c->CanShowSplines());
    ASSERT_NE(c->GetBezier(), nullptr);
    EXPECT_EQ(c->GetBezier()->GetPointCount(), 3);
}

TEST(KeyframeSpline, RangeEndsAddAStartAndAnEndPoint) {
    const auto c = MakeProbe();
    c->SetSampleRange(0, 1000);
    c->InsertKeyframe(100, 0.2f, false, false);
    c->InsertKeyframe(900, 0.8f, false, false);
    c->EnableSplines(true);
    ASSERT_TRUE(c->CanShowSplines());
    // Two keyframes plus the added points at 0 and 1000.
    EXPECT_EQ(c->GetBezier()->GetPointCount(), 4);
    EXPECT_FLOAT_EQ(c->GetValue(0), 0.2f);
    EXPECT_FLOAT_EQ(c->GetValue(50), 0.2f); // flat lead-in to the first keyframe
    EXPECT_FLOAT_EQ(c->GetValue(950), 0.8f);
    EXPECT_FLOAT_EQ(c->GetValue(100), 0.2f);
    EXPECT_FLOAT_EQ(c->GetValue(900), 0.8f);
}

// Three keyframes would be enough points, but equal values leave nothing to curve. Evaluation must
// then return exactly 0.5 inside and outside the range.
TEST(KeyframeSpline, EqualValuesGiveNoSpline) {
    const auto c = MakeCurve();
    c->SetSampleRange(0, 1000);
    Fill(*c, {{100, 0.5f}, {400, 0.5f}, {800, 0.5f}});
    c->EnableSplines(true);
    EXPECT_FALSE(c->CanShowSplines());
    for (float v : Block(*c, -100, 1200)) EXPECT_EQ(v, 0.5f);
}

TEST(KeyframeSpline, PassesThroughItsKeyframesAndStaysWithinTheirValues) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial) {
        const auto c = MakeCurve();
        c->SetSampleRange(0, 48000);
        std::int64_t t = 500;
        // Start from the opposite ends, so that the first value replaces both. The forced 1.0 and
        // 0.0 keyframes make the final bounds 0 and 1 in each trial.
        float lo = 1.0f;
        float hi = 0.0f;
        for (int i = 0; i < 20; ++i) {
            // Full-scale jumps between neighbours: an ordinary cubic spline overshoots here.
            const float v = (i % 4 == 1) ? 1.0f : (i % 4 == 3 ? 0.0f : value(random));
            c->InsertKeyframe(t, v, false, false);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            // Gaps are 100 to 3099 samples, so times strictly rise and no keyframe lands on
            // another.
            t += 100 + static_cast<std::int64_t>(random() % 3000);
        }
        c->EnableSplines(true);
        ASSERT_TRUE(c->CanShowSplines());
        for (auto it = c->Begin(); it != c->End(); ++it)
            ASSERT_FLOAT_EQ(c->GetValue(it->time), it->value) << "trial " << trial << " t " << it->time;
        // After the loop t is one gap past the last keyframe. The block runs from -1000 to t +
        // 999, so the bounds are checked on both flat ends as well.
        const auto block = Block(*c, -1000, t + 2000);
        for (std::size_t i = 0; i < block.size(); ++i) {
            ASSERT_GE(block[i], lo) << "trial " << trial << " sample " << i;
            ASSERT_LE(block[i], hi) << "trial " << trial << " sample " << i;
        }
        for (std::size_t i = 0; i < block.size(); i += 97)
            ASSERT_EQ(block[i], c->GetValue(-1000 + static_cast<std::int64_t>(i))) << i;
        // Smooth, not linear: somewhere between keyframes the spline leaves the line.
        bool differsFromLine = false;
        // The block keeps the spline's values, so with splines off GetValue supplies the straight
        // line to compare them with. This must come after the exact comparison above, which needs
        // splines on.
        c->EnableSplines(false);
        for (std::size_t i = 0; i < block.size() && !differsFromLine; i += 11)
            differsFromLine = std::fabs(block[i] - c->GetValue(-1000 + static_cast<std::int64_t>(i))) > 1e-3f;
        EXPECT_TRUE(differsFromLine);
    }
}

TEST(KeyframeSpline, KeyframesOutsideTheRangeKeepTheCurveOnThem) {
    const auto c = MakeProbe();
    // The range is 500 to 600, and its ends coincide with the two middle keyframes.
    c->SetSampleRange(500, 100); // keyframes on both sides of the range
    Fill(*c, {{100, 0.2f}, {500, 0.9f}, {600, 0.1f}, {900, 0.6f}});
    c->EnableSplines(true);
    ASSERT_TRUE(c->CanShowSplines());
    EXPECT_EQ(c->GetBezier()->GetPointCount(), 4); // no extra point lands among the keyframes
    for (auto it = c->Begin(); it != c->End(); ++it) EXPECT_FLOAT_EQ(c->GetValue(it->time), it->value);
    const auto block = Block(*c, 0, 1000);
    for (float v : block) {
        ASSERT_GE(v, 0.1f);
        ASSERT_LE(v, 0.9f);
    }

    // The default range (0, 0) lies before all keyframes: a lead-in point only.
    const auto d = MakeProbe();
    Fill(*d, {{100, 0.2f}, {900, 0.8f}});
    d->EnableSplines(true);
    ASSERT_TRUE(d->CanShowSplines());
    EXPECT_EQ(d->GetBezier()->GetPointCount(), 3);
    EXPECT_FLOAT_EQ(d->GetValue(50), 0.2f);
    EXPECT_FLOAT_EQ(d->GetValue(900), 0.8f);
}

TEST(KeyframeSpline, IsRebuiltLazilyAndReusedWhenNothingChanged) {
    const auto c = MakeProbe();
    c->SetSampleRange(0, 100);
    Fill(*c, {{10, 0.1f}, {50, 0.9f}, {90, 0.3f}});
    EXPECT_EQ(c->GetBezier(), nullptr); // splines off
    EXPECT_FALSE(c->CanShowSplines());
    c->EnableSplines(true);
    EXPECT_FALSE(c->IsModified());
    // The address is kept to tell a reused spline from a rebuilt one, and the value at 30 to show
    // that the reused one still evaluates the same.
    const dsp::CBezier* first = c->GetBezier();
    ASSERT_NE(first, nullptr);
    const float before = c->GetValue(30);

    c->EnableSplines(false);
    // Sample 30 is halfway from 10 to 50, so the line gives 0.1 + 0.8 * 20 / 40 = 0.5.
    EXPECT_FLOAT_EQ(c->GetValue(30), 0.1f + 0.8f * 0.5f); // linear while off
    c->EnableSplines(true);
    EXPECT_EQ(c->GetBezier(), first); // reused
    EXPECT_EQ(c->GetValue(30), before);

    // The insert only marks the curve as modified. The next GetValue rebuilds the spline and
    // clears the mark, so the order of these checks matters.
    c->InsertKeyframe(30, 0.5f, false, false);
    EXPECT_TRUE(c->IsModified());
    EXPECT_FLOAT_EQ(c->GetValue(30), 0.5f); // rebuilt on evaluation
    EXPECT_FALSE(c->IsModified());

    c->SetKeyframes(Set({{10, 0.4f}, {90, 0.4f}}), false);
    EXPECT_FALSE(c->CanShowSplines()); // all equal: destroyed
    EXPECT_EQ(c->GetBezier(), nullptr);
}

TEST(KeyframeSpline, SetSampleRangeRebuildsWhileSplinesAreOn) {
    const auto c = MakeProbe();
    Fill(*c, {{100, 0.2f}, {200, 0.8f}});
    // Start 100 and length 100 put the range's ends at 100 and 200, right on the two keyframes.
    c->SetSampleRange(100, 100); // splines off: stored, no spline
    EXPECT_TRUE(c->IsModified());
    c->EnableSplines(true);
    EXPECT_FALSE(c->CanShowSplines()); // both keyframes on the range's ends
    // Widening the range moves its ends off the keyframes, which adds points at 0 and 300: two
    // plus two gives the four checked below. IsModified is asked first, so that no later query can
    // be what cleared it.
    c->SetSampleRange(0, 300);
    EXPECT_FALSE(c->IsModified()); // rebuilt at once
    EXPECT_TRUE(c->CanShowSplines());
    EXPECT_EQ(c->GetBezier()->GetPointCount(), 4);
}

TEST(KeyframeSpline, LongBlocksMatchPerSampleValues) {
    const auto c = MakeCurve();
    c->SetSampleRange(0, 65536);
    // The values step through tenths as 0.0, 0.7, 0.4, 0.1, 0.8 and so on, so neighbours always
    // differ. The last keyframe is at 1000 + 19 * 3200 = 61800, inside the range, so the block
    // also covers a lead-in and a tail.
    for (int i = 0; i < 20; ++i)
        c->InsertKeyframe(1000 + i * 3200, (i * 7 % 10) / 10.0f, false, false);
    c->EnableSplines(true);
    ASSERT_TRUE(c->CanShowSplines());
    const auto block = Block(*c, 0, 65536);
    for (std::int64_t t = 0; t < 65536; t += 5) ASSERT_EQ(block[t], c->GetValue(t)) << t;
}

} // namespace
