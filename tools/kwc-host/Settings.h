#pragma once
// The settings a command line gives a component, applied in the order given:
//   --preset INDEX|NAME       a factory preset
//   --set INDEX=NORMALIZED    a normalized value as the host passes it, also
//                             outside 0..1 for components that take such values
//   --value NAME|INDEX=VALUE  a value in the parameter's own units ("-3",
//                             "1000 Hz", "250 ms") or one of its display texts
#include <string>
#include <utility>
#include <vector>

#include "framework/Types.h"

namespace kwchost {

using Setting = std::pair<std::string, std::string>; // option, value

bool IsSettingOption(const std::string& option);
// Throws Failure on a setting the component cannot take.
void ApplySettings(kwc::AudioFilter& component, const std::vector<Setting>& settings);

} // namespace kwchost
