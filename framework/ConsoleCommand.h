#pragma once
// What every console command class of the library shares: the factory shape
// the host's command registry expects, and the reply line.
#include <new>

#include "framework/Types.h"
#include "zorcore/Console.h"

namespace kwc {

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
