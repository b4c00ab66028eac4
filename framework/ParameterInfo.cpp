/*
 * Converts parameter values between the host's 0..1 scale and their own units, and turns
 * normalized values into display text. A ranged parameter's text is made from the converted value,
 * so it follows the same linear or logarithmic curve; a switch just picks one of two strings.
 */
#include "framework/ParameterInfo.h"

#include <cmath>

namespace kwc::components {

GenericParameterInfo::GenericParameterInfo(const UTF16String& name, const UTF16String& unitLabel,
                                           AudioFilterParameterInfoUnit unit, int index, float lo, float hi,
                                           bool automatable, bool logScale, std::size_t firstDisplayCount,
                                           std::size_t secondDisplayCount)
    : AudioFilterParameterInfo(name, unitLabel, unit), index_(index), lo_(lo), hi_(hi), automatable_(automatable),
      logScale_(logScale), firstDisplayCount_(firstDisplayCount), secondDisplayCount_(secondDisplayCount) {
    (void)secondDisplayCount_;
    if (!automatable) SetExposed(false);
}

float GenericParameterInfo::ToNormalized(float value) const {
    // Needs value / lo_ above 0 and a nonzero hi_: with lo_ 20 and hi_ ln(1000), about 6.908, a
    // value of 20000 gives 1.
    if (logScale_) return std::log(value / lo_) / hi_;
    // The bounds must differ, or this divides by zero.
    return (value - lo_) / (hi_ - lo_);
}

// Nothing is clamped here: input outside 0..1 lands outside the range, so ParameterList limits it
// first.
float GenericParameterInfo::FromNormalized(float normalized) const {
    if (logScale_) return lo_ * std::exp(normalized * hi_);
    return lo_ + normalized * (hi_ - lo_);
}

UTF16String GenericParameterInfo::GetParameterString(float normalized) const {
    const float value = FromNormalized(normalized);
    const float magnitude = std::fabs(value);
    std::size_t decimals = 4;
    // Strict comparisons: -250 gets no decimals, exactly 100 gets one, and zero keeps four.
    if (magnitude > 100.0f)
        decimals = 0;
    else if (magnitude > 10.0f)
        decimals = 1;
    else if (magnitude > 1.0f)
        decimals = 2;
    else if (magnitude > 0.1f)
        decimals = 3;
    return zorcore::NumberToString(static_cast<double>(value), firstDisplayCount_, decimals, 0, 31);
}

BoolParameterInfo::BoolParameterInfo(const UTF16String& name, const UTF16String& unitLabel, const UTF16String& onText,
                                     const UTF16String& offText, bool automatable)
    : AudioFilterParameterInfo(name, unitLabel, zoraudiofilterhost::kParameterUnitSwitch), automatable_(automatable),
      onText_(onText), offText_(offText) {}

UTF16String BoolParameterInfo::GetParameterString(float normalized) const {
    return normalized > 0.5f ? onText_ : offText_;
}

} // namespace kwc::components
