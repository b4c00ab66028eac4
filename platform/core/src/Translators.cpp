/*
 * Maps control positions to logarithmic values or decibels, and back with the inverse formula.
 */
#include "zorcore/Translators.h"

#include <cmath>
#include <limits>

namespace zorcore::utility {

template <typename T>
T LogTranslator<T>::ToValue(T position) const {
    // With lo_ 20 and ratio_ 1000, position 0.5 gives about 632.
    return lo_ * std::pow(ratio_, position);
}

template <typename T>
T LogTranslator<T>::ToPosition(T value) const {
    return std::log(value / lo_) / std::log(ratio_);
}

template <typename T>
T FaderTranslator<T>::GetDecibelValue(T position) const {
    // Written as a negation so that NaN also ends up as silence, along with zero and negative
    // positions.
    if (!(position > 0)) return -std::numeric_limits<T>::infinity();
    return T(20) * exponent_ * std::log10(position / unityPosition_);
}

template <typename T>
T FaderTranslator<T>::GetNormalizedValue(T decibels) const {
    // Mirrors the silent case above, so minus infinity returns to position 0.
    if (std::isinf(decibels) && decibels < 0) return 0;
    return unityPosition_ * std::pow(T(10), decibels / (T(20) * exponent_));
}

// The template bodies are visible only here, so other source files can link just these float and
// double versions.
template float LogTranslator<float>::ToValue(float) const;
template float LogTranslator<float>::ToPosition(float) const;
template double LogTranslator<double>::ToValue(double) const;
template double LogTranslator<double>::ToPosition(double) const;
template float FaderTranslator<float>::GetDecibelValue(float) const;
template float FaderTranslator<float>::GetNormalizedValue(float) const;
template double FaderTranslator<double>::GetDecibelValue(double) const;
template double FaderTranslator<double>::GetNormalizedValue(double) const;

} // namespace zorcore::utility
