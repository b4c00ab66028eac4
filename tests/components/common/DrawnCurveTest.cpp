// The drawn curve both curve-drawing filters share: how it is read between
// its pairs, how the list keeps ascending and ending at Nyquist when it grows
// or the sample rate changes, and its chunk written and read back.
#include "components/common/DrawnCurve.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

namespace dc = kwc::components::drawncurve;

// A pair count at 0, display range at 1 and 2, pairs from 3.
constexpr dc::CurveLayout kLayout{0, 3, 1, 2};

// Parameter values laid out as kLayout says: the count and the display range in the first three,
// then room for the longest list, so growing to kMaxPairs stays inside the array. The values are
// atomics because the curve functions take a span of atomics.
struct Values {
    std::array<std::atomic<float>, 3 + 2 * dc::kMaxPairs> v{};
    dc::StoredValues span() { return v; }
    // Writes the pairs from slot 0 and the count last. Slots past the new count keep what they
    // held, and X must be written before Y because the Y line advances i.
    void Pairs(std::initializer_list<std::pair<float, float>> pairs) {
        int i = 0;
        for (auto [x, y] : pairs) {
            v[static_cast<std::size_t>(kLayout.X(i))] = x;
            v[static_cast<std::size_t>(kLayout.Y(i++))] = y;
        }
        v[0] = static_cast<float>(i);
    }
    float X(int i) const { return v[static_cast<std::size_t>(kLayout.X(i))]; }
    float Y(int i) const { return v[static_cast<std::size_t>(kLayout.Y(i))]; }
    int Count() const { return dc::PairCountOf(v[0]); }
};

// Reads one curve at x. The fallback of -1 lies outside the values used in the cases, so getting
// it back means that no pair could be read.
float Evaluate(std::vector<double> points, bool splines, double x) {
    dsp::CBezier spline;
    const int count = static_cast<int>(points.size() / 2);
    spline.SetPoints(count, points.data());
    return dc::EvaluateCurve(points.data(), count, splines, spline, x, -1.0f);
}

// The expected values follow from the pairs: 0.3 lies a quarter of the way from 0.2 to 0.6, which
// gives 0.4 + 0.25 * 0.4 = 0.5, and two pairs at X = 0.5 give (0.2 + 0.6) / 2 = 0.4.
TEST(DrawnCurve, TheCurveIsReadBetweenItsPairs) {
    struct Case {
        const char* what;
        std::vector<double> points;
        bool splines;
        double x;
        float expected;
    };
    const Case cases[] = {
        {"between two pairs", {0.2, 0.4, 0.6, 0.8}, false, 0.3, 0.5f},
        {"left of the first pair", {0.2, 0.4, 0.6, 0.8}, false, 0.1, 0.4f},
        {"right of the last pair", {0.2, 0.4, 0.6, 0.8}, false, 0.9, 0.8f},
        {"two pairs at the same X give their mean", {0.5, 0.2, 0.5, 0.6}, false, 0.5, 0.4f},
        {"a segment at X = 0 gives 0", {0.0, 0.7, 0.0, 0.9}, false, 0.0, 0.0f},
        {"a single pair", {1.0, 0.3}, false, 0.4, 0.3f},
        {"no pairs", {}, false, 0.4, -1.0f},
        {"an x that is not a number", {0.2, 0.4, 0.6, 0.8}, false, std::nan(""), -1.0f},
        {"pairs out of order: the last pair past them", {0.6, 0.8, 0.2, 0.4}, false, 0.5, 0.4f},
        {"pairs out of order: a backward segment", {0.6, 0.8, 0.2, 0.4, 1.0, 0.0}, false, 0.1, 0.4f},
        {"splines left of the first pair", {0.2, 0.4, 0.6, 0.8, 1.0, 0.1}, true, 0.1, 0.4f},
        {"splines through a pair", {0.2, 0.4, 0.6, 0.8, 1.0, 0.1}, true, 0.6, 0.8f},
    };
    for (const Case& c : cases) EXPECT_NEAR(Evaluate(c.points, c.splines, c.x), c.expected, 1e-6) << c.what;
}

