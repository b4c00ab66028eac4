#include "dsp/core/CBezier.h"

#include <algorithm>
#include <cmath>

namespace dsp {

CBezier::CBezier() = default;
CBezier::~CBezier() = default;
CBezier::CBezier(const CBezier&) = default;
CBezier& CBezier::operator=(const CBezier&) = default;
CBezier::CBezier(CBezier&&) noexcept = default;
CBezier& CBezier::operator=(CBezier&&) noexcept = default;

bool CBezier::SetPoints(int count, const double* xy) {
    scratch_.clear();
    x_.clear();
    y_.clear();
    c1_.clear();
    c2_.clear();
    c3_.clear();
    if (count <= 0 || xy == nullptr) return false;

    for (int i = 0; i < count; ++i) {
        const double px = xy[2 * i];
        const double py = xy[2 * i + 1];
        if (std::isfinite(px) && std::isfinite(py)) scratch_.emplace_back(px, py);
    }
    if (scratch_.empty()) return false;

    // Stable insertion sort by x: the callers hand points that are sorted or
    // nearly so (a keyframe curve's range ends out of place), and it allocates nothing.
    for (std::size_t i = 1; i < scratch_.size(); ++i) {
        const auto p = scratch_[i];
        std::size_t j = i;
        while (j > 0 && scratch_[j - 1].first > p.first) {
            scratch_[j] = scratch_[j - 1];
            --j;
        }
        scratch_[j] = p;
    }
    for (const auto& [px, py] : scratch_) {
        if (!x_.empty() && x_.back() == px) {
            y_.back() = py; // the last of equal x wins
            continue;
        }
        x_.push_back(px);
        y_.push_back(py);
    }

    const std::size_t n = x_.size();
    if (n < 2) return true;

    // Secants d_k, kept in c3_ until the coefficients are formed.
    const std::size_t segments = n - 1;
    c1_.assign(n, 0.0); // tangents m_k, one per knot
    c3_.assign(segments, 0.0);
    for (std::size_t k = 0; k < segments; ++k) c3_[k] = (y_[k + 1] - y_[k]) / (x_[k + 1] - x_[k]);

    // Fritsch–Carlson tangents: the mean of neighbouring secants where they agree
    // in sign, 0 at a local extremum, one-sided at the ends ...
    c1_[0] = c3_[0];
    c1_[n - 1] = c3_[segments - 1];
    for (std::size_t k = 1; k < segments; ++k) {
        const double a = c3_[k - 1];
        const double b = c3_[k];
        c1_[k] = (a * b <= 0.0) ? 0.0 : 0.5 * (a + b);
    }
    // ... then limited to the circle of radius 3, which keeps every segment monotone.
    for (std::size_t k = 0; k < segments; ++k) {
        const double d = c3_[k];
        if (d == 0.0) {
            c1_[k] = 0.0;
            c1_[k + 1] = 0.0;
            continue;
        }
        const double alpha = c1_[k] / d;
        const double beta = c1_[k + 1] / d;
        const double r2 = alpha * alpha + beta * beta;
        if (r2 > 9.0) {
            const double tau = 3.0 / std::sqrt(r2);
            c1_[k] = tau * alpha * d;
            c1_[k + 1] = tau * beta * d;
        }
    }

    // Cubic Hermite segment in power form around its left knot.
    c2_.assign(segments, 0.0);
    for (std::size_t k = 0; k < segments; ++k) {
        const double h = x_[k + 1] - x_[k];
        const double d = c3_[k];
        const double m0 = c1_[k];
        const double m1 = c1_[k + 1];
        c2_[k] = (3.0 * d - 2.0 * m0 - m1) / h;
        c3_[k] = (m0 + m1 - 2.0 * d) / (h * h);
    }
    return true;
}

int CBezier::SegmentOf(double x) const {
    // Last knot at or left of x, limited to the last segment's start.
    const auto it = std::upper_bound(x_.begin(), x_.end(), x);
    const auto k = static_cast<int>(it - x_.begin()) - 1;
    return std::clamp(k, 0, static_cast<int>(x_.size()) - 2);
}

double CBezier::EvaluateSegment(int k, double x) const {
    const double dx = x - x_[k];
    const double v = y_[k] + dx * (c1_[k] + dx * (c2_[k] + dx * c3_[k]));
    // Rounding must not take the value past the segment's ends either.
    const double lo = std::min(y_[k], y_[k + 1]);
    const double hi = std::max(y_[k], y_[k + 1]);
    return std::clamp(v, lo, hi);
}

float CBezier::GetBezier(double x) const {
    if (x_.empty()) return 0.0f;
    if (std::isnan(x) || x <= x_.front()) return static_cast<float>(y_.front());
    if (x >= x_.back()) return static_cast<float>(y_.back());
    return static_cast<float>(EvaluateSegment(SegmentOf(x), x));
}

bool CBezier::GetBeziers(float* out, double from, double to, int count) const {
    if (count <= 0 || out == nullptr || x_.empty() || !std::isfinite(from) || !std::isfinite(to)) return false;
    if (count == 1 || x_.size() == 1) {
        std::fill(out, out + count, GetBezier(from));
        return true;
    }
    const double step = (to - from) / static_cast<double>(count - 1);
    if (!std::isfinite(step)) return false;
    const double first = x_.front();
    const double last = x_.back();
    const float firstY = static_cast<float>(y_.front());
    const float lastY = static_cast<float>(y_.back());
    const int lastSegment = static_cast<int>(x_.size()) - 2;

    int k = SegmentOf(from);
    for (int i = 0; i < count;) {
        const double x = from + static_cast<double>(i) * step;
        if (x <= first) {
            out[i++] = firstY;
            continue;
        }
        if (x >= last) {
            if (step >= 0.0) { // rising: the rest of the block lies beyond the end too
                std::fill(out + i, out + count, lastY);
                break;
            }
            out[i++] = lastY;
            continue;
        }
        // Move to x's segment; the positions are monotone, so this walks at most
        // once over the knots for the whole block.
        while (k < lastSegment && x >= x_[k + 1]) ++k;
        while (k > 0 && x < x_[k]) --k;

        // Samples that stay inside segment k, evaluated without any search.
        const double x0 = x_[k];
        const double x1 = x_[k + 1];
        const double y0 = y_[k];
        const double a = c1_[k];
        const double b = c2_[k];
        const double c = c3_[k];
        const double lo = std::min(y_[k], y_[k + 1]);
        const double hi = std::max(y_[k], y_[k + 1]);
        const int runStart = i;
        if (step > 0.0) {
            // Rising positions: count the samples before x1 once, then evaluate
            // them without a test per sample. Rounding of the estimate is settled
            // by the exact comparison the checked loop would make.
            const double beyond = std::ceil((x1 - from) / step);
            int end = beyond >= static_cast<double>(count) ? count : std::max(i + 1, static_cast<int>(beyond));
            while (end > i + 1 && from + static_cast<double>(end - 1) * step >= x1) --end;
            while (end < count && from + static_cast<double>(end) * step < x1) ++end;
            for (; i < end; ++i) {
                const double dx = (from + static_cast<double>(i) * step) - x0;
                const double v = y0 + dx * (a + dx * (b + dx * c));
                out[i] = static_cast<float>(std::min(std::max(v, lo), hi));
            }
            continue;
        }
        for (; i < count; ++i) {
            const double xi = from + static_cast<double>(i) * step;
            if (!(xi >= x0 && xi < x1)) break;
            const double dx = xi - x0;
            out[i] = static_cast<float>(std::clamp(y0 + dx * (a + dx * (b + dx * c)), lo, hi));
        }
        if (i == runStart) { // cannot happen for finite positions; never loop without progress
            out[i] = GetBezier(x);
            ++i;
        }
    }
    return true;
}

} // namespace dsp
