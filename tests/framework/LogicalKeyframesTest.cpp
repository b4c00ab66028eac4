// The saved form of keyframed curves: flattening, reading and cleaning
// keyframes that come from outside.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

#include "framework/LogicalKeyframes.h"

namespace kwc {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// LogicalKeyframe. Without it a failed list comparison would not show readable positions and
// values.
inline void PrintTo(const LogicalKeyframe& k, std::ostream* os) { *os << "(" << k.position << ", " << k.value << ")"; }
} // namespace kwc

namespace {

using kwc::LogicalKeyframe;
using List = std::vector<LogicalKeyframe>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(LogicalKeyframes, ASavedListReadsBackAsItWasWritten) {
    // The flat form alternates position and value, so five keyframes become ten floats. Exact
    // comparison is fair here because the values are only moved around, not computed.
    const List keyframes = {{0.0f, 0.0f}, {0.01f, 1.0f}, {0.5f, 4.7526875f}, {0.99f, 1.0f}, {1.0f, 0.0f}};
    const std::vector<float> flat = kwc::FlattenLogicalKeyframes(keyframes);
    EXPECT_EQ(flat, (std::vector<float>{0.0f, 0.0f, 0.01f, 1.0f, 0.5f, 4.7526875f, 0.99f, 1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(kwc::ReadLogicalKeyframes(flat), keyframes);
    EXPECT_TRUE(kwc::FlattenLogicalKeyframes({}).empty());
    EXPECT_TRUE(kwc::ReadLogicalKeyframes({}).empty());
}

TEST(LogicalKeyframes, ListsFromOutsideAreCleanedIntoTheShapeTheLibraryBuilds) {
    struct Case {
        const char* what;
        std::vector<float> list;
        List expected;
    };
    // Each list holds position and value pairs in turn. In the case with both ends outside and out
    // of order, -0.1 is nearer to 0 than -0.7, and 1.1 nearer to 1 than 1.2, so two of the four
    // outside pairs survive, in their original slots.
    const Case cases[] = {
        {"an unpaired last value is ignored", {0.0f, 0.5f, 1.0f}, {{0.0f, 0.5f}}},
        {"a single value is no keyframe", {0.25f}, {}},
        {"out of order: kept so", {0.75f, 1.0f, 0.25f, 0.2f, 0.5f, 0.3f, 0.25f, 0.4f},
         {{0.75f, 1.0f}, {0.25f, 0.2f}, {0.5f, 0.3f}, {0.25f, 0.4f}}},
        {"not finite: dropped",
         {kNaN, 1.0f, 0.1f, kNaN, 0.2f, kInf, -kInf, 0.5f, kInf, 0.5f, 0.5f, 0.5f},
         {{0.5f, 0.5f}}},
        {"before the start: the nearest moves to 0",
         {-2.0f, 0.9f, -0.5f, 0.1f, 0.5f, 1.0f},
         {{0.0f, 0.1f}, {0.5f, 1.0f}}},
        {"before the start with one at 0: dropped", {-0.5f, 0.1f, 0.0f, 0.3f, 0.5f, 1.0f}, {{0.0f, 0.3f}, {0.5f, 1.0f}}},
        {"after the end: the nearest moves to 1", {0.5f, 1.0f, 3.0f, 0.8f, 1.5f, 0.2f}, {{0.5f, 1.0f}, {1.0f, 0.2f}}},
        {"after the end with one at 1: dropped", {1.0f, 0.6f, 1.5f, 0.2f, 0.5f, 1.0f}, {{1.0f, 0.6f}, {0.5f, 1.0f}}},
        {"all outside on both sides", {-1.0f, 0.1f, 2.0f, 0.9f}, {{0.0f, 0.1f}, {1.0f, 0.9f}}},
        {"outside and out of order: the nearest stays where it was",
         {0.5f, 0.5f, -0.1f, 0.2f, 1.2f, 0.7f, -0.7f, 0.3f, 1.1f, 0.6f},
         {{0.5f, 0.5f}, {0.0f, 0.2f}, {1.0f, 0.6f}}},
        {"huge positions stay finite and in range", {-3e38f, 0.1f, 3e38f, 0.9f}, {{0.0f, 0.1f}, {1.0f, 0.9f}}},
    };
    for (const Case& c : cases) EXPECT_EQ(kwc::ReadLogicalKeyframes(c.list), c.expected) << c.what;
}

TEST(LogicalKeyframes, TheCallersCheckDropsValuesItCannotUse) {
    const auto nonNegative = [](float v) { return v >= 0.0f; };
    // The pair at position 0 goes because of its value -1. It is dropped whole, not raised to the
    // nearest allowed value.
    EXPECT_EQ(kwc::ReadLogicalKeyframes({0.0f, -1.0f, 0.5f, 0.5f, 1.0f, 2.0f}, nonNegative),
              (List{{0.5f, 0.5f}, {1.0f, 2.0f}}));
    // The list is cleaned in place and both rules apply: 1.2 moves to 1 because no keyframe holds
    // that position, -3 fails the check, and the late keyframe stays ahead of the one at 0.2.
    List keyframes = {{1.2f, 5.0f}, {0.4f, -3.0f}, {0.2f, 1.0f}};
    kwc::CleanLogicalKeyframes(keyframes, nonNegative);
    EXPECT_EQ(keyframes, (List{{1.0f, 5.0f}, {0.2f, 1.0f}}));
}

} // namespace