TEST(DrawnCurve, AGrownListStaysAscending) {
    Values values;
    values.Pairs({{0.1f, 0.2f}, {0.5f, 0.3f}, {0.9f, 0.4f}, {0.2f, 0.6f}});
    // Only the first two pairs count as the old list, which ends at (0.5, 0.3). The slots behind
    // it hold leftovers: 0.9 lies right of that end and stays, while 0.2 lies left of it and takes
    // the end's X and Y.
    dc::GrowPairs(values.span(), kLayout, 2, 4);
    EXPECT_EQ(values.X(2), 0.9f) << "a pair right of the old end keeps its place";
    EXPECT_EQ(values.X(3), 0.5f);
    EXPECT_EQ(values.Y(3), 0.3f);
    // Growing from an empty list has no old end to compare with, so the pairs stand as stored.
    dc::GrowPairs(values.span(), kLayout, 0, 4);
    EXPECT_EQ(values.X(0), 0.1f);
}

TEST(DrawnCurve, ANewSampleRateKeepsTheCurveOnItsFrequenciesAndEndingAtNyquist) {
    // Drawn at 44.1 kHz, played at 48 kHz: every X shrinks and a closing
    // pair holds the last value up to the new Nyquist.
    Values up;
    up.Pairs({{0.1f, 0.2f}, {0.5f, 0.3f}, {1.0f, 0.4f}});
    // The ratio is 44100 / 48000 = 0.91875, so 0.5 moves to 0.459375 and the last pair to 0.91875.
    // That leaves a gap up to 1, which a fourth pair closes.
    dc::RescaleFrequencyPoints(up.span(), kLayout, 44100.0, 48000.0);
    ASSERT_EQ(up.Count(), 4);
    EXPECT_FLOAT_EQ(up.X(1), 0.5f * 44100.0f / 48000.0f);
    EXPECT_FLOAT_EQ(up.X(2), 44100.0f / 48000.0f);
    EXPECT_EQ(up.X(3), 1.0f);
    EXPECT_EQ(up.Y(3), 0.4f);
    EXPECT_EQ(up.v[2], 1.0f);
    // The display range is set anew for the 24 kHz Nyquist: it starts at 20 Hz, about 0.00083 of
    // the way, and ends at 1.
    EXPECT_FLOAT_EQ(up.v[1], 20.0f / (24000.0f - 20.0f));

    // Down to 22.05 kHz: the list ends at the first pair past Nyquist.
    Values down;
    down.Pairs({{0.1f, 0.2f}, {0.4f, 0.3f}, {0.6f, 0.5f}, {1.0f, 0.4f}});
    // Every X doubles: 0.4 becomes 0.8 and 0.6 would become 1.2, so that pair is held at 1 with
    // its own Y of 0.5, and the pair behind it drops out.
    dc::RescaleFrequencyPoints(down.span(), kLayout, 44100.0, 22050.0);
    ASSERT_EQ(down.Count(), 3);
    EXPECT_FLOAT_EQ(down.X(1), 0.8f);
    EXPECT_EQ(down.X(2), 1.0f);
    EXPECT_EQ(down.Y(2), 0.5f);

    // A full list that no longer reaches Nyquist closes over its last pair.
    Values full;
    full.v[0] = 128.0f;
    for (int i = 0; i < 128; ++i) {
        full.v[static_cast<std::size_t>(kLayout.X(i))] = (i + 1) / 128.0f;
        full.v[static_cast<std::size_t>(kLayout.Y(i))] = 0.5f;
    }
    // These two rates give a ratio of one half, so the last pair would end at 0.5. With 128 pairs
    // no slot is left for a closing one, and the last pair itself moves to 1.
    dc::RescaleFrequencyPoints(full.span(), kLayout, 0.0, 768000.0);
    EXPECT_EQ(full.Count(), 128);
    EXPECT_FLOAT_EQ(full.X(126), 0.5f * 127.0f / 128.0f);
    EXPECT_EQ(full.X(127), 1.0f);

    Values unchanged;
    unchanged.Pairs({{0.5f, 0.2f}});
    // A new rate of 0 or infinity yields no usable ratio, so the stored pair is left alone.
    dc::RescaleFrequencyPoints(unchanged.span(), kLayout, 44100.0, 0.0);
    dc::RescaleFrequencyPoints(unchanged.span(), kLayout, 44100.0, INFINITY);
    EXPECT_EQ(unchanged.X(0), 0.5f);
}

