/*
 * Exercises a holder that keeps noise reduction settings, a captured noise print of three tables
 * per channel, and a control point curve from which it fills a lookup table. Most tests stamp the
 * print with known values, do something to the holder and then check whether the stamp survived,
 * since reallocating zeroes the tables. Others follow the state through its ways in and out:
 * indexed parameters, the profile record, the save stack, favourite editing and record copies. The
 * last ones check the plot computed from the print and the curve.
 */
#include "components/restoration/CNoNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using kwc::components::nonoise::CapturePlotPoint;
using kwc::components::nonoise::CNoNoise;
using kwc::components::nonoise::CNoNoisePtr;
using kwc::components::nonoise::ControlPoint;
using dsp::nonoise::NRPROFILEDATA2;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Marks every table of every channel with a value of its own, so a copy or a
// loss shows.
void FillPrint(CNoNoise& h, double base = 1.0) {
    auto& r = h.GetNoNoise();
    for (int c = 0; c < r.channelCount; ++c)
        for (int k = 0; k < r.fftSize; ++k) {
            // Table A differs by channel and by bin, the other two only by channel. With base 1,
            // channel 1 and bin 5 this gives 2.005, 1.5 and 3. A second base tells the prints of
            // two holders apart.
            r.tableA[c][k] = base + c + k * 1e-3;
            r.tableB[c][k] = base / 2 + c;
            r.tableC[c][k] = base * 2 + c;
        }
}

// Recomputes the same expressions as FillPrint, so exact comparison holds. It walks the holder's
// current sizes, so a test that cares about the shape must check the sizes as well.
bool PrintIntact(const CNoNoise& h, double base = 1.0) {
    const auto& r = h.GetNoNoise();
    for (int c = 0; c < r.channelCount; ++c)
        for (int k = 0; k < r.fftSize; ++k)
            if (r.tableA[c][k] != base + c + k * 1e-3 || r.tableC[c][k] != base * 2 + c) return false;
    return true;
}

TEST(CNoNoise, StartsWithTheDefaultRowAndTheDefaultCurve) {
    CNoNoise h;
    // One value per parameter index, 0 to 11, in order; an index outside that range reads as 0.
    const float row0[] = {4096, 1, 65, 7, 4000, 1, 0, 1, 40, 0, 44100, 2};
    for (long i = 0; i < CNoNoise::kParameterCount; ++i) EXPECT_EQ(h.GetParameter(i), row0[i]) << i;
    EXPECT_EQ(h.GetParameter(12), 0.0f);
    EXPECT_EQ(h.GetParameter(-1), 0.0f);
    EXPECT_FALSE(h.HasNoisePrint());
    EXPECT_FALSE(h.GetUseSplineCurves());
    EXPECT_FALSE(h.GetIsInFavoriteEditMode());

    // As Noise Reduction lists the curve: point 1 sits at 1.0 (its index 14)
    // and there is no point 2 (index 16 reads -1 there).
    std::vector<ControlPoint> points;
    h.GetControlPoints(points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (ControlPoint{0.0, 0.5}));
    EXPECT_EQ(points[1], (ControlPoint{1.0, 0.5}));
    // Level 0.5 everywhere: the curve table holds 0 in entries 1 .. half - 1.
    const auto& r = h.GetNoNoise();
    for (int k = 1; k < 2048; ++k) ASSERT_EQ(r.curveTable[k], 0.0f) << k;
}

// One write and the value read back from the same index, given raw and not normalized.
struct ParameterCase {
    long index;
    float value;
    float expected;
};

class CNoNoiseParameterTest : public ::testing::TestWithParam<ParameterCase> {};

