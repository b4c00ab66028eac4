#pragma once
// The static characteristic of Dynamics Processing: up to seven (input level,
// output level) points in dB, joined by straight lines or by a spline.
#include <array>

#include "components/amplitude/DynamicsSettings.h"
#include "dsp/core/CBezier.h"

namespace kwc::components {

class DynamicsTransferCurve {
public:
    DynamicsTransferCurve();

    // Takes the points from the settings (the count limited to 0..7).
    void SetPoints(const DynamicsSettings& settings);

    int GetPointCount() const { return count_; }
    double X(int i) const { return xy_[static_cast<std::size_t>(2 * i)]; }
    double Y(int i) const { return xy_[static_cast<std::size_t>(2 * i + 1)]; }

    // Output level in dB for an input level x in dB. Spline: the first point's
    // level left of it, the spline from there on. Straight: the segment that
    // reaches x, clamped to it. Without points the curve is the identity.
    float Evaluate(double x, bool spline) const;

private:
    float EvaluateStraight(double x) const;

    std::array<double, 2 * dynamics::kMaxPoints> xy_{};
    int count_ = 0;
    dsp::CBezier spline_;
};

} // namespace kwc::components
