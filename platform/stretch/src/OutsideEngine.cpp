/*
 * Gives callers an engine from a replaceable factory if one is set, else a RubberBandEngine, and
 * deletes it again.
 */
#include "xstretch/OutsideEngine.h"

#include <mutex>
#include <new>

#include "RubberBandEngine.h"

namespace xstretch_v1_2 {

namespace {

std::mutex& FactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<OutsideEngine*()>& Factory() {
    static std::function<OutsideEngine*()> factory;
    return factory;
}

} // namespace

void OutsideEngine::Create(OutsideEngine** engine) {
    if (!engine) return;
    *engine = nullptr;
    // Copied under the lock and called outside it, so a factory that itself calls
    // SetFactoryForTesting cannot deadlock on this non-recursive mutex.
    std::function<OutsideEngine*()> factory;
    {
        std::lock_guard lock(FactoryMutex());
        factory = Factory();
    }
    if (factory) {
        *engine = factory();
        return;
    }
    *engine = new (std::nothrow) RubberBandEngine();
}

void OutsideEngine::Destroy(OutsideEngine* engine) { delete engine; }

void OutsideEngine::SetFactoryForTesting(std::function<OutsideEngine*()> factory) {
    std::lock_guard lock(FactoryMutex());
    Factory() = std::move(factory);
}

} // namespace xstretch_v1_2
