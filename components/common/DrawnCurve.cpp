/*
 * Stored values hold the curve in place: a new sample rate rewrites them directly, and a larger
 * pair count repairs the pairs it uncovers. For reading, the pairs are first copied into a plain
 * array of doubles, which the spline and the straight-line evaluation share. Settings travel
 * separately, from parameters into a byte chunk and back, with X converted from the saved rate to
 * the current one on loading. Code that writes pairs keeps its index within the 128 slots, so
 * closing a full list overwrites its last pair.
 */
#include "components/common/DrawnCurve.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "components/common/LittleEndianBytes.h"

namespace kwc::components::drawncurve {
namespace {

constexpr std::size_t kFloatBytes = 4;
constexpr float kCountScale = static_cast<float>(kMaxPairs);

// NaN fails both comparisons and so counts as outside the range.
bool IsUnit(float v) { return v >= 0.0f && v <= 1.0f; }

} // namespace

// The index is not checked here, so callers keep it in range. Overwriting an existing pair leaves
// the count alone, which closing a full list relies on. Pairs skipped over stay at their zero
// initial values.
void CurvePairs::Set(int i, float x, float y) {
    xy[static_cast<std::size_t>(2 * i)] = x;
    xy[static_cast<std::size_t>(2 * i + 1)] = y;
    count = std::max(count, i + 1);
}

int PairCountOf(float value) {
    // The negated test also catches NaN. With the upper bound tested next, only values that fit
    // reach the cast, whose result would otherwise be undefined: 127.9 gives 127, infinity gives
    // 128.
    if (!(value > 0.0f)) return 0;
    return value >= kCountScale ? kMaxPairs : static_cast<int>(value);
}

int TruncatedInto(float value, int lo, int hi) {
    // NaN ends up at lo, because it fails the comparison.
    if (!(value > static_cast<float>(lo))) return lo;
    return value >= static_cast<float>(hi) ? hi : static_cast<int>(value);
}

void TakePairCount(const StoredValues& values, const CurveLayout& layout, std::atomic<int>& count, float value) {
    const int grown = PairCountOf(value);
    // The exchange hands back the count being replaced. A smaller count leaves the later pairs
    // stored, so a later increase may bring them back.
    const int old = count.exchange(grown);
    if (grown > old) GrowPairs(values, layout, old, grown);
}

void ReserveSpline(dsp::CBezier& spline) {
    std::array<double, 2 * kMaxPairs> points{};
    for (int i = 0; i < kMaxPairs; ++i) points[static_cast<std::size_t>(2 * i)] = i;
    spline.SetPoints(kMaxPairs, points.data());
}

double PreparePoints(const StoredValues& values, const CurveLayout& layout, int count, double* points,
                     dsp::CBezier& spline) {
    CopyPoints(values, layout, count, points);
    spline.SetPoints(count, points);
    // The last X sits two before the end of the row: with 3 pairs, at index 4 of 6 values.
    return count > 0 ? points[2 * count - 2] : 0.0;
}

void CopyPoints(const StoredValues& values, const CurveLayout& layout, int count, double* points) {
    for (int i = 0; i < count; ++i) {
        points[2 * i] = Get(values, layout.X(i));
        points[2 * i + 1] = Get(values, layout.Y(i));
    }
}

float EvaluateCurve(const double* points, int count, bool splines, const dsp::CBezier& spline, double x,
                    float empty) {
    if (count <= 0 || std::isnan(x)) return empty;
    if (splines) return x < points[0] ? static_cast<float>(points[1]) : spline.GetBezier(x);
    // Both ends start on the last pair. If no pair lies at or right of x, they stay there and the
    // equal-X case below gives the last Y. A single pair takes the same path.
    int end = count - 1;
    int start = end;
    // The first pair at or beyond x closes the segment. An x left of pair 0 selects the first
    // segment and is then clamped to its nearer end.
    for (int i = 1; i < count; ++i)
        if (points[2 * i] >= x) {
            start = i - 1;
            end = i;
            break;
        }
    const double x0 = points[2 * start];
    const double y0 = points[2 * start + 1];
    const double x1 = points[2 * end];
    const double y1 = points[2 * end + 1];
    // Must precede the equal-X test, which would give the mean of the two Y instead.
    if (x0 == 0.0 && x1 == 0.0) return 0.0f;
    // Also keeps the division below from dividing by zero.
    if (x0 == x1) return static_cast<float>(0.5 * (y0 + y1));
    // Pairs out of order give a segment that runs backwards; the clamp still
    // keeps x between its ends.
    const double t = std::clamp(x, std::min(x0, x1), std::max(x0, x1));
    // From (0.2, 0.4) to (0.6, 0.8), x = 0.3 lies a quarter of the way along and gives 0.5.
    return static_cast<float>(y0 + (t - x0) / (x1 - x0) * (y1 - y0));
}

void GrowPairs(const StoredValues& values, const CurveLayout& layout, int oldCount, int newCount) {
    if (oldCount < 1) return;
    const float lastX = Get(values, layout.X(oldCount - 1));
    const float lastY = Get(values, layout.Y(oldCount - 1));
    // Leftover pairs already at or right of the old end keep their values. With an old end at 0.5,
    // a stored X of 0.3 is replaced and one of 0.7 stays.
    for (int j = oldCount; j < std::min(newCount, kMaxPairs); ++j)
        if (Get(values, layout.X(j)) < lastX) {
            Put(values, layout.X(j), lastX);
            Put(values, layout.Y(j), lastY);
        }
}

void RescaleFrequencyPoints(const StoredValues& values, const CurveLayout& layout, double oldRate, double newRate) {
    if (!(newRate > 0.0) || !std::isfinite(newRate)) return;
    const double from = oldRate > 0.0 && std::isfinite(oldRate) ? oldRate : kRateBeforeAnyRate;
    // From 48000 to 96000 the scale is 0.5: X = 0.5, which was 12 kHz, becomes 0.25 and is still
    // 12 kHz.
    const double scale = from / newRate;
    // The count is read from the stored value and written back there; the separate atomic count
    // that TakePairCount updates is not touched here.
    const int count = PairCountOf(Get(values, layout.pairCount));
    int kept = count;
    bool reachesTop = false;
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(scale * static_cast<double>(Get(values, layout.X(i))));
        if (static_cast<double>(x) >= kTopOfAxis) {
            Put(values, layout.X(i), 1.0f);
            kept = i + 1;
            reachesTop = true;
            break;
        }
        Put(values, layout.X(i), x);
    }
    // A curve that ended at Nyquist and now ends below it would be stretched
    // over the whole axis by the design: it keeps its end instead.
    if (!reachesTop && count > 0) {
        const float lastY = Get(values, layout.Y(count - 1));
        // Five pairs gain a sixth at index 5; 128 pairs have index 127 overwritten, so the count
        // stays 128.
        const int closing = std::min(count, kMaxPairs - 1);
        Put(values, layout.X(closing), 1.0f);
        Put(values, layout.Y(closing), lastY);
        kept = closing + 1;
    }
    Put(values, layout.pairCount, static_cast<float>(kept));
    const double nyquist = newRate * 0.5;
    // The condition keeps the divisor positive and the quotient below 1. At a Nyquist frequency of
    // 24000 Hz the start is 20 / 23980, about 0.0008.
    const double start = nyquist > 2.0 * kLowestDisplayHz ? kLowestDisplayHz / (nyquist - kLowestDisplayHz) : 0.0;
    Put(values, layout.frequencyEnd, 1.0f);
    Put(values, layout.frequencyStart, static_cast<float>(std::min(start, 1.0)));
}

