// The level scans of the click/pop engine: they read the selection on the
// caller's thread and propose the levels and thresholds of the curves.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "components/restoration/ClickPopEliminatorDSP.h"
#include "components/restoration/ClickPopLevel.h"
#include "dsp/core/FiniteSamples.h"

namespace kwc::components {

namespace {

using clickpop::DetectorFilter;
using clickpop::LevelFollower;
using clickpop::LevelOf;

// Frames read at a time. ScanLevels sizes its scratch for two channels of this many frames, so no
// block handed to Step may be longer.
constexpr std::int32_t kScanBlock = 8192;
constexpr double kScanAttackMs = 0.5;
constexpr double kScanReleaseMs = 80.0;
constexpr int kInitialPeakScan = 36;

// Level histogram: 1000 bins of 0.1 dB from -90 dB.
constexpr double kHistogramLow = -90.0;
constexpr int kHistogramBins = 1000;
constexpr double kFractions[5] = {0.05, 0.15, 0.5, 0.85, 0.95};

// CollectClicks stops searching ten records short of this, at 9990, because several channels can
// finish a click in the same frame.
constexpr int kMaxRecords = 10000;
// These lengths are in frames and do not scale with the sample rate: at 44.1 kHz they are 10 s and
// 2 s. Five windows of 88200 add up to the 441000 limit, so a long selection costs no more search
// than the longest one searched whole, context margins aside.
constexpr std::int64_t kWholeSelectionLimit = 441000;
constexpr std::int64_t kWindow = 88200;
constexpr int kSearchStride = 32;
constexpr int kZoneBins = 100;

// Cuts toward zero instead of rounding: 7.48 becomes 7.4 and -23.47 becomes -23.4.
double ToTenths(double x) { return std::trunc(x * 10.0) / 10.0; }

// The scan level of every channel. A block's envelopes are followed first,
// their logarithms taken at once, then the levels follow them.
class ScanLevels {
public:
    // Two blocks of scratch are enough because StepChannels never takes more than two channels at
    // once. The rate is raised to at least 1 so that the followers are never built with zero.
    ScanLevels(int channels, int rate) : decibels_(2 * static_cast<std::size_t>(kScanBlock)) {
        for (int c = 0; c < channels; ++c) followers_.emplace_back(kScanAttackMs, kScanReleaseMs, std::max(rate, 1));
        filters_.resize(static_cast<std::size_t>(channels));
    }
    // The first block sets each level from its first 36 filtered samples.
    void Start(const float* const* block, int n) {
        // The probe is a fresh filter, so the channel's own filter does not advance here and Step
        // still filters the same samples from the beginning. A block shorter than 36 frames uses
        // what it has.
        for (std::size_t c = 0; c < filters_.size(); ++c) {
            DetectorFilter probe;
            double peak = 0.0;
            for (int i = 0; i < std::min(n, kInitialPeakScan); ++i) peak = std::max(peak, std::fabs(probe.Step(block[c][i])));
            followers_[c].Start(LevelOf(peak));
        }
    }
    // The levels of n <= kScanBlock frames of every channel.
    void Step(const float* const* block, int n, double* const* levels) {
        // Channels go in pairs, with a single one left over for odd counts: five channels run as 2
        // + 2 + 1.
        std::size_t c = 0;
        for (; c + 2 <= filters_.size(); c += 2) StepChannels<2>(c, block, n, levels);
        if (c < filters_.size()) StepChannels<1>(c, block, n, levels);
    }

private:
    template <std::size_t K, class T>
    static std::array<T, K> Take(const std::vector<T>& all, std::size_t first) {
        // Expands the indices into one braced initialiser, so the elements are copied directly and
        // T needs no default constructor.
        return [&]<std::size_t... k>(std::index_sequence<k...>) { return std::array<T, K>{all[first + k]...}; }(
            std::make_index_sequence<K>{});
    }
    // K channels from `first` together, their states held locally so that
    // the channels' recursions overlap.
    template <std::size_t K>
    void StepChannels(std::size_t first, const float* const* block, int n, double* const* levels) {
        // These are copies. They must be written back at the end, or the next block would continue
        // from the old state.
        std::array<LevelFollower, K> followers = Take<K>(followers_, first);
        std::array<DetectorFilter, K> filters = Take<K>(filters_, first);
        float* d = decibels_.data();
        const auto frames = static_cast<std::size_t>(n);
        // The scratch is planar: channel k fills d[k * frames] onwards, so LevelsOf can convert
        // one contiguous run in place. Two channels of 8192 frames fill it exactly.
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t k = 0; k < K; ++k)
                d[k * frames + i] = static_cast<float>(followers[k].Envelope(filters[k].Step(block[first + k][i])));
        clickpop::LevelsOf(d, static_cast<int>(K * frames));
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t k = 0; k < K; ++k) levels[first + k][i] = followers[k].Follow(d[k * frames + i]);
        std::copy(followers.begin(), followers.end(), followers_.begin() + static_cast<std::ptrdiff_t>(first));
        std::copy(filters.begin(), filters.end(), filters_.begin() + static_cast<std::ptrdiff_t>(first));
    }

