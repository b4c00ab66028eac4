// The detection side of the click/pop engine: the detector that turns audio
// into a per-sample detection value and level, pulse-train suppression, the
// level-dependent threshold curves, and the candidate search that groups
// samples above the threshold into clicks and has them repaired.
#include <algorithm>
#include <cmath>

#include "components/restoration/ClickPopEliminatorDSP.h"
#include "components/restoration/ClickPopLevel.h"

namespace kwc::components {

namespace {

using clickpop::DetectorFilter;
using clickpop::LevelFollower;
using clickpop::LevelOf;

constexpr double kDetectorAttackMs = 0.2;
constexpr double kDetectorReleaseMs = 300.0;
constexpr double kLowestCurveLevel = -100.0;
constexpr int kPeakScan = 36;
constexpr int kSlowRing = 100;
constexpr int kFastRing = 26;
// In digital silence both running means would be 0; this floor keeps the divisors in
// DetectorDirection::Step above zero.
constexpr double kRingFloor = 1e-5;
// How far forward the backward detector's values are looked for.
constexpr int kLags[] = {0, 2, 4, 8, 16};

// Pulse trains: peaks above this value, periods in (kShortestPeriod, kLongestPeriod].
constexpr float kPulsePeak = 35.0f;
// The peak array has one slot more than this, so index 350 is still valid; a 351st peak makes
// SuppressPulseTrains give up.
constexpr int kMaxPulsePeaks = 350;
constexpr int kPeakGap = 5;
constexpr int kShortestPeriod = 20;
constexpr int kLongestPeriod = 2000;
constexpr int kMultiples = 20;

// Context the verification reads around a click: 135 + 256.
constexpr std::int64_t kVerifyContext = 391;
constexpr double kBigPopBoost = 2000.0;
constexpr int kMaxRegion = 5000;
constexpr int kAttemptsPerCheck = 64;

// x truncated toward zero, held inside [lo, hi]; NaN gives `nan`.
std::int64_t TruncatedIn(double x, std::int64_t lo, std::int64_t hi, std::int64_t nan) {
    // NaN compares false with both bounds, so it has to be sorted out first. The bounds are tested
    // before the cast because converting an out-of-range double to an integer is undefined.
    if (std::isnan(x)) return nan;
    if (x <= static_cast<double>(lo)) return lo;
    if (x >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(x);
}

// Clamped to [lo, hi]; NaN gives lo.
double ClampOrLow(double x, double lo, double hi) { return !(x >= lo) ? lo : std::min(x, hi); }

// Entry of a level on a curve, or -1 outside -100..0 dB.
int EntryOf(double level) {
    // Ten entries per dB counted from -100 dB: -99.5 dB gives entry 5. The clamp range is one
    // wider than the table at each end, so a level outside shows up as -1 or kCurveEntries instead
    // of landing on an edge entry. Truncation goes toward zero, so a level less than 0.1 dB below
    // -100 still gives entry 0.
    const std::int64_t e = TruncatedIn((level - kLowestCurveLevel) * 10.0, -1, ClickPopEliminatorDSP::kCurveEntries,
                                       -1);
    return e < ClickPopEliminatorDSP::kCurveEntries ? static_cast<int>(e) : -1;
}

// Mean of the last N values pushed, the first ones averaged with zeros.
template <int N>
class RunningMean {
public:
    double Push(double x) {
        // The sum is kept up to date by exchanging the oldest value for the new one, so a push
        // costs the same for any N. The ring starts with zeros, which makes the mean too small
        // until N values have arrived.
        sum_ += x - ring_[index_];
        ring_[index_] = x;
        index_ = (index_ + 1) % N;
        return std::max(sum_ / N, kRingFloor);
    }

private:
    std::array<double, N> ring_{};
    double sum_ = 0.0;
    int index_ = 0;
};

// One direction of the detector: a first-order filter, then the larger of
// the squared third difference and the squared 4-sample sum, each against its
// own running mean.
class DetectorDirection {
public:
    // Answers the detection value of x; y is the filtered sample.
    float Step(double x, double& y) {
        // The third difference uses four filtered samples, while the 4-sample sum takes the raw x
        // with three filtered ones. The history y1_ to y3_ may therefore move on only after both
        // are computed.
        y = filter_.Step(x);
        const double d3 = std::fabs(y3_ - 3.0 * y2_ + 3.0 * y1_ - y);
        const double s4 = 2.0 * std::fabs(static_cast<double>(y3_) + y2_ + y1_ + x);
        h_ = 0.8 * d3 + 0.2 * h_;
        l_ = 0.6 * s4 + 0.4 * l_;
        // The current sample enters the means before the division, which bounds the ratios. For a
        // first impulse after silence, ml is 0.6 * s4 / 100 and mh is 0.8 * d3 / 26, so a is about
        // 166.7 and b is 32.5; the squares are about 27778 and 1056.
        const double mh = fast_.Push(h_);
        const double ml = slow_.Push(l_);
        y3_ = y2_;
        y2_ = y1_;
        y1_ = static_cast<float>(y);
        const double a = s4 / ml, b = d3 / mh;
        return static_cast<float>(std::max(a * a, b * b));
    }

private:
    DetectorFilter filter_;
    float y1_ = 0.0f, y2_ = 0.0f, y3_ = 0.0f;
    double h_ = 0.0, l_ = 0.0;
    RunningMean<kFastRing> fast_;
    RunningMean<kSlowRing> slow_;
};

// A group of neighbouring samples above kPulsePeak: first and last are both inclusive, position is
// where the largest value sits.
struct Peak {
    int first, last, position;
    float value;
};

// Clears the peaks of a periodic pulse train (a scratched groove, a ticking
// clock) from the detection values, so it is not taken for clicks.
void SuppressPulseTrains(float* d, int n) {
    std::array<Peak, kMaxPulsePeaks + 1> peaks;
    int count = 0;
    bool open = false;
    int maximum = -1;
    // Closes the peak at index count. A maximum of -1 means that no later sample exceeded the
    // first one, and position then keeps its initial value, the first sample.
    const auto close = [&] {
        if (maximum >= 0) peaks[count].position = maximum;
        ++count;
    };
    for (int i = 0; i < n; ++i) {
        if (!(d[i] > kPulsePeak)) continue;
        // Samples less than kPeakGap after the last one join the open peak: with the last at 100,
        // sample 104 still joins and 105 starts a new peak.
        if (open && i - peaks[count].last < kPeakGap) {
            Peak& p = peaks[count];
            p.last = i;
            if (d[i] > p.value) {
                p.value = d[i];
                maximum = i;
            }
            continue;
        }
        if (open) close();
        if (count > kMaxPulsePeaks) return; // too many to be a train: nothing suppressed
        peaks[count] = Peak{i, i, i, d[i]};
        maximum = -1;
        open = true;
    }
    if (open) close();
    if (count > kMaxPulsePeaks) return;

    // Each pair of peaks j and k proposes its distance T as the period; the rest of the loop body
    // tests how well the other peaks fit multiples of T counted from j.
    for (int j = 0; j + 3 < count; ++j) {
        for (int k = j + 1; k < count; ++k) {
            const int T = peaks[k].position - peaks[j].position;
            // Peak positions rise with the index, so the periods of all later k would be too long
            // as well.
            if (T > kLongestPeriod) break;
            if (T <= kShortestPeriod) continue;
            // Counted in peaks, not samples: how far a matching peak may lie behind the previous
            // match in the list. It is 3 for T below 200 and 10 for T = 500.
            const int missLimit = std::max(3, T / 50);
            // 1.5 percent of the period, but at least 1.04 samples: 15 samples for T = 1000, the
            // minimum for T up to 69.
            double tolerance = std::max(0.015 * T, 1.04);
            if (peaks[j].first != 0)
                tolerance = std::max(tolerance, static_cast<double>(peaks[j].last) / peaks[j].first);
            // Which multiple of T a peak falls on, if any.
            const auto multiple = [&](int m, double& q) {
                // With T = 100, a peak 298 samples after j has q = 2.98 and rounds to multiple 3,
                // off by 2 samples. Peaks before j by more than the tolerance give -1 and are
                // skipped by both loops.
                const double dist = peaks[m].position - peaks[j].position;
                q = dist / T;
                return dist < -tolerance ? -1 : static_cast<int>(std::trunc(q + 0.5));
            };
            std::array<int, kMultiples> hits{};
            std::array<float, kMultiples> best{};
            best[0] = peaks[j].value;
            int highest = 0;
            int lastMatched = k + 1;
            for (int m = std::max(j - 4, 0); m < count; ++m) {
                double q = 0.0;
                const int h = multiple(m, q);
                if (h < 0) continue;
                // Keeps h a valid index: q is at most 19 here, which rounds to 19, the last slot
                // of hits and best.
                if (q > kMultiples - 1) break;
                if (std::fabs(q - h) * T >= tolerance) continue;
                if (m - lastMatched > missLimit) break;
                ++hits[h];
                best[h] = std::max(best[h], peaks[m].value);
                lastMatched = m;
                highest = std::max(highest, h);
            }
            // Two empty multiples in a row end the train. With hits at 1, 2 and 5, multiples 3 and
            // 4 are empty, highest becomes 4 and the peak at 5 no longer counts.
            for (int h = 2; h <= highest; ++h)
                if (hits[h - 1] == 0 && hits[h] == 0) {
                    highest = h;
                    break;
                }
            int matched = 0;
            double sum = 0.0, top = 0.0;
            for (int h = 1; h <= highest; ++h)
                if (hits[h] > 0) {
                    ++matched;
                    sum += best[h];
                    top = std::max(top, static_cast<double>(best[h]));
                }
            if (matched > 0) {
                // The peaks of a train must be of similar height. Values of 40, 40, 40 and 100
                // have a mean of 55, and 100 / 55 = 1.82 exceeds 1.49, so this pair is passed
                // over.
                const double mean = (best[0] + sum) / (matched + 1);
                if (std::max(top / mean, best[0] / mean) > 1.49 || (2.0 * top + mean) / 3.0 < 19.0) continue;
            }
            // The peak at j is not counted in matched, so a train needs at least five peaks: the
            // one at j and four different multiples.
            if (matched < 4) continue;
            // A train: every peak on a multiple of T is cleared.
            lastMatched = k;
            // Walks the list again with the same matching rule and stops at the end found above.
            // The peak at j is multiple 0 and is cleared too. The peak list itself is not changed,
            // so later pairs still measure periods from peaks already cleared.
            for (int m = 0; m < count; ++m) {
                double q = 0.0;
                const int h = multiple(m, q);
                if (h < 0) continue;
                if (h > highest || m - lastMatched > missLimit) break;
                if (std::fabs(q - h) * T < tolerance) {
                    std::fill(d + peaks[m].first, d + peaks[m].last + 1, 0.0f);
                    lastMatched = m;
                }
            }
        }
    }
}

// b·1.05^a for detection values (never negative): 0 stays 0.
float Linked(float b, float a) { return b == 0.0f ? 0.0f : static_cast<float>(b * std::pow(1.05, a)); }

} // namespace

// ---------------------------------------------------------------------------
// Threshold curves

void ClickPopEliminatorDSP::BuildCurve(double t1, double t2, double t3, int offset) {
    // The slopes divide by the differences of these levels, so l2 and l3, and l1 and l3, must
    // differ. The control points below are laid out for l2 < l3 < l1.
    const double l1 = Value(kAtLevel), l2 = Value(kAtLevel2), l3 = Value(kAtLevel3);
    const double s23 = (t2 - t3) / (l2 - l3);
    const double s13 = (t1 - t3) / (l1 - l3);
    struct Point {
        double level, threshold;
    };
    // Written so that a NaN fails the comparison and gives the limit.
    const auto atLeast4 = [](double v) { return v > 4.0 ? v : 4.0; };
    const auto atMost60 = [](double v) { return v < 60.0 ? v : 60.0; };
    // The outer points continue the straight lines through the user's points. With a threshold of
    // 30 at -80 dB and 20 at -40 dB the slope is -0.25, which gives 40 at -120 dB and 45 at -140
    // dB. The lower end is held at 4 or more, the upper end at 60 or less.
    const Point p[7] = {{-140.0, atLeast4(t2 + s23 * (-140.0 - l2))},
                        {-120.0, atLeast4(t2 + s23 * (-120.0 - l2))},
                        {l2, t2},
                        {l3, t3},
                        {l1, t1},
                        {20.0, atMost60(t1 + s13 * (20.0 - l1))},
                        {40.0, atMost60(t1 + s13 * (40.0 - l1))}};
    const auto toward = [](const Point& a, const Point& b, double f) {
        return Point{a.level + (b.level - a.level) * f, a.threshold + (b.threshold - a.threshold) * f};
    };
    // About 0.4545, so the two points between a pair lie at roughly 45 and 55 percent of the way.
    constexpr double kInset = 1.0 / 2.2;
    // 17 points: one between the outermost pairs, two between the others.
    std::array<Point, 17> q;
    int n = 0;
    q[n++] = p[0];
    q[n++] = toward(p[1], p[0], kInset);
    for (int i = 1; i <= 4; ++i) {
        q[n++] = p[i];
        q[n++] = toward(p[i], p[i + 1], kInset);
        q[n++] = toward(p[i + 1], p[i], kInset);
    }
    q[n++] = p[5];
    q[n++] = toward(p[5], p[6], kInset);
    q[n++] = p[6];

    // Uniform cubic B-spline, sampled densely enough to reach every entry.
    constexpr int kSteps = 1420;
    // The spline approaches its control points without passing through them and stops short of the
    // outermost ones. It runs from about -129.4 dB, (-140 - 4 * 129.09 - 120) / 6, to about +29.4
    // dB, which is why the points at -140 and 40 are needed to cover the whole table.
    for (int k = 0; k + 3 < n; ++k) {
        const Point &A = q[k], &B = q[k + 1], &C = q[k + 2], &D = q[k + 3];
        // Coefficients of 1, t, t² and t³ in that order, for the nested evaluation in the sampling
        // loop. Level and threshold are both splines over the same t.
        const auto coefficients = [](double a, double b, double c, double d) {
            return std::array<double, 4>{(a + 4.0 * b + c) / 6.0, (c - a) / 2.0, (a - 2.0 * b + c) / 2.0,
                                         (3.0 * (b - c) - a + d) / 6.0};
        };
        const auto x = coefficients(A.level, B.level, C.level, D.level);
        const auto y = coefficients(A.threshold, B.threshold, C.threshold, D.threshold);
        for (int j = 0; j <= kSteps; ++j) {
            const double t = static_cast<float>(j) / static_cast<float>(kSteps);
            const double level = ((x[3] * t + x[2]) * t + x[1]) * t + x[0];
            const int e = EntryOf(level);
            // Many samples fall into one entry and the last one written stands. Relaxed stores
            // keep each entry whole but not the curve: a reader during a rebuild can meet new
            // entries next to old ones.
            if (e >= 0)
                curves_[static_cast<std::size_t>(offset + e)].store(((y[3] * t + y[2]) * t + y[1]) * t + y[0],
                                                                    std::memory_order_relaxed);
        }
    }
}

void ClickPopEliminatorDSP::BuildThresholdCurves() {
    // The offsets must agree with GetCurveEntry, which finds curve number w at (w - 1) *
    // kCurveEntries. Both curves use the same three levels and differ in their thresholds.
    BuildCurve(Value(kThreshold), Value(kThreshold2), Value(kThreshold3), 0);
    BuildCurve(Value(kRejThreshold), Value(kRejThreshold2), Value(kRejThreshold3), kCurveEntries);
}

double ClickPopEliminatorDSP::GetCurveEntry(int which, int entry) const {
    if (which < kDetectionCurve || which > kDisplayCurve || entry < 0 || entry >= kCurveEntries) return 0.0;
    return curves_[static_cast<std::size_t>((which - 1) * kCurveEntries + entry)].load(std::memory_order_relaxed);
}

double ClickPopEliminatorDSP::LookUp(int which, double level) const {
    // Unlike EntryOf, this clamps: levels below the table read the first entry, levels above it
    // the last, and NaN reads the first, so the search gets a table value for whatever level it
    // measures.
    const auto e = TruncatedIn((level - kLowestCurveLevel) * 10.0, 0, kCurveEntries - 1, 0);
    return GetCurveEntry(which, static_cast<int>(e));
}

void ClickPopEliminatorDSP::GetThresholdCurve(std::vector<float>& out, int n, float lo, float hi, int which) const {
    if (n <= 0) return;
    // The vector grows when needed but is not shortened; a longer one keeps its old values from
    // index n on.
    if (out.size() < static_cast<std::size_t>(n)) out.resize(static_cast<std::size_t>(n));
    const float step = n > 1 ? (hi - lo) / static_cast<float>(n - 1) : 0.0f;
    double level = lo;
    float point = 0.0f;
    for (int i = 0; i < n; ++i) {
        const int e = EntryOf(level);
        // Levels off the table repeat the last value found, or 0 when none has been found yet: a
        // plot starting at -110 dB shows 0 until it reaches -100 dB.
        if (e >= 0 && which >= kDetectionCurve && which <= kDisplayCurve)
            point = static_cast<float>(GetCurveEntry(which, e));
        out[static_cast<std::size_t>(i)] = point;
        level += step;
    }
}

// ---------------------------------------------------------------------------
// Detector

bool ClickPopEliminatorDSP::DetectClicks(const float* const* input, int n, float* const* detection,
                                         float* const* level, int sampleRate, bool pulseTrain, bool linked) {
    // The condition groups as (IsJobPending() || scanning_). In either state the count comes from
    // activeChannels_, not from the current setting.
    const std::int32_t channels = IsJobPending() || scanning_ ? activeChannels_ : GetChannelCount();
    if (n <= 0) return true;
    for (std::int32_t c = 0; c < channels; ++c) {
        const float* x = input[c];
        float* d = detection[c];
        float* v = level[c];
        LevelFollower follower(kDetectorAttackMs, kDetectorReleaseMs, std::max(sampleRate, 1));
        // Starting the follower at the peak level of the first 36 samples spares it a climb from
        // an arbitrary level, which would distort the first levels in v.
        float peak = 0.0f;
        for (int i = 0; i < std::min(n, kPeakScan); ++i) peak = std::max(peak, std::fabs(x[i]));
        follower.Start(LevelOf(peak));

        double y = 0.0;
        DetectorDirection backward;
        // The backward values go into d first. The forward loop then replaces d[i] in place, which
        // works because it ascends and the lags are not negative: every d[i + k] it reads still
        // holds a backward value.
        for (int i = n - 1; i >= 0; --i) d[i] = backward.Step(x[i], y);
        DetectorDirection forward;
        for (int i = 0; i < n; ++i) {
            const float f = forward.Step(x[i], y);
            v[i] = static_cast<float>(follower.Step(y));
            if (i < 2) continue;
            // A click shows in both directions within 16 samples.
            float combined = 0.0f;
            for (const int k : kLags) {
                if (i + k >= n) break;
                // The larger value counts, but at most 1.75 times the smaller. With f = 100 and b
                // = 80 the result is 100; with b = 10 it is 17.5, so a value high in one direction
                // alone stays small.
                const float b = d[i + k];
                combined = std::max(combined, std::min(std::max(f, b), 1.75f * std::min(f, b)));
            }
            d[i] = combined;
        }
        if (pulseTrain) SuppressPulseTrains(d, n);
    }
    if (linked && channels == 2)
        for (int i = 1; i + 1 < n; ++i) {
            // Both values are read before either is written, so each channel is raised by the
            // other's original value. With a = 10 and b = 20, channel 1 becomes 20 * 1.05^10,
            // about 32.6, and channel 0 becomes 10 * 1.05^20, about 26.5.
            const float a = detection[0][i], b = detection[1][i];
            detection[1][i] = Linked(b, a);
            detection[0][i] = Linked(a, b);
        }
    return true;
}

// ---------------------------------------------------------------------------
// Candidate search

bool ClickPopEliminatorDSP::AddClick(std::int64_t start, std::int64_t end, int channelClass, int pass) {
    // From pass 2 on, a record last met before the previous pass can be overwritten: EndClick
    // compares with records of pass - 1, so the old one could not match any more. Records marked
    // -2 after a repair are reused the same way.
    if (pass > 1)
        for (ClickRecord& r : clicks_)
            if (r.pass < pass - 1) {
                r = ClickRecord{start, end, channelClass, pass};
                return true;
            }
    // With the table full the click is simply not remembered. EndClick still counts it as
    // rejected, and the next pass will try it again.
    if (static_cast<int>(clicks_.size()) >= kMaxClicks) return false;
    clicks_.push_back(ClickRecord{start, end, channelClass, pass});
    return true;
}

void ClickPopEliminatorDSP::ResetSearch() {
    // Clears an open click in every channel. SearchBlock does not do this itself, so a click still
    // open at the end of a block continues in the next one; its start is an absolute position and
    // stays valid.
    for (SearchState& s : search_) {
        s.historyIndex = 0;
        s.run = 0;
        s.tail = 0;
        s.peak = 0.0;
        s.bigPop = false;
    }
    attempts_ = 0;
}

void ClickPopEliminatorDSP::ResetSearchAfterDetection() {
    for (SearchState& s : search_) {
        // A stand-by level of 100 keeps the big-pop test quiet until real history exists: for a
        // level of -20 it gives 3 * -20 - 100 + 64 = -96, while a true earlier level of -60 would
        // give 64.
        s.history.fill(100.0);
        s.averageThreshold = 20.0;
    }
}

bool ClickPopEliminatorDSP::Follow(int c, double value, double t, std::int64_t a, int runSize, float runSizeValue,
                                   bool& above) {
    SearchState& s = search_[static_cast<std::size_t>(c)];
    // The threshold is smoothed over time before the comparison, so the value is judged against a
    // running average and not against t itself.
    s.averageThreshold = 0.9 * s.averageThreshold + 0.1 * t;
    above = value > s.averageThreshold;
    if (above) {
        if (s.run == 0) {
            // A run of 0 means no click is open. A big pop sets run beforehand in SearchBlock, so
            // its earlier start is not overwritten here.
            s.clickStart = a;
            s.tail = runSize;
        }
        s.peak = std::max(s.peak, value);
        // Each sample above the threshold restarts the countdown, so short dips do not split a
        // click. With a run size of 10 and the last such sample at 100, the countdown expires at
        // 110, and PlanClick gets the end 110 + 1 - 10 = 101, one past that sample.
        s.run = runSize;
        // Quartering the average holds the click of channel 0 open more easily: 20 drops to 5, and
        // the next sample with t = 20 is compared with 6.5.
        if (c == 0) s.averageThreshold *= 0.25;
        return false;
    }
    if (s.run > 1) {
        // A click longer than three run sizes ends at its first sample below the threshold without
        // waiting for the countdown. The tail is then the number of quiet samples already counted
        // down.
        if (static_cast<float>(a - s.clickStart) > 3.0f * runSizeValue) {
            s.tail = static_cast<int>(std::trunc(runSizeValue - static_cast<float>(s.run)));
            return true;
        }
        --s.run;
        return false;
    }
    // On a true answer run is still nonzero. PlanClick has to reset it, or the same click would be
    // reported again on the next quiet sample.
    return s.run == 1;
}

void ClickPopEliminatorDSP::DetectBlock(std::int32_t frames) {
    Point(audio_, kBlockFrames, 0, audioAt_);
    Point(detection_, kBlockFrames, 0, detectionAt_);
    Point(levels_, kBlockFrames, 0, levelAt_);
    DetectClicks(audioAt_.data(), frames, detectionAt_.data(), levelAt_.data(), GetSampleRate(),
                 IsOn(kPulseTrainVerify), IsOn(kLinked));
    ResetSearchAfterDetection();
}

int ClickPopEliminatorDSP::SearchBlock(std::int32_t frames, std::int64_t blockOffset, std::int64_t rangeStart,
                                       std::int64_t rangeEnd, int pass) {
    const std::int32_t channels = activeChannels_;
    // Detection covers the whole block before the search starts, so a repair made during the
    // search does not alter the values the rest of this block is judged by.
    DetectBlock(frames);

    const int before = corrected_.load();
    const bool detectBig = IsOn(kDetectBig);
    const double bigPopLevel = Value(kBigPopLevel);
    const float runSizeValue = Value(kRunSize);
    const int runSize = static_cast<int>(std::trunc(runSizeValue));
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::int64_t a = blockOffset + i;
        for (std::int32_t c = 0; c < channels; ++c) {
            SearchState& s = search_[static_cast<std::size_t>(c)];
            const double v = levelAt_[c][i];
            s.history[static_cast<std::size_t>(s.historyIndex)] = v;
            s.historyIndex = (s.historyIndex + 1) % SearchState::kHistory;
            // After the index has moved on it points at the oldest level, kHistory - 1 samples
            // back.
            const double old = s.history[static_cast<std::size_t>(s.historyIndex)];
            const double t = ClampOrLow(LookUp(kDetectionCurve, v), 6.0, 150.0);

            double value = detectionAt_[c][i];
            if (detectBig && 3.0 * v - old + 64.0 > bigPopLevel) {
                // Lifts the value above any threshold Follow can form, since t is at most 150. It
                // also makes the peak exceed 1950, by which EndClick recognises a big pop on
                // channel 0.
                value = s.averageThreshold + kBigPopBoost;
                if (!s.bigPop) {
                    s.bigPop = true;
                    s.run = s.tail = runSize;
                    // The jump in level was measured across the history, so the pop may have begun
                    // anywhere in it. The start is moved back by its full length, and the nonzero
                    // run set above makes Follow keep it.
                    s.clickStart = a - SearchState::kHistory;
                }
            }
            bool above = false;
            if (Follow(c, value, t, a, runSize, runSizeValue, above))
                EndClick(c, a, v, frames, blockOffset, rangeStart, rangeEnd, pass);
        }
        // Checked after all channels of a sample are done, so a stop does not leave the channels
        // at different positions. The repairs made so far are still returned.
        if (attempts_ > kAttemptsPerCheck) {
            attempts_ = 0;
            if (!IsRunning()) break;
        }
    }
    return corrected_.load() - before;
}

ClickPopEliminatorDSP::ClickPlan ClickPopEliminatorDSP::PlanClick(int c, std::int64_t a, std::int32_t frames,
                                                                  std::int64_t blockOffset, std::int64_t rangeStart,
                                                                  std::int64_t rangeEnd) {
    SearchState& s = search_[static_cast<std::size_t>(c)];
    const bool mono = activeChannels_ == 1;
    ClickPlan plan;
    plan.end = a + 1 - s.tail;
    // Done before the first return, so a click that is dropped below is closed as well and the
    // channel can open a new one.
    s.run = 0;
    const double popSize = Value(kPopSize);
    // In double precision: positions beyond 2^24 stay exact.
    plan.regionStart = static_cast<std::int64_t>(std::trunc(static_cast<double>(s.clickStart) - 0.25 * popSize - 2.0));
    // The region reaches a quarter of the pop size plus 2 samples before the click and three
    // quarters behind it. A click from 1000 to 1010 with a pop size of 40 gives the region 988 to
    // 1040.
    plan.regionEnd = static_cast<std::int64_t>(std::trunc(0.75 * popSize + static_cast<double>(plan.end)));
    if (!(plan.regionEnd > plan.regionStart)) return plan;
    if (mono ? !(s.clickStart > 10) : !(s.clickStart > rangeStart + 10 && plan.end < rangeEnd - 4)) return plan;

    std::int64_t N = static_cast<std::int64_t>(std::trunc(Value(kFFTSize)));
    if (IsOn(kAutoFFT) || s.bigPop) {
        // The region length is scaled and rounded to a power of two, upward once the logarithm's
        // fraction reaches 0.25. The 53 samples of 988 to 1040 give 185, whose logarithm 7.53
        // becomes 8 and N = 256; as a big pop they give 26 and N = 32. The lower limit of 1 keeps
        // the logarithm defined.
        const double m = std::max(
            std::trunc(static_cast<double>(plan.regionEnd - plan.regionStart + 1) * (s.bigPop ? 0.5 : 3.5)), 1.0);
        N = static_cast<std::int64_t>(std::trunc(std::exp2(std::trunc(std::log2(m) + 0.75)) + 0.5));
    }
    plan.N = static_cast<int>(std::clamp<std::int64_t>(N, 16, kAutoContextFFTSize));
    // A usable click has N samples inside the range on both sides, a region below kMaxRegion and
    // more samples than crackleMinimum_.
    if (!(s.clickStart - plan.N > rangeStart && plan.end + plan.N < rangeEnd &&
          plan.regionEnd - plan.regionStart < kMaxRegion && plan.end - s.clickStart > crackleMinimum_))
        return plan;
    plan.sized = true;

    std::int64_t cs = s.bigPop ? plan.regionStart : plan.regionStart - kVerifyContext;
    std::int64_t ce = s.bigPop ? plan.regionEnd : plan.regionEnd + kVerifyContext;
    // The wider of the two needs wins. For the region 988 to 1040 with N = 256, verification asks
    // for 597 to 1431 and the transform for 731 to 1297, so the former stands.
    cs = std::min(cs, plan.regionStart - plan.N - 1);
    ce = std::max(ce, plan.regionEnd + plan.N + 1);
    // When the context leaves the block, EndClick neither tries nor records the click, because the
    // audio around it is not all in the buffer.
    plan.inContext =
        cs >= blockOffset && ce < blockOffset + frames && s.clickStart >= rangeStart && plan.end <= rangeEnd;
    return plan;
}

void ClickPopEliminatorDSP::EndClick(int c, std::int64_t a, double level, std::int32_t frames,
                                     std::int64_t blockOffset, std::int64_t rangeStart, std::int64_t rangeEnd,
                                     int pass) {
    SearchState& s = search_[static_cast<std::size_t>(c)];
    const ClickPlan plan = PlanClick(c, a, frames, blockOffset, rangeStart, rangeEnd);
    // Dropped here, the peak and the big pop stay for the channel's next click.
    if (!plan.sized) return;
    const bool mono = activeChannels_ == 1;
    const double r = ClampOrLow(LookUp(kRejectionCurve, level), 2.0, 150.0);
    // A higher detection peak lowers the threshold handed to the repair: r = 20 with a peak of 40
    // gives 14.
    double threshold = r - 0.15 * s.peak;
    // The first of several channels has its own rule, with a reduction of at most 45 percent: r =
    // 20 and a peak of 81 give min(9, 12) = 9, so 11. A big pop gets 2, the lowest value r itself
    // can have.
    if (!mono && c == 0) threshold = s.peak > 1950.0 ? 2.0 : r - std::min(0.45 * r, 4.0 * std::pow(s.peak, 0.25));

    if (plan.inContext) {
        const int channelClass = c == 0 ? 0 : 1;
        bool seen = false;
        // A click rejected in the previous pass with exactly the same bounds is not tried again;
        // moving its record to this pass lets the next pass recognise it too. Neither counter
        // changes for it.
        if (pass > 0)
            for (ClickRecord& record : clicks_)
                if (record.start == s.clickStart && record.end == plan.end && record.channelClass == channelClass &&
                    record.pass == pass - 1) {
                    record.pass = pass;
                    seen = true;
                    break;
                }
        if (!seen) {
            // A big pop is repaired without verification, which is also why PlanClick does not
            // reserve the verification context for it.
            const bool verify = IsOn(kVerifyBrass) && !s.bigPop;
            const bool repaired =
                repair_.RepairClick(plan.regionStart, plan.regionEnd, plan.N, verify, threshold, s.clickStart,
                                    plan.end, audioAt_[static_cast<std::size_t>(c)], blockOffset);
            ++attempts_;
            if (repaired) {
                corrected_.fetch_add(1);
                std::int64_t lo = s.clickStart - 256;
                if (lo >= -9999 && lo <= -1) lo = 0;
                // A repair changes the audio around it, so earlier rejections nearby no longer
                // hold. After repairing 1000 to 1010, records that overlap 744 to 1266 get a pass
                // and a class that the search for seen clicks cannot match, and those clicks are
                // tried afresh in the next pass.
                for (ClickRecord& record : clicks_)
                    if (record.start <= plan.end + 256 && record.end >= lo) {
                        record.pass = -2;
                        record.channelClass = 2;
                    }
            } else {
                AddClick(s.clickStart, plan.end, channelClass, pass);
                rejected_.fetch_add(1);
            }
        }
    }
    // Reached by every sized click, whether repaired, rejected, already seen or out of context, so
    // the next click of the channel starts with a peak of its own.
    s.peak = 0.0;
    s.bigPop = false;
}

} // namespace kwc::components
