/*
 * Keeps two name-to-creator maps, one for analyzers and one for processors, behind a single mutex.
 * Adding stores a copy of the creator; creating copies it back out under the lock and calls it
 * after the lock is released. The maps are independent, so one name may stand in both at once.
 */
#include "framework/DSPKernelFactory.h"

#include <map>
#include <mutex>
#include <optional>

namespace kwc::DSPKernelFactory {

namespace {

// The Sound Remover registers its analyzer on whatever thread first builds its
// core, so the maps take a lock; creators run outside it, free to register more.
struct Maps {
    std::mutex mutex;
    std::map<UTF8String, AnalyzerCreator> analyzers;
    std::map<UTF8String, ProcessorCreator> processors;
};

// A function-local static is built on first use, so creators can be registered even from static
// initializers, whatever order the units load in.
Maps& TheMaps() {
    static Maps maps;
    return maps;
}

template <class Creator>
void Add(std::map<UTF8String, Creator>& map, const UTF8String& name, const Creator& creator) {
    std::lock_guard lock(TheMaps().mutex);
    map.insert_or_assign(name, creator);
}

// Returns a copy and not a reference or iterator: the caller runs the creator unlocked, and by
// then another thread may have replaced or erased the map entry.
template <class Creator>
std::optional<Creator> Find(const std::map<UTF8String, Creator>& map, const UTF8String& name) {
    std::lock_guard lock(TheMaps().mutex);
    auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

} // namespace

void AddAnalyzerCreator(const UTF8String& name, const AnalyzerCreator& creator) {
    Add(TheMaps().analyzers, name, creator);
}

void AddProcessorCreator(const UTF8String& name, const ProcessorCreator& creator) {
    Add(TheMaps().processors, name, creator);
}

dsp::DSPAnalyzer* CreateAnalyzer(const UTF8String& name, float sampleRate, int channels) {
    std::optional<AnalyzerCreator> creator = Find(TheMaps().analyzers, name);
    return creator ? (*creator)(sampleRate, channels) : nullptr;
}

dsp::DSPProcess* CreateProcessor(const UTF8String& name, float sampleRate, int channels) {
    std::optional<ProcessorCreator> creator = Find(TheMaps().processors, name);
    return creator ? (*creator)(sampleRate, channels) : nullptr;
}

// Both erasures happen under one lock. A creator that a running create call has already copied out
// still finishes its work.
void RemoveCreator(const UTF8String& name) {
    Maps& maps = TheMaps();
    std::lock_guard lock(maps.mutex);
    maps.analyzers.erase(name);
    maps.processors.erase(name);
}

} // namespace kwc::DSPKernelFactory
