#pragma once
// Process-wide services that components and engines use while the library is
// initialised: the folder the reverbs cache their impulses in, the shared
// background executor, and the seam through which Noise Reduction's capture
// core joins the library's first initialisation. The library's lifetime
// (library/Library.h) creates and releases them.
#include <boost/function.hpp>

#include "framework/Types.h"

namespace kwc {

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
// The hooks installed now.
CaptureCoreHooks GetCaptureCoreHooks();

} // namespace kwc
