#include "components/generators/GenerateTonesOffline.h"

namespace kwc::components {

// Before the host names a duration a pass renders nothing.
GenerateTonesOffline::GenerateTonesOffline() : KernelGeneratorEngine(kBlockSize, 0, true) {}

GenerateTonesOffline::~GenerateTonesOffline() { Shutdown(); }

} // namespace kwc::components
