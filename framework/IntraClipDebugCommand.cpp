#include "framework/IntraClipDebugCommand.h"

#include "framework/ConsoleCommands.h"

namespace kwc::IntraClip::ConsoleCommands {

zorcore::console::Command* Debug::Create(const UTF16String& name, const UTF16String& help) {
    return CreateConsoleCommand<Debug>(name, help);
}

// The Speech Volume Leveler brings the real body; until then the command answers
// without touching anything.
void Debug::Execute(const UTF16String&, zorcore::console::UTF16OutputStream& out) {
    WriteReplyLine(out, "IntraClip.Debug is not available yet");
}

} // namespace kwc::IntraClip::ConsoleCommands
