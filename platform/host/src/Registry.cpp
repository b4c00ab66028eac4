/*
 * Keeps the process-wide list of registrars behind a mutex and answers lookups from it. Registrars
 * add and remove themselves; readers take a copy under the lock and work on that. Factories thus
 * run with the mutex free, and one that calls back into the registry doesn't deadlock.
 */
#include "zoraudiofilterhost/Registry.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zoraudiofilterhost {

namespace {

struct RegistrarList {
    std::mutex mutex;
    std::vector<const AudioFilterRegistrar*> registrars;
};

// Function-local so that it exists before the first registrar of any library.
RegistrarList& Registrars() {
    // The list is finished before the first static registrar is, so it is destroyed after it and
    // the registrar's destructor can still lock it.
    static RegistrarList list;
    return list;
}

std::atomic<int> gInitializeCount{0};

} // namespace

AudioFilterRegistrar::AudioFilterRegistrar(DescriptorFactory descriptorFactory, InstanceFactory instanceFactory)
    : descriptorFactory_(std::move(descriptorFactory)), instanceFactory_(std::move(instanceFactory)) {
    RegistrarList& list = Registrars();
    std::lock_guard lock(list.mutex);
    list.registrars.push_back(this);
}

AudioFilterRegistrar::~AudioFilterRegistrar() {
    RegistrarList& list = Registrars();
    std::lock_guard lock(list.mutex);
    std::erase(list.registrars, this);
}

void Initialize() { ++gInitializeCount; }
int GetInitializeCount() { return gInitializeCount.load(); }

namespace utility {

std::vector<const AudioFilterRegistrar*> GetRegistrars() {
    RegistrarList& list = Registrars();
    std::lock_guard lock(list.mutex);
    return list.registrars;
}

std::vector<AudioFilterDescriptorPtr> GetRegisteredDescriptors() {
    std::vector<AudioFilterDescriptorPtr> descriptors;
    // A null descriptor is kept as an entry, so callers check before use.
    for (const AudioFilterRegistrar* r : GetRegistrars()) descriptors.push_back(r->CreateDescriptor());
    return descriptors;
}

AudioFilterPtr CreateAudioFilter(const zorcore::UTF16String& identifier) {
    for (const AudioFilterRegistrar* r : GetRegistrars()) {
        AudioFilterDescriptorPtr descriptor = r->CreateDescriptor();
        // The first match ends the search, even if its instance factory returns null.
        if (descriptor && descriptor->GetIdentifier() == identifier) return r->CreateInstance(identifier);
    }
    return {};
}

} // namespace utility

} // namespace zoraudiofilterhost