TEST(DrawnCurve, PresetPointsBecomePairsAtTheCurrentRate) {
    const kwc::components::CurvePoints points = {{20, 1}, {11025, 2}, {22050, 3}};
    // X is the frequency over Nyquist, 11025 / 22050 = 0.5, and the function passed in turns the
    // preset's value into the stored Y, here 3 into 0.3.
    const auto same = dc::PresetPairs(points, 44100.0, 44100.0, [](float v) { return v / 10.0f; });
    ASSERT_EQ(same.count, 3);
    EXPECT_FLOAT_EQ(same.X(1), 0.5f);
    EXPECT_EQ(same.X(2), 1.0f);
    EXPECT_FLOAT_EQ(same.Y(2), 0.3f);
    const auto faster = dc::PresetPairs(points, 44100.0, 88200.0, [](float v) { return v; });
    ASSERT_EQ(faster.count, 4);
    EXPECT_FLOAT_EQ(faster.X(2), 0.5f);
    EXPECT_EQ(faster.X(3), 1.0f);
    EXPECT_EQ(faster.Y(3), 3.0f);
    // Nyquist is now 11025 Hz, so the second point lands exactly on 1 and ends the list; the point
    // at 22050 Hz is dropped.
    const auto slower = dc::PresetPairs(points, 44100.0, 22050.0, [](float v) { return v; });
    ASSERT_EQ(slower.count, 2);
    EXPECT_EQ(slower.X(1), 1.0f);
}

TEST(DrawnCurve, AChunkReadsBackAsItWasWritten) {
    dc::CurveChunk chunk;
    chunk.sampleRate = 44100.0f;
    chunk.leading = {0.0f, 0.25f, 1.0f};
    chunk.pairs.Set(0, 0.1f, 0.9f);
    chunk.pairs.Set(1, 1.0f, 0.0f);
    const std::vector<std::uint8_t> bytes = dc::WriteCurveChunk(chunk);
    // Nine values of four bytes: two ahead of the three leading values, then X and Y of two pairs,
    // 36 bytes in all.
    ASSERT_EQ(bytes.size(), 4u * (2 + 3 + 4));
    EXPECT_EQ(bytes[0], 0x00); // 44100 = 0x472C4400, little-endian
    EXPECT_EQ(bytes[1], 0x44);
    EXPECT_EQ(bytes[2], 0x2C);
    EXPECT_EQ(bytes[3], 0x47);
    dc::CurveChunk read;
    ASSERT_TRUE(dc::ReadCurveChunk(bytes, 3, read));
    EXPECT_EQ(read.sampleRate, 44100.0f);
    EXPECT_EQ(read.leading, chunk.leading);
    EXPECT_EQ(read.pairs.count, 2);
    EXPECT_EQ(read.pairs.xy, chunk.pairs.xy);
    EXPECT_FALSE(dc::ReadCurveChunk(bytes, 4, read)) << "one more leading value than written";
    EXPECT_EQ(read.leading, chunk.leading) << "a refused chunk leaves what was read before";

    // Read at 88.2 kHz every X halves and a closing pair follows.
    const dc::CurvePairs pairs = dc::PairsAtRate(read, 88200.0, 0.5f);
    ASSERT_EQ(pairs.count, 3);
    EXPECT_FLOAT_EQ(pairs.X(1), 0.5f);
    EXPECT_EQ(pairs.X(2), 1.0f);
    EXPECT_EQ(pairs.Y(2), 0.0f);
    const dc::CurvePairs none = dc::PairsAtRate(dc::CurveChunk{}, 48000.0, 0.5f);
    ASSERT_EQ(none.count, 1);
    EXPECT_EQ(none.Y(0), 0.5f);
}

} // namespace
