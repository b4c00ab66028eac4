#pragma once
// Held by Reverb and Full Reverb around loading or calculating an impulse, so
// that two instances never build or write the same cache file at once. It is
// recursive so that a path already holding it may call another that takes it.
#include <mutex>

namespace kwc {

std::recursive_mutex& ImpulseCacheMutex();

} // namespace kwc
