#include "ComponentLookup.h"

#include <algorithm>
#include <cctype>

#include "zoraudiofilterhost/Registry.h"
#include "zorcore/Localizer.h"

namespace kwchost {

namespace {
std::string Lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
} // namespace

std::string Utf8(const kwc::UTF16String& text) { return zorcore::ToUTF8(text); }

std::string TitleOf(const kwc::components::ComponentTypeInfo& type) {
    return Utf8(zorcore::Localizer::Get().Localize(type.titleKey));
}

const kwc::components::ComponentTypeInfo* FindComponentType(const std::string& name) {
    const std::string wanted = Lowercase(name);
    for (const auto& type : kwc::components::GetComponentTypes()) {
        if (Lowercase(Utf8(type.identifier)) == wanted || Lowercase(TitleOf(type)) == wanted ||
            Lowercase(type.className) == wanted)
            return &type;
    }
    return nullptr;
}

kwc::AudioFilterPtr CreateComponent(const std::string& name, std::string& error) {
    const auto* type = FindComponentType(name);
    if (!type) {
        error = "unknown component '" + name + "' (try 'kwc-host list')";
        return {};
    }
    kwc::AudioFilterPtr component = zoraudiofilterhost::utility::CreateAudioFilter(type->identifier);
    if (!component) error = "component '" + TitleOf(*type) + "' cannot be created yet";
    return component;
}

} // namespace kwchost
