#pragma once
// The console commands the library offers the host.
#include "framework/Types.h"

namespace kwc {

// Registers "IntraClip.Setup", "IntraClip.Debug" and "SetTimeStretchPreviewQ",
// in that order, each with its help text. Registering again replaces them.
void RegisterConsoleCommands();

struct ConsoleCommandText {
    const char* name;
    const char* help;
};
// The three commands' names and help texts, in registration order.
const ConsoleCommandText (&GetConsoleCommandTexts())[3];

} // namespace kwc
