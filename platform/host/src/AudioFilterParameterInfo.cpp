/*
 * Turns a normalized parameter value into display text, converting it with FromNormalized first.
 */
#include "zoraudiofilterhost/AudioFilterParameterInfo.h"

namespace zoraudiofilterhost {

zorcore::UTF16String AudioFilterParameterInfo::GetParameterString(float normalized) const {
    return zorcore::NumberToString(FromNormalized(normalized), 1, 2, 0, 31);
}

} // namespace zoraudiofilterhost
