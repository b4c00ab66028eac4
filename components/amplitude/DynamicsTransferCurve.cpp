#include "components/amplitude/DynamicsTransferCurve.h"

#include <algorithm>

namespace kwc::components {

DynamicsTransferCurve::DynamicsTransferCurve() {
    // The spline keeps its storage once it has held the most points it will
    // ever get, so later SetPoints calls on the audio thread allocate nothing.
    std::array<double, 2 * dynamics::kMaxPoints> ramp{};
    for (int i = 0; i < dynamics::kMaxPoints; ++i) ramp[static_cast<std::size_t>(2 * i)] = ramp[2 * i + 1] = i;
    spline_.SetPoints(dynamics::kMaxPoints, ramp.data());
    spline_.SetPoints(0, ramp.data());
}

void DynamicsTransferCurve::SetPoints(const DynamicsSettings& settings) {
    count_ = settings.PointCount();
    for (int i = 0; i < 2 * count_; ++i)
        xy_[static_cast<std::size_t>(i)] = static_cast<double>(settings[dynamics::kFirstPoint + i]);
    spline_.SetPoints(count_, xy_.data());
}

float DynamicsTransferCurve::Evaluate(double x, bool spline) const {
    if (count_ == 0) return static_cast<float>(x);
    if (spline) {
        if (X(0) > x) return static_cast<float>(Y(0));
        return spline_.GetBezier(x);
    }
    return EvaluateStraight(x);
}

float DynamicsTransferCurve::EvaluateStraight(double x) const {
    const int n = count_;
    int i = 1;
    while (i < n && X(i) < x) ++i;
    const int from = i < n ? i - 1 : n - 1;
    const int to = i < n ? i : n - 1;
    const double xa = X(from), ya = Y(from), xb = X(to), yb = Y(to);
    if (xa == 0.0 && xb == 0.0) return 0.0f;
    if (xa == xb) return static_cast<float>(0.5 * (ya + yb));
    // Points the user left out of order still give a value on the segment.
    const double lo = std::min(xa, xb), hi = std::max(xa, xb);
    const double clamped = std::min(std::max(x, lo), hi);
    return static_cast<float>(ya + (clamped - xa) / (xb - xa) * (yb - ya));
}

} // namespace kwc::components
