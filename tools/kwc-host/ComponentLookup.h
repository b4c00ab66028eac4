#pragma once
// Finds a component type by identifier, title or class name, case-insensitively.
#include <string>

#include "library/ComponentTypes.h"
#include "framework/Types.h"

namespace kwchost {

const kwc::components::ComponentTypeInfo* FindComponentType(const std::string& name);
std::string TitleOf(const kwc::components::ComponentTypeInfo& type);
// Creates the named component; on failure an empty pointer and a message.
kwc::AudioFilterPtr CreateComponent(const std::string& name, std::string& error);

std::string Utf8(const kwc::UTF16String& text);

} // namespace kwchost
