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

// Whether the host runs the component over whole selections (it reports
// itself offline and is an offline component). One that reports itself
// offline but processes block by block, as Sound Remover does, is run block
// by block like any realtime component, as the host runs it.
bool RunsOffline(kwc::AudioFilter& component);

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
