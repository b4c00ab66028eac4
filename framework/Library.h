#pragma once
// Library lifetime: the use count, the shared background executor, the folder
// the reverbs cache their impulses in, and the seam through which Noise
// Reduction's capture core joins the first initialisation.
#include <boost/function.hpp>

#include "framework/Types.h"

namespace kwc {

// The first call (count 0 -> 1) creates the capture core, registers the console
// commands, initialises the host audio-filter library and creates the shared
// executor. Nested calls only count.
void Initialize();
// The call that brings the count back to 0 releases the capture core, then the
// shared executor (which finishes every queued task first). A call without a
// matching Initialize changes nothing.
void Terminate();

// Stored as given: callers append file names directly, so pass a trailing separator.
void SetupTempDir(UTF16String folder);
UTF16String GetTempDir();

// Hands task to the shared executor. False when there is none (the library is not
// initialised): the task then never runs, and a poster that waits for its task
// must end the wait itself.
bool PostToSharedExecutor(const boost::function<void()>& task);

// Replaces the shared executor by a new one / drops it. Initialize and Terminate
// call these; they are exposed for hosts that manage the executor themselves.
void CreateSharedExecutor();
void ReleaseSharedExecutor();

// The current use count (0 when not initialised).
int GetUseCount();
bool HasSharedExecutor();

// Noise Reduction owns the capture core; it installs these hooks so that the
// first Initialize creates the core (and registers its analyzer with the kernel
// factory) and the last Terminate releases it. Either hook may be null.
struct CaptureCoreHooks {
    void (*create)() = nullptr;
    void (*release)() = nullptr;
};
// Installs hooks and answers the ones they replace.
CaptureCoreHooks InstallCaptureCoreHooks(CaptureCoreHooks hooks);

} // namespace kwc
