#include "components/generators/GenerateNoiseOffline.h"

namespace kwc::components {

// Before the host names a duration a pass renders two frames.
GenerateNoiseOffline::GenerateNoiseOffline() : KernelGeneratorEngine(kBlockSize, 2, false) {}

GenerateNoiseOffline::~GenerateNoiseOffline() { Shutdown(); }

} // namespace kwc::components
