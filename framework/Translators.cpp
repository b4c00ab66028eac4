// Constructors of the host core's value translators.
#include <algorithm>
#include <cmath>

#include "zorcore/Translators.h"

namespace zorcore::utility {

template <typename T>
LogTranslator<T>::LogTranslator(T base, T lo, T hi) {
    base_ = std::clamp(base, T(2), T(10));
    logBase_ = std::log(base_);
    hi_ = hi;
    if (lo < T(1e-15)) {
        // Ten octaves below the top, whatever the base.
        lo_ = hi * (T(1) / T(1024));
        ratio_ = T(1024);
        stepCount_ = T(10);
    } else {
        lo_ = lo;
        ratio_ = hi / lo;
        // The number of base-sized steps from lo to hi: base 10 over 20 to 20000 has ratio 1000,
        // so 3 steps.
        stepCount_ = std::log(ratio_) / logBase_;
    }
}

template <typename T>
FaderTranslator<T>::FaderTranslator(T unityPosition, T range) {
    // Staying above 0.5 keeps 2u - 1 positive, so the logarithm taken below exists.
    unityPosition_ = std::clamp(unityPosition, T(0.51), T(0.9));
    range_ = std::clamp(range, T(3), T(96));
    // Solves ((2u - 1) / u)^exponent = 10^(-range / 20): u = 0.75 and range 40 give ln 0.01 / ln
    // 0.667, about 11.36.
    exponent_ = std::log(std::pow(T(10), -range_ / T(20))) / std::log((T(2) * unityPosition_ - T(1)) / unityPosition_);
}

template class LogTranslator<float>;
template class LogTranslator<double>;
template class FaderTranslator<float>;
template class FaderTranslator<double>;

} // namespace zorcore::utility
