/*
 * Sorts the registered component types by how they are run and makes the instances the conformance
 * suites test. Each type is created once to learn whether it exists and runs offline;
 * PreparedInstance then creates its own instance on every call.
 */
#include "ConformanceFixture.h"

#include "framework/AudioOfflineComponent.h"
#include "support/ComponentHarness.h"

namespace kwctest {

bool RunsOffline(kwc::AudioFilter& component) {
    return component.IsOfflineProcess() && dynamic_cast<kwc::AudioOfflineComponent*>(&component) != nullptr;
}

std::vector<const ComponentTypeInfo*> CreatableTypes(Road road) {
    // Every suite asks while the tests are listed; creating each type once
    // keeps the listing quick in the sanitizer builds.
    struct Creatable {
        const ComponentTypeInfo* type;
        bool offline;
    };
    // Built on the first call; later calls only filter it.
    static const std::vector<Creatable> creatable = [] {
        std::vector<Creatable> all;
        for (const auto& type : kwc::components::GetComponentTypes())
            if (kwc::AudioFilterPtr c = Create(type.identifier)) all.push_back({&type, RunsOffline(*c)});
        return all;
    }();
    std::vector<const ComponentTypeInfo*> types;
    // For a definite road, the type's flag must match whether kOffline was asked for.
    for (const Creatable& c : creatable)
        if (road == Road::kAny || (road == Road::kOffline) == c.offline) types.push_back(c.type);
    return types;
}

kwc::AudioFilterPtr PreparedInstance(const ComponentTypeInfo& type, float rate, int channels, bool* accepted) {
    kwc::AudioFilterPtr c = Create(type.identifier);
    // Returns before `accepted` is written, so callers initialize it.
    if (!c) return c;
    c->SetSampleRate(rate);
    const bool ok = Configure(*c, channels);
    if (accepted) *accepted = ok;
    c->SetBlockSize(4096);
    c->SetSelectionLeft(0);
    c->SetCurrentDuration(rate * 2.0);
    // Resumed last, once rate, buses, block size and selection are known.
    c->Resume();
    return c;
}

std::string TypeName(const ::testing::TestParamInfo<const ComponentTypeInfo*>& info) { return info.param->className; }

} // namespace kwctest
