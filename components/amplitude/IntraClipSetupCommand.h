#pragma once
// The console command "IntraClip.Setup" of the Speech Volume Leveler.
#include "framework/Types.h"
#include "zorcore/Console.h"

namespace kwc::IntraClip::ConsoleCommands {

class Setup : public zorcore::console::Command {
public:
    using Command::Command;
    void Execute(const UTF16String& arguments, zorcore::console::UTF16OutputStream& out) override;
    static zorcore::console::Command* Create(const UTF16String& name, const UTF16String& help);
};

} // namespace kwc::IntraClip::ConsoleCommands
