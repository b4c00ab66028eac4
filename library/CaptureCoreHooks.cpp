// Joins Noise Reduction's capture core to the library's lifetime: the first
// Initialize creates it and registers its analyzer, the last Terminate
// releases it.
#include "components/restoration/CaptureCore.h"
#include "framework/LibraryServices.h"

namespace kwc {

namespace {

void CreateCaptureCore() { (void)RegisterNoNoiseAnalyzer(); }

const bool gCaptureCoreHooksInstalled = [] {
    InstallCaptureCoreHooks({&CreateCaptureCore, &ReleaseNoNoiseInstance});
    return true;
}();

} // namespace

} // namespace kwc