    std::vector<LevelFollower> followers_;
    std::vector<DetectorFilter> filters_;
    std::vector<float> decibels_;
};

// Adding 0.5 rounds to the nearest bin: -30.0 dB gives 600.5 and so bin 600. Levels from -90.05 up
// to just under 9.95 dB have a bin. Others, NaN included, give -1 and the callers leave them out.
int HistogramBin(double level) {
    const double x = (level - kHistogramLow) / 0.1 + 0.5;
    return x >= 0.0 && x < kHistogramBins ? static_cast<int>(x) : -1;
}

// The 5, 15, 50, 85 and 95 % points of a level histogram.
std::array<double, 5> Percentiles(const std::vector<int>& histogram) {
    // Walks the bins once, which works because kFractions ascends and each target continues where
    // the last one stopped. The result is one step past the last bin used: if every count is in
    // bin 600, all five points are -29.9. An empty histogram gives -90 five times, and with fewer
    // than 20 counts the 5 % target truncates to 0, which also gives -90.
    long long total = 0;
    for (int b = 0; b < kHistogramBins; ++b) total += histogram[static_cast<std::size_t>(b)];
    std::array<double, 5> levels{};
    int consumed = 0;
    long long cumulative = 0;
    for (int k = 0; k < 5; ++k) {
        const auto target = static_cast<long long>(kFractions[k] * static_cast<double>(total));
        while (consumed < kHistogramBins && cumulative < target) cumulative += histogram[static_cast<std::size_t>(consumed++)];
        levels[static_cast<std::size_t>(k)] = kHistogramLow + 0.1 * consumed;
    }
    return levels;
}

// A weighted histogram of record values (peak detection values or scores).
struct ZoneHistogram {
    std::array<long long, kZoneBins> bins{};
    long long total = 0;
    // The negated test also drops NaN. A dropped value does not enter the total, so it cannot
    // shift the fractions.
    void Add(double value, int weight) {
        if (!(value >= 0.0 && value < kZoneBins)) return;
        bins[static_cast<std::size_t>(value)] += weight;
        total += weight;
    }
    // The value at fraction f of the total weight, or `fallback`.
    double At(double f, double fallback, bool firstHoldingBin) const {
        // Finds the bin where the running weight passes the target, then interpolates between b -
        // 1 and b. With weight 100 in bin 5 and 300 in bin 7, f = 0.5 gives target 200, and the
        // result is 6 + (200 - 100) / 300 = 6.33. With firstHoldingBin, reaching the target
        // exactly is enough. An empty histogram returns the fallback.
        const auto target = static_cast<long long>(f * static_cast<double>(total));
        long long cumulative = 0;
        for (int b = 0; b < kZoneBins; ++b) {
            const long long before = cumulative;
            const long long w = bins[static_cast<std::size_t>(b)];
            cumulative += w;
            const bool reached = firstHoldingBin ? (w > 0 && cumulative >= target) : cumulative > target;
            if (reached && w > 0) return (b - 1) + static_cast<double>(target - before) / static_cast<double>(w);
        }
        return fallback;
    }
};

// Raised-cosine fade from 100 at `from` through 50 halfway to 0 at `to`, truncated to a whole
// number. `to` may lie below `from`, but the two must differ or the division is by zero.
int CosineWeight(double level, double from, double to) {
    return static_cast<int>(std::trunc((std::cos(std::numbers::pi * (level - from) / (to - from)) + 1.0) * 50.0));
}

