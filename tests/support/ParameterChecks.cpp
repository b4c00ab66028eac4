/*
 * Records every parameter's value, sends edits, sets and reads to indices outside the valid range
 * and then NaN to each valid index, and finally compares against the record. The expectations are
 * non-fatal, so one run reports each index that fails.
 */
#include "support/ParameterChecks.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <vector>

namespace kwctest {

void ExpectBadParameterCallsChangeNothing(kwc::AudioFilter& component) {
    const int count = component.GetParameterCount();
    std::vector<float> before;
    for (int i = 0; i < count; ++i) before.push_back(component.GetParameter(i));

    // `count` itself is the first index past the end, where an off-by-one bounds check would show.
    for (int index : {-1, count, count + 1000, INT_MIN, INT_MAX}) {
        component.BeginEditing(index);
        component.SetParameter(index, 0.3f);
        component.SetParameterAutomated(index, 0.7f);
        component.EndEditing(index);
        (void)component.GetParameter(index);
        EXPECT_FALSE(component.GetParameterInfo(index)) << "index " << index;
        EXPECT_TRUE(component.GetParameterString(index).empty()) << "index " << index;
    }
    for (int i = 0; i < count; ++i) component.SetParameter(i, std::numeric_limits<float>::quiet_NaN());

    // The comparison is exact, and a stored NaN fails it too, since NaN equals nothing.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(component.GetParameter(i), before[static_cast<std::size_t>(i)]) << "parameter " << i << " moved";
}

} // namespace kwctest
