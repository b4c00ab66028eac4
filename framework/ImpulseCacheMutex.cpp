#include "framework/ImpulseCacheMutex.h"

namespace kwc {

std::recursive_mutex& ImpulseCacheMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

namespace {
// Built while the library loads, before any component can ask for it.
[[maybe_unused]] std::recursive_mutex& gLoadTimeImpulseCacheMutex = ImpulseCacheMutex();
} // namespace

} // namespace kwc