// Each case gets a fresh holder, so a write that is refused reads back as the default.
TEST_P(CNoNoiseParameterTest, StoresTheRawValueAsItsFieldKeepsIt) {
    const ParameterCase c = GetParam();
    CNoNoise h;
    h.SetParameter(c.index, c.value);
    EXPECT_EQ(h.GetParameter(c.index), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CNoNoiseParameterTest,
    ::testing::Values(ParameterCase{0, 2048.9f, 2048}, ParameterCase{1, 2.9f, 2}, ParameterCase{2, 12.5f, 12.5f},
                      ParameterCase{3, -1.5f, -1}, ParameterCase{3, 70000.0f, 70000 - 65536},
                      ParameterCase{4, 100.7f, 100}, ParameterCase{5, 0.25f, 0.25f}, ParameterCase{6, -3.0f, -3.0f},
                      ParameterCase{7, 1.5f, 1.5f}, ParameterCase{8, 12.0f, 12.0f}, ParameterCase{9, 1.0f, 1},
                      ParameterCase{9, 0.999f, 0}, ParameterCase{9, 2.0f, 0}, ParameterCase{10, 96000.0f, 44100},
                      ParameterCase{11, 6.0f, 6}, ParameterCase{3, kNaN, 7}, ParameterCase{1, kNaN, 1}));

TEST(CNoNoise, EverySetParameterRefreshesTheProfileRecordButNotItsPoints) {
    CNoNoise h;
    h.SetParameter(3, 9);
    h.SetParameter(7, 0.75f);
    h.SetParameter(4, 300);
    h.SetParameter(2, 50);
    NRPROFILEDATA2 p{};
    h.GetNRProfile(p);
    EXPECT_EQ(p.parameter3, 9.0);
    EXPECT_EQ(p.curveOffset, 0.75);
    EXPECT_EQ(p.snapshots, 300);
    EXPECT_EQ(p.parameter2, 50.0);
    // The default curve has two points, yet setting parameters does not copy them into the record.
    EXPECT_EQ(p.pointCount, 0);

    // An index it ignores still refreshes: a field changed behind its back shows.
    h.GetNoNoise().parameter8 = 3.0;
    h.SetParameter(10, 1.0f);
    h.GetNRProfile(p);
    EXPECT_EQ(p.parameter8, 3.0);
}

// Sizes that would leave the record without usable arrays are ignored, and
// so is a non-finite value; the print survives.
TEST(CNoNoise, UnusableSizesAreIgnoredAndThePrintSurvives) {
    CNoNoise h;
    // A small size keeps filling and checking the tables cheap, and it differs from the default
    // 4096, so a fall back to defaults would show.
    h.SetFFTSize(64);
    FillPrint(h);
    const struct {
        long index;
        float value;
    } cases[] = {{0, 0.0f}, {0, -512.0f}, {0, 40000.0f /* low 16 bits: -25536 */}, {0, kNaN},
                 {11, 0.0f}, {11, 33.0f}, {11, 32768.0f /* -32768 */}, {11, kNaN},
                 {4, -1.0f}, {4, kNaN}, {4, std::numeric_limits<float>::infinity()}};
    for (const auto& c : cases) {
        h.SetParameter(c.index, c.value);
        EXPECT_EQ(h.GetFFTSize(), 64) << c.index << " " << c.value;
        EXPECT_EQ(h.GetChannelCount(), 2) << c.index << " " << c.value;
        EXPECT_EQ(h.GetParameter(4), 4000.0f) << c.index << " " << c.value;
        // An intact print also proves that nothing was reallocated on the way to refusing the
        // value.
        EXPECT_TRUE(PrintIntact(h)) << c.index << " " << c.value;
    }
}

TEST(CNoNoise, OnlyASizeThatChangesReallocates) {
    CNoNoise h;
    h.SetFFTSize(64);
    FillPrint(h);
    h.SetFFTSize(64);
    h.SetChannelCount(2);
    h.SetSnapshots(4000);
    // 64.5 truncates to 64, the current size, so it must not count as a change.
    h.SetParameter(0, 64.5f);
    EXPECT_TRUE(PrintIntact(h));

    // The snapshot count is part of the allocation too: changing it alone replaces the tables and
    // loses the print.
    h.SetSnapshots(10);
    EXPECT_FALSE(PrintIntact(h));
    EXPECT_EQ(h.GetNoNoise().tableA[1][5], 0.0); // reallocated tables are zero

    h.SetChannelCount(5);
    EXPECT_EQ(h.GetNoNoise().allocatedChannels, 5);
    h.SetFFTSize(128);
    const auto& r = h.GetNoNoise();
    EXPECT_EQ(r.allocatedFFTSize, 128);
    // The curve table is rebuilt only when the curve or the print changes.
    r.tableA[4][127] = 1.0; // every table of every channel exists
}

TEST(CNoNoise, FlagsAndTheFileName) {
    CNoNoise h;
    h.SetOutputNoiseOnly(true);
    // The flag has no storage of its own to check: it shows as parameter 1, with 2 for noise only
    // and 1 for normal output.
    EXPECT_EQ(h.GetParameter(1), 2.0f);
    EXPECT_TRUE(h.GetOutputNoiseOnly());
    h.SetOutputNoiseOnly(false);
    EXPECT_EQ(h.GetParameter(1), 1.0f);
    h.SetHasNoisePrint(true);
    EXPECT_TRUE(h.HasNoisePrint());

    const std::string longName(400, 'x');
    h.SetFileName(longName.c_str());
    // The 400 characters are cut to 255 and still end in a terminator, or strlen would run on.
    EXPECT_EQ(std::strlen(h.GetFileName()), 255u);
    // A null name clears the stored one.
    h.SetFileName(nullptr);
    EXPECT_STREQ(h.GetFileName(), "");
}

// A curve, the position to look up and the result, which is the level L rescaled from 0..1 to
// -1..1.
struct LevelCase {
    const char* name;
    std::vector<ControlPoint> curve;
    double position;
    double expected; // 2L - 1
};

class CNoNoiseLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(CNoNoiseLevelTest, LevelLookup) {
    const LevelCase& c = GetParam();
    CNoNoise h;
    h.SetControlPoints(c.curve);
    // The tolerance allows for rounding in the interpolation only.
    EXPECT_NEAR(h.GetLevelAt(c.position), c.expected, 1e-12);
}

// Tent at 0.25 is halfway up its first segment: level 0.5, so the result is 0. A position that no
// segment covers, or a curve with fewer than two points, counts as level 0 and gives -1. In
// EndsOfTheAxisUseTheFirstTwoPoints the line through the first two points gives 0.2 + 0.8 * 0.75 =
// 0.8, hence 0.6; the segment that covers the position would have given 0.7 and 0.4.
INSTANTIATE_TEST_SUITE_P(
    Curves, CNoNoiseLevelTest,
    ::testing::Values(
        LevelCase{"Flat", {{0, 0.5}, {1, 0.5}}, 0.3, 0.0},
        LevelCase{"Tent", {{0, 0}, {0.5, 1}, {1, 0}}, 0.25, 0.0},
        LevelCase{"TentTop", {{0, 0}, {0.5, 1}, {1, 0}}, 0.5, 1.0},
        LevelCase{"RampEnd", {{0, 0}, {1, 1}}, 1.0, 1.0},
        LevelCase{"BeyondTheLastPoint", {{0, 0}, {0.5, 1}}, 0.75, -1.0},
        LevelCase{"OnePoint", {{0.5, 1}}, 0.5, -1.0},
        LevelCase{"NoPoints", {}, 0.5, -1.0},
        LevelCase{"TwoPointsOnOnePosition", {{0.2, 0}, {0.2, 1}, {1, 1}}, 0.1, 0.0},
        LevelCase{"UnsortedTakesTheLaterLevel", {{0.6, 0.2}, {0.4, 1.0}}, 0.3, 1.0},
        // p0 at 0 and p1 at 1 that are not the first two: the first two points lead.
        LevelCase{"EndsOfTheAxisUseTheFirstTwoPoints", {{0, 0.2}, {0.5, 0.6}, {0, 0.4}, {1, 0.8}}, 0.75, 0.6},
        // ... and when those two share a position (0 / 0), the segment itself does.
        LevelCase{"FirstTwoOnOnePosition", {{0, 0}, {0, 0}, {0, 0.5}, {1, 0}}, 0.5, -0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CNoNoise, CurveTableFollowsTheCurve) {
    CNoNoise h;
    h.SetFFTSize(16);
    // The reference stays good across the size changes below because the arrays are replaced
    // inside the same record. Read curveTable through r each time and do not keep the pointer
    // itself.
    const auto& r = h.GetNoNoise();
    h.SetControlPoints({{0, 0}, {1, 1}});
    // With size 16 the half is 8, so entry k stands for position k / 8; entry 4 gets 2 * 0.5 - 1 =
    // 0.
    for (int k = 1; k < 8; ++k) EXPECT_FLOAT_EQ(r.curveTable[k], 2.0f * (k / 8.0f) - 1.0f) << k;
    EXPECT_EQ(r.curveTable[0], 0.0f); // entry 0 and those from half on are not written
    EXPECT_EQ(r.curveTable[8], 0.0f);

    // Every entry is the level lookup at its bin, for an unsorted curve too.
    const std::vector<ControlPoint> jumbled = {{0.1, 0.3}, {0.6, 0.9}, {0.3, 0.2}, {0.3, 0.7}, {0.9, 0.1},
                                               {0.8, 0.4}, {1.0, 0.6}};
    // The larger size gives 127 positions, enough to fall between all these closely spaced points.
    h.SetFFTSize(256);
    h.SetControlPoints(jumbled);
    for (int k = 1; k < 128; ++k) ASSERT_FLOAT_EQ(r.curveTable[k], static_cast<float>(h.GetLevelAt(k / 128.0))) << k;
    h.SetFFTSize(16);

    // No point at all: -1 in every written entry.
    h.SetControlPoints({});
    for (int k = 1; k < 8; ++k) EXPECT_EQ(r.curveTable[k], -1.0f) << k;

    // With spline curves on, the table and the lookup both read -1, although this curve lies at
    // level 1 and would otherwise give 1.
    h.SetUseSplineCurves(true);
    h.SetControlPoints({{0, 1}, {1, 1}});
    for (int k = 1; k < 8; ++k) EXPECT_EQ(r.curveTable[k], -1.0f) << k;
    EXPECT_EQ(h.GetLevelAt(0.5), -1.0);

    // Points far outside 0..1 give finite entries (held at the float range).
    h.SetUseSplineCurves(false);
    // The first segment rises by 2e300 over 1e-300, which overflows a double. Infinities met while
    // interpolating could combine into NaN, which is what the loop looks for.
    h.SetControlPoints({{0, -1e300}, {1e-300, 1e300}, {1, 0}});
    for (int k = 1; k < 8; ++k) EXPECT_FALSE(std::isnan(r.curveTable[k])) << k;

    h.InitControlPoints();
    for (int k = 1; k < 8; ++k) EXPECT_EQ(r.curveTable[k], 0.0f) << k;
}

TEST(CNoNoise, FFTSizesOfTwoAndThreeLeaveTheCurveTableUntouched) {
    // Half of 2 and half of 3 are both 1 in whole numbers, so the range 1 to half - 1 is empty.
    for (long size : {2L, 3L}) {
        CNoNoise h;
        h.SetFFTSize(size);
        // A marker value: the curve set next lies at level 1 and would write 1.0 over it.
        h.GetNoNoise().curveTable[1] = 0.25f;
        h.SetControlPoints({{0, 1}, {1, 1}});
        EXPECT_EQ(h.GetNoNoise().curveTable[1], 0.25f) << size;
    }
}

TEST(CNoNoise, RestoreUndoesEverythingSinceSaveAndCleanUpOnlyDrops) {
    CNoNoise h;
    h.SetFFTSize(32);
    FillPrint(h);
    h.SetParameter(8, 12.0f);
    h.SetControlPoints({{0, 0.25}, {1, 0.75}});
    const float tableBefore = h.GetNoNoise().curveTable[5];
    // Save puts the whole state on a stack; the depth shows that one entry is waiting.
    ASSERT_TRUE(h.Save());
    EXPECT_EQ(h.GetSnapshotDepth(), 1u);

    // Changing the size throws the print away, so Restore has to bring back the tables and their
    // old size, not just the parameters.
    h.SetFFTSize(64);
    h.SetParameter(8, 3.0f);
    h.InitControlPoints();
    h.Restore();
    EXPECT_EQ(h.GetSnapshotDepth(), 0u);
    EXPECT_EQ(h.GetFFTSize(), 32);
    EXPECT_TRUE(PrintIntact(h));
    EXPECT_EQ(h.GetParameter(8), 12.0f);
    std::vector<ControlPoint> points;
    h.GetControlPoints(points);
    EXPECT_EQ(points, (std::vector<ControlPoint>{{0, 0.25}, {1, 0.75}}));
    EXPECT_EQ(h.GetNoNoise().curveTable[5], tableBefore);

    ASSERT_TRUE(h.Save());
    h.SetParameter(8, 5.0f);
    // CleanUp discards the saved state without applying it, so the later value 5 stays.
    h.CleanUp();
    EXPECT_EQ(h.GetSnapshotDepth(), 0u);
    EXPECT_EQ(h.GetParameter(8), 5.0f);

    h.Restore(); // empty stack: nothing
    h.CleanUp();
    EXPECT_EQ(h.GetParameter(8), 5.0f);
}

TEST(CNoNoise, SetNoNoiseCopiesDeeplyAndIgnoresItsOwnRecord) {
    CNoNoise source;
    source.SetFFTSize(16);
    source.SetChannelCount(3);
    FillPrint(source, 5.0);
    source.GetNoNoise().parameter8 = 9.0;

    CNoNoise h;
    // A copy that released the target's arrays first would destroy its own source here.
    h.SetNoNoise(h.GetNoNoise()); // its own record: nothing happens
    h.SetNoNoise(source.GetNoNoise());
    EXPECT_EQ(h.GetChannelCount(), 3);
    EXPECT_EQ(h.GetParameter(8), 9.0f);
    // Different pointers show that the tables were copied and not shared with the source.
    EXPECT_NE(h.GetNoNoise().tableA, source.GetNoNoise().tableA);
    EXPECT_TRUE(PrintIntact(h, 5.0));

    // A record whose arrays were not made for its sizes is refused.
    dsp::nonoise::NONOISE hollow = source.GetNoNoise();
    // Only the stated size changes, while the arrays still have room for 16 entries. Copying 1024
    // would read past their end.
    hollow.fftSize = 1024;
    h.SetNoNoise(hollow);
    EXPECT_EQ(h.GetFFTSize(), 16);
}

TEST(CNoNoise, MaskedSetNoNoiseCopiesOnlyTheMarkedChannelsOfTheSameShape) {
    CNoNoise source, h;
    for (CNoNoise* x : {&source, &h}) {
        x->SetFFTSize(16);
        x->SetChannelCount(3);
    }
    FillPrint(source, 5.0);
    FillPrint(h, 1.0);
    source.GetNoNoise().parameter8 = 9.0;
    // Any nonzero entry marks a channel, so 2 counts just like 1.
    const int mask[] = {1, 0, 2};
    h.SetNoNoise(source.GetNoNoise(), mask, 3);
    const auto& r = h.GetNoNoise();
    EXPECT_EQ(r.tableA[0][3], source.GetNoNoise().tableA[0][3]);
    // Channel 1 keeps 1 * 2 + 1 = 3, where the source would have given 11.
    EXPECT_EQ(r.tableC[1][3], 2.0 + 1); // kept
    EXPECT_EQ(r.tableB[2][3], source.GetNoNoise().tableB[2][3]);
    EXPECT_EQ(h.GetParameter(8), 40.0f); // parameters are not copied

    // Another count than both holders': the whole record is copied.
    h.SetNoNoise(source.GetNoNoise(), mask, 2);
    EXPECT_TRUE(PrintIntact(h, 5.0));
    EXPECT_EQ(h.GetParameter(8), 9.0f);
}

TEST(CNoNoise, CopyCaptureResultMarksThePrintAndKeepsTheTables) {
    CNoNoise h;
    h.SetFFTSize(16);
    FillPrint(h);
    // A stale value, there to show that the curve table is rebuilt.
    h.GetNoNoise().curveTable[3] = 7.0f;
    // No channel is marked, yet the holder still counts as having a print afterwards.
    const int mask[] = {0, 0};
    h.CopyCaptureResult(mask, 2);
    EXPECT_TRUE(h.HasNoisePrint());
    EXPECT_TRUE(PrintIntact(h));
    EXPECT_EQ(h.GetNoNoise().curveTable[3], 0.0f); // rebuilt from the curve
}

TEST(CNoNoise, SetNRProfileTakesTheParametersButKeepsTheCurve) {
    CNoNoise h;
    h.SetControlPoints({{0, 0.1}, {0.5, 0.9}, {1, 0.3}});
    NRPROFILEDATA2 p{};
    // The fraction is dropped and 70001 wraps to 70001 - 65536 = 4465.
    p.parameter3 = 70001.9; // low 16 bits of 70001
    p.parameter5 = 2.5;
    p.parameter6 = 3.5;
    p.curveOffset = 0.5;
    p.parameter8 = 20.0;
    p.parameter2 = 80.0;
    p.logPlot = 1;
    p.snapshots = 40000; // read as 16 bits: -25536
    // The record brings a curve of its own, which must not replace the holder's three points.
    p.pointCount = 1;
    p.points[0][0] = 123;
    h.SetNRProfile(p);
    EXPECT_EQ(h.GetParameter(3), 70001.0f - 65536.0f);
    EXPECT_EQ(h.GetParameter(5), 2.5f);
    EXPECT_EQ(h.GetParameter(6), 3.5f);
    EXPECT_EQ(h.GetParameter(7), 0.5f);
    EXPECT_EQ(h.GetParameter(8), 20.0f);
    EXPECT_EQ(h.GetParameter(2), 80.0f);
    EXPECT_EQ(h.GetParameter(9), 1.0f);
    EXPECT_EQ(h.GetParameter(4), -25536.0f);
    // The snapshot field changes, but the arrays keep the size they were made with, so the two
    // numbers can differ after this call.
    EXPECT_EQ(h.GetNoNoise().allocatedSnapshots, 4000); // no reallocation

    NRPROFILEDATA2 back{};
    h.GetNRProfile(back);
    ASSERT_EQ(back.pointCount, 3); // the current curve, not the record's
    // Points come back as integers, with positions scaled by 16384 and levels by 2000: 0.5 becomes
    // 8192, 0.9 becomes 1800 and 0.3 becomes 600.
    EXPECT_EQ(back.points[1][0], 8192);
    EXPECT_EQ(back.points[1][1], 1800);
    EXPECT_EQ(back.points[2][1], 600);
    // Entries past the point count stay zero.
    EXPECT_EQ(back.points[3][0], 0);

    // A parameter 3 that has no integer value keeps the current one.
    p.parameter3 = std::numeric_limits<double>::quiet_NaN();
    h.SetNRProfile(p);
    EXPECT_EQ(h.GetParameter(3), 70001.0f - 65536.0f);
}

TEST(CNoNoise, FavouriteEditingPutsProfileCurveAndFlagBack) {
    CNoNoise h;
    h.SetFFTSize(16);
    FillPrint(h);
    h.SetHasNoisePrint(false);
    std::uint64_t size = 0;
    const unsigned char* blob = h.GetProfileSettings(size);
    // The bytes are copied out at once, because the pointer leads into the holder's own data and
    // the edits below may change it.
    const std::vector<unsigned char> before(blob, blob + size);

    // Profile and curve are saved by separate calls and restored by separate calls, so an edit
    // needs both pairs.
    h.SaveProfileBeforeFavoriteEdit();
    h.SaveControlPointsBeforeFavoriteEdit();
    EXPECT_TRUE(h.GetIsInFavoriteEditMode());
    h.SetParameter(8, 1.0f);
    // This drops the print, so the restore has to recover table contents and the old size as well.
    h.SetFFTSize(32);
    h.SetControlPoints({{0, 1}, {1, 0}});
    h.SetHasNoisePrint(true);

    h.RestoreProfileAfterFavoriteEdit();
    h.RestoreControlPointsAfterFavoriteEdit();
    EXPECT_FALSE(h.GetIsInFavoriteEditMode());
    EXPECT_FALSE(h.HasNoisePrint());
    blob = h.GetProfileSettings(size);
    // Comparing the raw bytes covers every field of the settings at once.
    EXPECT_EQ(std::vector<unsigned char>(blob, blob + size), before);
    EXPECT_TRUE(PrintIntact(h));
}

TEST(CNoNoise, CapturePlotNeedsAPrintAChannelAndARange) {
    CNoNoise h;
    // The vector starts with three entries, so finding it empty shows that the call cleared it.
    std::vector<CapturePlotPoint> plot(3);
    h.GetCapturePlot(0, 0.0f, -100.0f, plot);
    EXPECT_TRUE(plot.empty());

    h.SetHasNoisePrint(true);
    // Channel 2 and channel -1 lie just outside the two default channels; the other two ranges
    // have no height or run upside down.
    for (auto [channel, top, bottom] : {std::tuple{2L, 0.0f, -100.0f}, std::tuple{-1L, 0.0f, -100.0f},
                                        std::tuple{0L, -100.0f, -100.0f}, std::tuple{0L, -100.0f, 0.0f}}) {
        // Refilled each round, because the previous call emptied it.
        plot.resize(3);
        h.GetCapturePlot(channel, top, bottom, plot);
        EXPECT_TRUE(plot.empty()) << channel << " " << top << " " << bottom;
    }
}

TEST(CNoNoise, CapturePlotShowsThePrintAndTheThresholdCurve) {
    CNoNoise h;
    auto& r = h.GetNoNoise();
    // The three tables get levels 20 dB apart, so a curve drawn from the wrong table lands at a
    // clearly different height.
    for (int k = 0; k < 4096; ++k) {
        r.tableA[1][k] = 0.01;  // -40 dB
        r.tableB[1][k] = 0.001; // -60 dB
        r.tableC[1][k] = 0.1;   // -20 dB
    }
    h.SetHasNoisePrint(true);
    std::vector<CapturePlotPoint> plot;
    h.GetCapturePlot(1, 0.0f, -100.0f, plot);
    ASSERT_EQ(plot.size(), 2048u);
    // Plot entry i stands for bin i + 1, so entry 99 sits at 100 / 2048.
    EXPECT_FLOAT_EQ(plot[99].x, 100.0f / 2048.0f);
    // Height is the share of the range above the bottom: (-60 + 100) / 100 = 0.4, and -20 dB gives
    // 0.8 in the same way.
    EXPECT_NEAR(plot[99].yB, 0.4f, 1e-6);
    EXPECT_NEAR(plot[99].yC, 0.8f, 1e-6);
    // The default curve reads 0 and the offset is 1, so the threshold is at C.
    EXPECT_NEAR(plot[99].yCurve, 0.8f, 1e-6);
    const CapturePlotPoint& last = plot.back();
    // The final entry stays all zero, so the drawn bins end one before half the FFT size.
    EXPECT_EQ(last.x + last.yB + last.yC + last.yCurve, 0.0f);

    // Logarithmic axis over ten octaves: bin half / 2 lies at 0.9 of the way.
    h.SetParameter(9, 1.0f);
    h.GetCapturePlot(1, 0.0f, -100.0f, plot);
    const float lo = 2048.0f / 1024.0f;
    // Bin 1024 is one octave below the top of ten, hence 0.9. With the low end at 2 this gives (2
    // + 2046 * 0.9) / 2048, about 0.9001.
    EXPECT_NEAR(plot[1023].x, (lo + (2048.0f - lo) * 0.9f) / 2048.0f, 1e-6);
    EXPECT_NEAR(plot[0].x, lo / 2048.0f, 1e-6); // below the axis: held at its low end
}

} // namespace
