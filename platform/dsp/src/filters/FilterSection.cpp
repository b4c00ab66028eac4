#include "dsp/filters/FilterSection.h"

#include <algorithm>
#include <climits>

namespace dsp {
namespace {

constexpr BiquadCoefficients kIdentity{};

BiquadCoefficients Difference(const BiquadCoefficients& to, const BiquadCoefficients& from, double steps) {
    return {(to.b0 - from.b0) / steps, (to.b1 - from.b1) / steps, (to.b2 - from.b2) / steps,
            (to.a1 - from.a1) / steps, (to.a2 - from.a2) / steps};
}

} // namespace

FilterSection::FilterSection(Design design) : design_(design), svf_(ToStateVariable(kIdentity)) {}

// A direct-form biquad is the bilinear transform of
//   (n2 s^2 + n1 s + n0) / (s^2 + k s + 1)   with s = (1 - z^-1) / (g (1 + z^-1)),
// which the state-variable filter realises as n2 high-pass + n1 band-pass +
// n0 low-pass. Sums of the coefficients at z = 1 and z = -1 give g, k and the
// n's back: 1 + a1 + a2 = 4 g^2 / D, 1 - a1 + a2 = 4 / D and 1 - a2 = 2 g k / D,
// with D = 1 + g k + g^2.
FilterSection::SvfCoefficients FilterSection::ToStateVariable(const BiquadCoefficients& c) {
    const double atDc = 1.0 + c.a1 + c.a2;
    const double atNyquist = 1.0 - c.a1 + c.a2;
    const double g = std::sqrt(atDc / atNyquist);
    const double k = 2.0 * (1.0 - c.a2) / (atNyquist * g);
    const double n0 = (c.b0 + c.b1 + c.b2) / atDc;
    const double n1 = 2.0 * (c.b0 - c.b2) / (atNyquist * g);
    const double n2 = (c.b0 - c.b1 + c.b2) / atNyquist;
    SvfCoefficients s;
    s.a1 = 1.0 / (1.0 + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    // High-pass = v0 - k v1 - v2.
    s.m0 = n2;
    s.m1 = n1 - k * n2;
    s.m2 = n0 - n2;
    return s;
}

void FilterSection::Setup(float rate, float hz, float gainDb, float q, float, float) {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    const double gain = std::isfinite(gainDb) ? std::clamp<double>(gainDb, -kLargestGainDb, kLargestGainDb) : 0.0;
    const double quality = q > kWidestQ ? std::min<double>(q, kSharpestQ) : kWidestQ;
    rate_ = rate;
    target_ = design_(rate_, biquad::ClampDesignFrequency(rate_, hz), gain, quality);
    const double steps = std::min(std::round(smoothingSeconds_ * rate_), static_cast<double>(INT_MAX));
    if (steps >= 1.0) {
        increment_ = Difference(target_, current_, steps);
        rampCount = static_cast<int>(steps);
    } else {
        TerminateRamp();
    }
}

void FilterSection::setSmoothingTime(float seconds) { smoothingSeconds_ = seconds > 0.0f ? seconds : 0.0; }

void FilterSection::ClearCoefficients() {
    current_ = target_ = kIdentity;
    rampCount = 0;
    svf_ = ToStateVariable(kIdentity);
    ClearState();
}

void FilterSection::CopyCoefficients(const FilterSection& other) {
    rate_ = other.rate_;
    current_ = other.current_;
    target_ = other.target_;
    increment_ = other.increment_;
    rampCount = other.rampCount;
    svf_ = ToStateVariable(current_);
}

void FilterSection::Step() {
    if (--rampCount == 0) {
        current_ = target_;
    } else {
        current_.b0 += increment_.b0;
        current_.b1 += increment_.b1;
        current_.b2 += increment_.b2;
        current_.a1 += increment_.a1;
        current_.a2 += increment_.a2;
    }
    if (stateVariable_) svf_ = ToStateVariable(current_);
}

float FilterSection::computeResponse(float hz, float gain) const {
    if (!enabled_ || rate_ <= 0.0) return gain;
    return static_cast<float>(gain * target_.Magnitude(hz, rate_));
}

void FilterSection::setStateVariable(bool on) {
    if (on == stateVariable_) return;
    stateVariable_ = on;
    if (on) svf_ = ToStateVariable(current_);
    ClearState();
}

void FilterSection::TerminateRamp() {
    current_ = target_;
    rampCount = 0;
    svf_ = ToStateVariable(current_);
}

void FilterSection::ClearState() {
    df1State_.Clear();
    svfState_ = SvfState{};
}

} // namespace dsp
