#pragma once
// What every conformance suite shares: the component types that can be
// created, an instance in the host's usual state, and test names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Types.h"
#include "library/ComponentTypes.h"

namespace kwctest {

using kwc::components::ComponentTypeInfo;

enum class Road { kAny, kRealtime, kOffline };

// The registered types whose instance factory gives a component, on `road`.
std::vector<const ComponentTypeInfo*> CreatableTypes(Road road);

// A fresh instance with its rate and buses, told a 4096-frame block and a
// two-second selection, and resumed. `accepted` says whether it took the
// channel count.
kwc::AudioFilterPtr PreparedInstance(const ComponentTypeInfo& type, float rate, int channels,
                                     bool* accepted = nullptr);

// Names the parameterized tests after the component's class.
std::string TypeName(const ::testing::TestParamInfo<const ComponentTypeInfo*>& info);

} // namespace kwctest
