#pragma once
// Hostile parameter calls a component must shrug off.
#include "framework/Types.h"

namespace kwctest {

// Indices without a description (negative, at and far beyond the count, the
// int extremes) are set, edited and read, and NaN is set on every index; none
// of it may change what the component reports for its own parameters, and
// the bad indices must give no description and an empty text.
void ExpectBadParameterCallsChangeNothing(kwc::AudioFilter& component);

} // namespace kwctest