// Reads the selection in scan blocks and hands every block's levels on:
// perBlock(levels, frames, position of the first).
template <class PerBlock>
std::int64_t ScanSelection(std::int32_t channels, std::int64_t start, std::int64_t duration, int rate,
                           PerBlock&& perBlock,
                           const std::function<void(float* const*, std::int64_t, std::int32_t)>& read,
                           const std::function<bool()>& running) {
    // One flat allocation per kind, with block-sized slices for the channels. The pointer arrays
    // are fixed at kMaxChannels, so `channels` must not exceed it.
    std::vector<float> storage(static_cast<std::size_t>(channels) * kScanBlock, 0.0f);
    std::vector<double> levelStorage(storage.size(), 0.0);
    std::array<float*, ClickPopEliminatorDSP::kMaxChannels> at{};
    std::array<double*, ClickPopEliminatorDSP::kMaxChannels> levelAt{};
    for (std::int32_t c = 0; c < channels; ++c) {
        at[static_cast<std::size_t>(c)] = storage.data() + c * kScanBlock;
        levelAt[static_cast<std::size_t>(c)] = levelStorage.data() + c * kScanBlock;
    }
    ScanLevels levels(channels, rate);
    std::int64_t frames = 0;
    // The last block is cut to what remains: 20000 frames are read as 8192, 8192 and 3616. A
    // duration of zero reads nothing and never calls perBlock.
    for (std::int64_t position = start; position < start + duration;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kScanBlock, start + duration - position));
        read(at.data(), position, n);
        // Works in place, before the filters and followers see the block, because those carry
        // their state from sample to sample and block to block.
        for (std::int32_t c = 0; c < channels; ++c) dsp::CopyFinite(at[c], at[c], n);
        // Must come before the first Step, which continues from the level set here.
        if (position == start) levels.Start(at.data(), n);
        levels.Step(at.data(), n, levelAt.data());
        perBlock(static_cast<const double* const*>(levelAt.data()), n, position);
        position += n;
        frames += n;
        // Checked after the block has been handed on, so a stopped scan has still processed at
        // least one block and the returned count matches exactly what perBlock received.
        if (!running()) break;
    }
    return frames;
}

} // namespace

// Without a reader, or with a count of zero or less, the buffers keep what they held. The position
// moves either way.
void ClickPopEliminatorDSP::ScanRead(float* const* buffers, std::int64_t position, std::int32_t count) {
    const OfflineReaderPtr reader = GetReader();
    if (reader && count > 0) reader->ReadAudio(buffers, activeChannels_, position, count);
    SetPosition(position);
}

// Measures highest, lowest and mean level in one pass. The running flag has to be set first, since
// ScanSelection would otherwise stop after one block.
void ClickPopEliminatorDSP::ScanThresholdLevels() {
    activeChannels_ = GetChannelCount();
    scanning_ = true;
    SetRunning(true);
    const std::int32_t channels = activeChannels_;
    // Starting values chosen to give way to the first real level: the minimum starts high at 20
    // dB, the maximum low at -200 dB.
    std::vector<double> lowest(static_cast<std::size_t>(channels), 20.0), highest(lowest.size(), -200.0),
        sum(lowest.size(), 0.0);
    const std::int64_t frames = ScanSelection(
        channels, GetSelectionStart(), GetDuration(), GetSampleRate(),
        [&](const double* const* levels, std::int32_t n, std::int64_t) {
            for (std::int32_t c = 0; c < channels; ++c) {
                const auto k = static_cast<std::size_t>(c);
                for (std::int32_t i = 0; i < n; ++i) {
                    const double v = levels[c][i];
                    lowest[k] = std::min(lowest[k], v);
                    highest[k] = std::max(highest[k], v);
                    sum[k] += v;
                }
            }
        },
        [this](float* const* b, std::int64_t p, std::int32_t n) { ScanRead(b, p, n); },
        [this] { return IsRunning(); });
    SetRunning(false);
    scanning_ = false;
    // With nothing read there is nothing to measure: the levels stay.
    if (frames > 0) {
        // An average of the dB values themselves, over the frames actually scanned, so a stopped
        // scan still gives a true mean of its part. The division by the channel count follows when
        // it is stored.
        double mean = 0.0;
        for (double s : sum) mean += s / static_cast<double>(frames);
        Store(kAtLevel, static_cast<float>(ToTenths(*std::max_element(highest.begin(), highest.end()))));
        Store(kAtLevel2, static_cast<float>(ToTenths(*std::min_element(lowest.begin(), lowest.end()))));
        Store(kAtLevel3, static_cast<float>(ToTenths(mean / channels)));
    }
    BuildThresholdCurves();
}

