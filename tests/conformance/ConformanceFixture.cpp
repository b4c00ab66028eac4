#include "ConformanceFixture.h"

#include "support/ComponentHarness.h"

namespace kwctest {

std::vector<const ComponentTypeInfo*> CreatableTypes(Road road) {
    std::vector<const ComponentTypeInfo*> types;
    for (const auto& type : kwc::components::GetComponentTypes()) {
        kwc::AudioFilterPtr c = Create(type.identifier);
        if (!c) continue;
        if (road == Road::kAny || (road == Road::kOffline) == c->IsOfflineProcess()) types.push_back(&type);
    }
    return types;
}

kwc::AudioFilterPtr PreparedInstance(const ComponentTypeInfo& type, float rate, int channels, bool* accepted) {
    kwc::AudioFilterPtr c = Create(type.identifier);
    if (!c) return c;
    c->SetSampleRate(rate);
    const bool ok = Configure(*c, channels);
    if (accepted) *accepted = ok;
    c->SetBlockSize(4096);
    c->SetSelectionLeft(0);
    c->SetCurrentDuration(rate * 2.0);
    c->Resume();
    return c;
}

std::string TypeName(const ::testing::TestParamInfo<const ComponentTypeInfo*>& info) { return info.param->className; }

} // namespace kwctest
