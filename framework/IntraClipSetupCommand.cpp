#include "framework/IntraClipSetupCommand.h"

#include "framework/ConsoleCommands.h"

namespace kwc::IntraClip::ConsoleCommands {

zorcore::console::Command* Setup::Create(const UTF16String& name, const UTF16String& help) {
    return CreateConsoleCommand<Setup>(name, help);
}

// The Speech Volume Leveler brings the real body; until then the command answers
// without touching anything.
void Setup::Execute(const UTF16String&, zorcore::console::UTF16OutputStream& out) {
    WriteReplyLine(out, "IntraClip.Setup is not available yet");
}

} // namespace kwc::IntraClip::ConsoleCommands
