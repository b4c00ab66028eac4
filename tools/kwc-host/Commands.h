#pragma once
// The command-line host's commands. Each answers an exit status: 0 on
// success, 1 on a failure reported as one line on `err`, 2 on a usage error.
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/Types.h"

namespace kwchost {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `process` with a component the caller made: args are IN OUT [options].
// The library must be initialised.
int ProcessComponent(kwc::AudioFilter& component, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err);

} // namespace kwchost