std::vector<std::uint8_t> WriteCurveChunk(const CurveChunk& chunk) {
    // The 2 stands for the sample rate and the pair count. Since put does not check bounds, this
    // sum must match the number of calls below: 3 leading values and 2 pairs make 9 floats, 36
    // bytes.
    const std::size_t floats = 2 + chunk.leading.size() + 2 * static_cast<std::size_t>(chunk.pairs.count);
    std::vector<std::uint8_t> bytes(floats * kFloatBytes);
    std::uint8_t* at = bytes.data();
    auto put = [&at](float v) {
        bytes::PutF32(at, v);
        at += kFloatBytes;
    };
    put(chunk.sampleRate);
    for (float v : chunk.leading) put(v);
    put(static_cast<float>(chunk.pairs.count));
    for (int k = 0; k < 2 * chunk.pairs.count; ++k) put(chunk.pairs.xy[static_cast<std::size_t>(k)]);
    return bytes;
}

bool ReadCurveChunk(const std::vector<std::uint8_t>& bytes, std::size_t leadingCount, CurveChunk& out) {
    // The chunk does not record how many leading values it has, so reader and writer must agree.
    // With 3 of them the count is float 4 and the pairs begin at float 5.
    const std::size_t header = 2 + leadingCount;
    if (bytes.size() < header * kFloatBytes) return false;
    auto field = [&bytes](std::size_t i) { return bytes::GetF32(bytes.data() + i * kFloatBytes); };
    const float countField = field(header - 1);
    // Tested before the cast and before any pair is stored. A fraction is dropped, so 128.5 still
    // reads as 128, while 129 is refused.
    if (!std::isfinite(countField) || countField < 0.0f || countField >= kCountScale + 1.0f) return false;
    const int count = static_cast<int>(countField);
    const std::size_t floats = header + 2 * static_cast<std::size_t>(count);
    if (bytes.size() < floats * kFloatBytes) return false;

    // Filled aside and moved out at the end, so a refusal halfway leaves the caller's chunk
    // intact.
    CurveChunk chunk;
    chunk.sampleRate = field(0);
    if (!std::isfinite(chunk.sampleRate)) return false;
    chunk.leading.resize(leadingCount);
    for (std::size_t i = 0; i < leadingCount; ++i) {
        chunk.leading[i] = field(1 + i);
        if (!IsUnit(chunk.leading[i])) return false;
    }
    for (int k = 0; k < count; ++k) {
        const float x = field(header + 2 * static_cast<std::size_t>(k));
        const float y = field(header + 2 * static_cast<std::size_t>(k) + 1);
        if (!IsUnit(x) || !IsUnit(y)) return false;
        chunk.pairs.Set(k, x, y);
    }
    out = std::move(chunk);
    return true;
}

