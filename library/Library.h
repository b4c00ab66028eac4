#pragma once
// Library lifetime: the use count, and the first initialisation and last
// termination that create and release the process-wide services of
// framework/LibraryServices.h.
#include "framework/LibraryServices.h"

namespace kwc {

// The first call (count 0 -> 1) creates the capture core, registers the console
// commands, initialises the host audio-filter library and creates the shared
// executor. Nested calls only count.
void Initialize();
// The call that brings the count back to 0 releases the capture core, then the
// shared executor (which finishes every queued task first). A call without a
// matching Initialize changes nothing.
void Terminate();

// The current use count (0 when not initialised).
int GetUseCount();

} // namespace kwc
