#pragma once
// A curve the user draws over frequency as up to 128 (X, Y) pairs, shared by
// the FFT Filter (Y a fader position) and the Graphic Phase Shifter (Y an
// angle): where the pairs sit among a component's stored values, how the
// curve is read between them, how the list grows, how a new sample rate
// keeps the curve on its frequencies, how a preset's (hertz, value) points
// become pairs, and the chunk of 32-bit floats the settings are saved in.
//
// X is a fraction of the Nyquist frequency (0 .. 1); a well-formed list is
// ascending and ends at X = 1, which every operation here that writes a list
// keeps true.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/core/CBezier.h"
#include "framework/LoadTimeTables.h"
#include "framework/Types.h"

namespace kwc::components::drawncurve {

inline constexpr int kMaxPairs = 128;
// The rate that X values refer to while no sample rate is known.
inline constexpr double kRateBeforeAnyRate = 384000.0;
// An X rescaled to this or more counts as the top of the axis.
inline constexpr double kTopOfAxis = 0.9999;
// The display's logarithmic axis starts here.
inline constexpr double kLowestDisplayHz = 20.0;

// A component's stored values, in their own units, one per parameter index.
// Host threads write them while the audio thread may read them.
using StoredValues = std::span<std::atomic<float>>;

inline float Get(const StoredValues& values, int index) {
    return values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}
inline void Put(const StoredValues& values, int index, float value) {
    values[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}

// Where the curve's values sit among the stored values.
struct CurveLayout {
    int pairCount;      // Number of X/Y pairs (0 .. 128, a plain number)
    int firstX;         // X of pair 0; Y of pair i follows X of pair i
    int frequencyStart; // display range, fractions of Nyquist
    int frequencyEnd;
    int X(int pair) const { return firstX + 2 * pair; }
    int Y(int pair) const { return firstX + 2 * pair + 1; }
};

// Pairs in a row, X0 Y0 X1 Y1 ..., never more than 128.
struct CurvePairs {
    std::array<float, 2 * kMaxPairs> xy{};
    int count = 0;

    float X(int i) const { return xy[static_cast<std::size_t>(2 * i)]; }
    float Y(int i) const { return xy[static_cast<std::size_t>(2 * i + 1)]; }
    // Sets pair `i` (0 .. 127) and makes the list at least i + 1 long.
    void Set(int i, float x, float y);
};

// A pair count from its stored value: truncated into 0 .. 128 (NaN gives 0).
int PairCountOf(float value);

// A parameter value truncated to an integer in lo .. hi.
int TruncatedInto(float value, int lo, int hi);

// Number of X/Y pairs set to `value`: the count becomes PairCountOf(value),
// and a grown list stays ascending (GrowPairs).
void TakePairCount(const StoredValues& values, const CurveLayout& layout, std::atomic<int>& count, float value);

// Lays the spline through the most pairs once, so that its storage is sized
// and a redesign in Process never allocates.
void ReserveSpline(dsp::CBezier& spline);

// Copies the first `count` pairs into `points` (CopyPoints), lays `spline`
// through them and answers the last pair's X (0 without pairs).
double PreparePoints(const StoredValues& values, const CurveLayout& layout, int count, double* points,
                     dsp::CBezier& spline);


// The pairs as doubles, X0 Y0 ... (2 × count values), as the spline and the
// evaluation read them.
void CopyPoints(const StoredValues& values, const CurveLayout& layout, int count, double* points);

// The curve at x (a fraction of Nyquist) over `count` pairs in `points`.
// With splines: the first Y left of the first pair, else the spline through
// the pairs. Without: straight lines between neighbouring pairs, flat beyond
// the last; pairs at the same X give the mean of their Y, and a segment
// whose ends both lie at 0 gives 0. `empty` with no pairs, or for an x that
// is not a number.
float EvaluateCurve(const double* points, int count, bool splines, const dsp::CBezier& spline, double x,
                    float empty);

// A grown pair count: each new pair whose stored X lies left of the old last
// pair takes that pair's X and Y, so that the list stays ascending. Stored
// directly, without a host notification. Nothing for an old count of 0.
void GrowPairs(const StoredValues& values, const CurveLayout& layout, int oldCount, int newCount);

// Keeps a drawn curve on its frequencies when the sample rate changes from
// oldRate (384000 when it is 0 or less) to newRate: the X of the `count`
// pairs scale by oldRate / newRate. The list then ends at the first pair that
// reaches the top (X = 1); a list that no longer reaches it gets a closing
// pair (1, last Y), over the 128th when it is full. The new count is stored
// with the X values, directly; the display range becomes 20 Hz to Nyquist.
// Nothing happens for a new rate that is not positive and finite.
void RescaleFrequencyPoints(const StoredValues& values, const CurveLayout& layout, double oldRate, double newRate);

// A preset's (hertz, value) points, given for `curveRate`, as pairs at `rate`
// (384000 when it is 0 or less): X = 2·Hz / rate; the first X past 0.9999
// becomes 1 and ends the list, and a list that ends below 1 gets a closing
// pair (1, last Y). `toY` turns a point's value into the pair's Y.
template <class ToY>
CurvePairs PresetPairs(const CurvePoints& points, double curveRate, double rate, ToY&& toY);

// ---- The settings chunk ------------------------------------------------
// Little-endian 32-bit floats: the sample rate at saving, `leading` values
// (the normalized control parameters, in the component's own order), the
// pair count as a plain number, then X and Y of every pair.

struct CurveChunk {
    float sampleRate = 0.0f;
    std::vector<float> leading;
    CurvePairs pairs;
};

std::vector<std::uint8_t> WriteCurveChunk(const CurveChunk& chunk);

// Reads a chunk with `leadingCount` leading values. False, leaving `out`
// untouched, when the bytes are fewer than the fields need, a field is not a
// finite number, the pair count lies outside 0 .. 128, or a leading value or
// a pair value lies outside 0 .. 1. Bytes after the last pair are ignored.
bool ReadCurveChunk(const std::vector<std::uint8_t>& bytes, std::size_t leadingCount, CurveChunk& out);

// The pairs of a read chunk at `rate` (384000 when it is 0 or less): X scaled
// by the saved rate over it (a saved rate of 0 or less counts as 384000), at
// most 1; the list ends at the first X of 1; a list that never reaches it is
// closed by (1, last Y), or (1, emptyY) without pairs, over the 128th pair
// when it is full.
CurvePairs PairsAtRate(const CurveChunk& chunk, double rate, float emptyY);

// How a component's chunk maps onto its parameters.
struct ChunkLayout {
    std::span<const int> leading; // parameter index of each leading value
    int lock;                     // held on while the values arrive
    CurveLayout curve;
    float emptyY; // Y of the closing pair of a chunk without pairs
};

// SaveChunkData: the current rate, GetParameter of each leading index,
// `pairCount` and GetParameter of those pairs' X and Y; preset type 1, the
// component's preset version.
bool SaveCurveChunk(AudioFilter& component, PresetData& preset, const ChunkLayout& layout, int pairCount);

// LoadChunkData: a chunk that ReadCurveChunk refuses answers false and
// changes nothing. Otherwise Lock goes on, the leading values and then the
// pairs at the current rate arrive through SetParameterAutomated, then the
// pair count, and Lock goes off.
bool LoadCurveChunk(AudioFilter& component, const PresetData& preset, const ChunkLayout& layout);

// Applies pairs through SetParameterAutomated: X and Y of each pair in turn,
// then the pair count (as count / 128).
void ApplyPairs(AudioFilter& component, const CurveLayout& layout, const CurvePairs& pairs);

// "@0" in a localized text replaced by a number: the names of the numbered
// pair parameters ("X @0" of pair 0 is "X 1").
UTF16String LocalizePairName(const char* key, int number);

// ---- template definitions ------------------------------------------------

template <class ToY>
CurvePairs PresetPairs(const CurvePoints& points, double curveRate, double rate, ToY&& toY) {
    if (!(rate > 0.0)) rate = kRateBeforeAnyRate;
    CurvePairs pairs;
    float lastY = 0.75f;
    for (const auto& [hz, value] : points) {
        if (pairs.count == kMaxPairs) break;
        // The points are single-precision values, as the tables were drawn.
        const double x0 = static_cast<double>(static_cast<float>(hz)) / (curveRate * 0.5) * curveRate / rate;
        float x = static_cast<float>(x0);
        const float y = toY(static_cast<float>(value));
        lastY = y;
        const bool ends = static_cast<double>(x) > kTopOfAxis || x == 1.0f;
        if (ends) x = 1.0f;
        pairs.Set(pairs.count, x, y);
        if (ends) return pairs;
    }
    pairs.Set(pairs.count < kMaxPairs ? pairs.count : kMaxPairs - 1, 1.0f, lastY);
    return pairs;
}

} // namespace kwc::components::drawncurve