// Runs the click search over one window and appends what it finds to `records` from index `count`,
// returning the new count. Clicks are only scored, never repaired. The vector must already hold
// kMaxRecords entries, because records are written by index.
int ClickPopEliminatorDSP::CollectClicks(std::vector<ScanRecord>& records, int count, std::int64_t windowStart,
                                         std::int64_t windowEnd) {
    const std::int64_t margin = GetFillSingleClick() ? 0 : ContextMargin();
    const std::int64_t rangeStart = windowStart - margin;
    const std::int64_t rangeEnd = windowEnd + margin;
    // Taken before the search starts and put back after it, so a scan leaves both counters as they
    // were.
    const int corrected = corrected_.load(), rejected = rejected_.load();
    PrepareSearch();

    const double sensitivity = Value(kSensitivity);
    // Clicks must score above this to be recorded: a discrimination of 20 sets the floor at 20 *
    // 0.25 + 6 = 11.
    const double scoreFloor = Value(kDiscrimination) * 0.25 + 6.0;
    // One open record per channel, kept outside the lambda so that a click running over a block
    // boundary keeps its level and peak.
    std::array<ScanRecord, kMaxChannels> pending{};
    const auto search = [&](std::int32_t frames, std::int64_t blockOffset) {
        if (count >= kMaxRecords - 10) return;
        DetectBlock(frames);
        const float runSizeValue = Value(kRunSize);
        const int runSize = static_cast<int>(std::trunc(runSizeValue));
        for (std::int32_t i = 0; i < frames && count < kMaxRecords - 10; ++i) {
            const std::int64_t a = blockOffset + i;
            for (std::int32_t c = 0; c < activeChannels_; ++c) {
                ScanRecord& record = pending[static_cast<std::size_t>(c)];
                const double v = levelAt_[c][i];
                const double value = detectionAt_[c][i];
                bool above = false;
                const bool ended = Follow(c, value, sensitivity, a, runSize, runSizeValue, above);
                if (above) {
                    // Zero marks a level not yet taken, so the record keeps the level where the
                    // click first rose above the threshold, while the peak follows the largest
                    // detection value.
                    if (record.level == 0.0) record.level = v;
                    record.peak = std::max(record.peak, value);
                }
                if (!ended) continue;
                SearchState& s = search_[static_cast<std::size_t>(c)];
                const ClickPlan plan = PlanClick(c, a, frames, blockOffset, rangeStart, rangeEnd);
                if (!plan.sized) continue; // the pending record carries into the channel's next click
                if (plan.inContext) {
                    // Limits the rejection threshold to 2 .. 150. The negated comparison sends NaN
                    // to 2 as well.
                    const double r = LookUp(kRejectionCurve, v);
                    const double threshold = !(r >= 2.0) ? 2.0 : std::min(r, 150.0);
                    repair_.RepairClick(plan.regionStart, plan.regionEnd, plan.N, true, threshold, s.clickStart,
                                        plan.end, audioAt_[static_cast<std::size_t>(c)], blockOffset, &record.score);
                    // The frame loop checks the count only once per frame, so this second check
                    // protects the end of the array when several channels finish together.
                    if (record.score > scoreFloor && count < kMaxRecords) records[static_cast<std::size_t>(count++)] = record;
                }
                // Also reached for a click outside the context, so its level and peak do not leak
                // into the next one.
                record = ScanRecord{};
                s.peak = 0.0;
                s.bigPop = false;
            }
        }
    };
    ForEachBlock(rangeStart, rangeEnd, true, search, [](std::int32_t, std::int32_t) {});
    corrected_.store(corrected);
    rejected_.store(rejected);
    return count;
}

