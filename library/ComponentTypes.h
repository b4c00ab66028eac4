#pragma once
// What the registration table says of each component type, for tools that
// look a type up by its identifier, title or class name.
#include <string>
#include <vector>

#include "framework/Types.h"
#include "zoraudiofilterhost/Registry.h"

namespace kwc::components {

struct ComponentTypeInfo {
    std::string className;
    UTF16String identifier;
    zorcore::utility::Guid descriptorGuid;
    const char* titleKey;
    int category;
};

// The 42 types in registration order.
const std::vector<ComponentTypeInfo>& GetComponentTypes();

} // namespace kwc::components
