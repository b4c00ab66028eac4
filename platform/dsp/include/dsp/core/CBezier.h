#pragma once
// Stand-in for the sibling DSP library's smoothing spline: a monotone cubic
// Hermite curve (Fritsch–Carlson) through the points sorted by x, held flat
// beyond the first and last point. Between two neighbouring points the curve
// stays within their two y values, so it never overshoots: a gain curve whose
// points lie in 0..1 stays in 0..1, and monotone points give a monotone curve.
#include <utility>
#include <vector>

namespace dsp {

class CBezier {
public:
    CBezier();
    ~CBezier();
    CBezier(const CBezier&);
    CBezier& operator=(const CBezier&);
    CBezier(CBezier&&) noexcept;
    CBezier& operator=(CBezier&&) noexcept;

    // Lays the curve through `count` (x, y) pairs read from xy[0..2·count-1], in
    // any order. Pairs with a non-finite coordinate are skipped; of several pairs
    // with the same x the last one given is kept. False (and an empty curve) when
    // no usable pair remains. Storage is reused: only a larger count allocates.
    bool SetPoints(int count, const double* xy);

    // The curve's value at x: the first point's y left of it (and for a NaN x),
    // the last point's y right of it, 0 for an empty curve.
    float GetBezier(double x) const;

    // Writes count values at x_i = from + i·(to − from)/(count − 1) (one value at
    // `from` when count is 1). False, writing nothing, for count ≤ 0, a null out,
    // a non-finite from or to, or an empty curve.
    bool GetBeziers(float* out, double from, double to, int count) const;

    // Number of distinct points the curve follows (for tests and diagnostics).
    int GetPointCount() const { return static_cast<int>(x_.size()); }

private:
    int SegmentOf(double x) const;
    double EvaluateSegment(int k, double x) const;

    // Sorted, distinct knots and, per segment k (knot k to k+1), the coefficients
    // of y = y_k + dx·(c1 + dx·(c2 + dx·c3)) with dx = x − x_k.
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> c1_;
    std::vector<double> c2_;
    std::vector<double> c3_;
    std::vector<std::pair<double, double>> scratch_;
};

} // namespace dsp