// Works in stages: level distribution, five representative places, the clicks around them, then
// thresholds from those clicks. The curves are built first because CollectClicks looks up the
// rejection curve. A stop shortens the passes but does not return early, so values from what was
// gathered are still stored.
void ClickPopEliminatorDSP::ScanAllLevels() {
    BuildThresholdCurves();
    activeChannels_ = GetChannelCount();
    scanning_ = true;
    SetRunning(true);
    const std::int32_t channels = activeChannels_;
    const std::int64_t start = GetSelectionStart();
    const std::int64_t duration = GetDuration();
    const auto read = [this](float* const* b, std::int64_t p, std::int32_t n) { ScanRead(b, p, n); };
    const auto running = [this] { return IsRunning(); };

    // The level distribution of the selection.
    std::vector<int> histogram(kHistogramBins + 20, 0);
    ScanSelection(
        channels, start, duration, GetSampleRate(),
        [&](const double* const* levels, std::int32_t n, std::int64_t) {
            for (std::int32_t c = 0; c < channels; ++c)
                for (std::int32_t i = 0; i < n; ++i)
                    if (const int bin = HistogramBin(levels[c][i]); bin >= 0) ++histogram[static_cast<std::size_t>(bin)];
        },
        read, running);
    // With points -70, -60, -40, -20 and -15 dB the targets become -75, -55, -40, -25 and -12.5:
    // the outer two lie beyond the 5 and 95 % points, the inner two are pulled toward the median.
    std::array<double, 5> p = Percentiles(histogram);

    // Five places whose level stays near five targets spread over the distribution.
    const std::array<double, 5> targets = {p[0] - 0.5 * (p[1] - p[0]), p[1] + 0.25 * (p[2] - p[1]), p[2],
                                           p[3] - 0.25 * (p[3] - p[2]), p[4] + 0.5 * (p[4] - p[3])};
    // Weights of a running average of the distance to each target. Two channels update it twice
    // per frame, and 0.99 * 0.99 is about 0.98, so mono and stereo forget at nearly the same
    // speed.
    const double a = channels == 1 ? 0.02 : 0.01, b = channels == 1 ? 0.98 : 0.99;
    std::array<double, 5> deviation, best;
    std::array<std::int64_t, 5> places;
    // The high start has to decay before a place can score well: after 500 frames about 0.04 of
    // the 995 is left. A brief touch of the target therefore counts for little.
    deviation.fill(995.0);
    best.fill(991.0);
    places.fill(start);
    ScanSelection(
        channels, start, duration, GetSampleRate(),
        [&](const double* const* levels, std::int32_t n, std::int64_t first) {
            for (std::int32_t i = 0; i < n; ++i) {
                for (std::int32_t c = 0; c < channels; ++c) {
                    const double v = levels[c][i];
                    for (int k = 0; k < 5; ++k) deviation[k] = std::fabs(v - targets[k]) * a + deviation[k] * b;
                }
                // The average is updated on every frame but compared only on every 32nd. The block
                // length is a multiple of 32, so the spacing holds across blocks. Ties keep the
                // earlier place.
                if (i % kSearchStride != 0) continue;
                for (int k = 0; k < 5; ++k)
                    if (deviation[k] < best[k]) {
                        best[k] = deviation[k];
                        places[k] = first + i;
                    }
            }
        },
        read, running);

    // The clicks there, scored but not repaired.
    std::vector<ScanRecord> records(kMaxRecords, ScanRecord{});
    // Carried through every CollectClicks call, so the windows fill one shared list.
    int count = 0;
    const std::int64_t end = start + duration;
    if (duration <= kWholeSelectionLimit) {
        count = CollectClicks(records, count, start, end);
    } else {
        // Windows are centred on their place, except near the ends, where they are kept inside the
        // selection. Places close together give overlapping windows, so a click can be recorded
        // twice.
        for (const std::int64_t place : places) {
            if (!IsRunning()) break;
            if (place < start + kWindow / 2)
                count = CollectClicks(records, count, start, start + kWindow);
            else if (place > end - kWindow / 2)
                count = CollectClicks(records, count, end - kWindow / 2, end);
            else
                count = CollectClicks(records, count, place - kWindow / 2, place + kWindow / 2);
        }
    }

    // The distribution of the click levels, also shown as the display curve.
    std::fill(histogram.begin(), histogram.end(), 0);
    // From here the histogram and p describe the levels of the recorded clicks, no longer those of
    // the whole selection.
    for (int r = 0; r < count; ++r)
        if (const int bin = HistogramBin(records[static_cast<std::size_t>(r)].level); bin >= 0)
            ++histogram[static_cast<std::size_t>(bin)];
    p = Percentiles(histogram);
    // At least 1, so that no clicks means a flat curve instead of a division by zero. The tallest
    // bin is drawn at 80: with a tallest of 40, a bin of 10 gives 20.
    const int tallest = std::max(1, *std::max_element(histogram.begin(), histogram.begin() + kHistogramBins));
    for (int e = 0; e < kCurveEntries; ++e)
        curves_[static_cast<std::size_t>(2 * kCurveEntries + e)].store(80 * histogram[static_cast<std::size_t>(e)] / tallest,
                                                                       std::memory_order_relaxed);

    // Detection and rejection thresholds per zone, from cosine-weighted
    // histograms of the clicks' peak detection values and scores.
    const double B = p[1], C = p[2], D = p[3];
    enum Zone { kLow, kMiddle, kHigh };
    std::array<ZoneHistogram, 3> peaks{}, scores{};
    // Neighbouring zones cross-fade so that a click between two centres counts in both. With B =
    // -60, C = -40 and D = -20, a click at -50 adds 50 to low and 50 to middle, and one at -45
    // adds 14 and 85. The strict comparisons keep CosineWeight from being called with equal
    // limits.
    for (int r = 0; r < count; ++r) {
        const ScanRecord& record = records[static_cast<std::size_t>(r)];
        const double v = record.level;
        const auto add = [&](int zone, int weight) {
            peaks[zone].Add(record.peak, weight);
            scores[zone].Add(record.score, weight);
        };
        if (v < C) add(kLow, v <= B ? 100 : CosineWeight(v, B, C));
        if (v > B && v < D) add(kMiddle, v == C ? 100 : v < C ? CosineWeight(v, C, 2.0 * C - B) : CosineWeight(v, C, D));
        if (v > C) add(kHigh, v >= D ? 100 : CosineWeight(v, D, C));
    }
    const double discrimination = Value(kDiscrimination);
    // Higher discrimination moves both fractions toward 1 and so raises the thresholds. At 12, pd
    // is 0.95, and its powers 5, 10 and 18 pick the 77, 60 and 40 % points for the high, middle
    // and low zones. A zone without clicks uses the constant given as fallback.
    const double pd = 1.0 - 1.0 / (discrimination + 8.0), pr = 1.0 - 1.0 / (discrimination + 1.0);
    const double middleDetection = peaks[kMiddle].At(std::pow(pd, 10.0), 5.0, false);
    const double middleRejection = scores[kMiddle].At(std::pow(pr, 1.5), 9.0, false);
    const double highDetection = peaks[kHigh].At(std::pow(pd, 5.0), 6.0, false);
    const double highRejection = scores[kHigh].At(std::pow(pr, 0.9), 10.0, false);
    double lowDetection = peaks[kLow].At(std::pow(pd, 18.0), -4.0, true);
    double lowRejection = scores[kLow].At(std::pow(pr, 3.8), -8.0, false);
    // The low zone's fallbacks are negative on purpose, as a sign that nothing was found. The
    // threshold is then set one below the middle zone's.
    if (lowDetection < 0.0) lowDetection = middleDetection - 1.0;
    if (lowRejection < 0.0) lowRejection = middleRejection - 1.0;

    SetRunning(false);
    scanning_ = false;
    // These need no ToTenths, since Percentiles already returns steps of 0.1 dB.
    Store(kAtLevel, static_cast<float>(p[4]));
    Store(kAtLevel2, static_cast<float>(p[0]));
    Store(kAtLevel3, static_cast<float>(p[2]));
    Store(kThreshold, static_cast<float>(ToTenths(highDetection)));
    Store(kThreshold2, static_cast<float>(ToTenths(middleDetection)));
    Store(kThreshold3, static_cast<float>(ToTenths(lowDetection)));
    Store(kRejThreshold, static_cast<float>(ToTenths(highRejection)));
    Store(kRejThreshold2, static_cast<float>(ToTenths(lowRejection)));
    Store(kRejThreshold3, static_cast<float>(ToTenths(middleRejection)));
    // Has to follow the stores, so that the curves are built from the new values.
    BuildThresholdCurves();
}

} // namespace kwc::components