CurvePairs PairsAtRate(const CurveChunk& chunk, double rate, float emptyY) {
    if (!(rate > 0.0)) rate = kRateBeforeAnyRate;
    // A chunk saved before any sample rate holds X values that refer to the
    // rate a component has without one.
    const double saved = chunk.sampleRate > 0.0f ? static_cast<double>(chunk.sampleRate) : kRateBeforeAnyRate;
    // A curve saved at 96000 and loaded at 48000 has scale 2: X = 0.3 becomes 0.6, and X = 0.5
    // becomes 1 and ends the list.
    const double scale = saved / rate;
    CurvePairs pairs;
    float lastY = emptyY;
    for (int k = 0; k < chunk.pairs.count && pairs.count < kMaxPairs; ++k) {
        const float x = static_cast<float>(std::min(1.0, scale * static_cast<double>(chunk.pairs.X(k))));
        lastY = chunk.pairs.Y(k);
        pairs.Set(pairs.count, x, lastY);
        // The exact comparison works because larger values were cut to 1. An X just below 1 does
        // not end the list, unlike in RescaleFrequencyPoints.
        if (x == 1.0f) return pairs;
    }
    pairs.Set(std::min(pairs.count, kMaxPairs - 1), 1.0f, lastY);
    return pairs;
}

void ApplyPairs(AudioFilter& component, const CurveLayout& layout, const CurvePairs& pairs) {
    for (int i = 0; i < pairs.count; ++i) {
        component.SetParameterAutomated(layout.X(i), pairs.X(i));
        component.SetParameterAutomated(layout.Y(i), pairs.Y(i));
    }
    // Sent last, so the pairs are in place before the count covers them. It is normalized here, 64
    // pairs giving 0.5, whereas the chunk holds the plain number.
    component.SetParameterAutomated(layout.pairCount, static_cast<float>(pairs.count) / kCountScale);
}

bool SaveCurveChunk(AudioFilter& component, PresetData& preset, const ChunkLayout& layout, int pairCount) {
    CurveChunk chunk;
    chunk.sampleRate = component.GetSampleRate();
    for (int index : layout.leading) chunk.leading.push_back(component.GetParameter(index));
    const auto& curve = layout.curve;
    // The clamp protects the fixed array behind Set. Values outside 0 to 1 would be written as
    // they are, and ReadCurveChunk would then refuse the chunk.
    for (int i = 0; i < std::clamp(pairCount, 0, kMaxPairs); ++i)
        chunk.pairs.Set(i, component.GetParameter(curve.X(i)), component.GetParameter(curve.Y(i)));
    const std::vector<std::uint8_t> bytes = WriteCurveChunk(chunk);
    preset.SetPresetType(zoraudiofilterhost::kPresetTypeChunk);
    preset.SetChunkData(bytes.data(), bytes.size());
    preset.SetVersion(component.GetCurrentPresetVersion());
    return true;
}

bool LoadCurveChunk(AudioFilter& component, const PresetData& preset, const ChunkLayout& layout) {
    CurveChunk chunk;
    // Parsing finishes before the first parameter changes, and success guarantees as many leading
    // values as the layout lists.
    if (!ReadCurveChunk(preset.GetChunkData(), layout.leading.size(), chunk)) return false;
    component.SetParameter(layout.lock, 1.0f);
    for (std::size_t i = 0; i < layout.leading.size(); ++i)
        component.SetParameterAutomated(layout.leading[i], chunk.leading[i]);
    ApplyPairs(component, layout.curve, PairsAtRate(chunk, component.GetSampleRate(), layout.emptyY));
    component.SetParameter(layout.lock, 0.0f);
    return true;
}

UTF16String LocalizePairName(const char* key, int number) {
    UTF16String text = LocalizeString(key);
    const UTF16String mark = AsciiToUTF16String("@0");
    const std::size_t at = text.find(mark);
    // Only the first mark is replaced; a text without one is returned unchanged.
    if (at != UTF16String::npos) text.replace(at, mark.size(), AsciiToUTF16String(std::to_string(number).c_str()));
    return text;
}

} // namespace kwc::components::drawncurve
