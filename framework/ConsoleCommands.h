#pragma once
// The console commands the library offers the host, and the factory shape the
// host's command registry expects.
#include <new>

#include "framework/Types.h"
#include "zorcore/Console.h"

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

// The factory of every command class: null when allocation fails; the caller
// owns the command.
template <class CommandClass>
zorcore::console::Command* CreateConsoleCommand(const UTF16String& name, const UTF16String& help) {
    try {
        return new (std::nothrow) CommandClass(name, help);
    } catch (...) {
        return nullptr; // copying the texts failed
    }
}

// Writes one reply line: the ASCII text followed by "\r\n".
void WriteReplyLine(zorcore::console::UTF16OutputStream& out, const char* line);

} // namespace kwc
