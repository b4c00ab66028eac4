#pragma once
// The console command "SetTimeStretchPreviewQ": sets the stretch preview quality
// to 10, 11 or 12.
#include "framework/Types.h"
#include "zorcore/Console.h"

namespace kwc::components {

class SetTimeStretchPreviewQ : public zorcore::console::Command {
public:
    using Command::Command;
    void Execute(const UTF16String& arguments, zorcore::console::UTF16OutputStream& out) override;
    static zorcore::console::Command* Create(const UTF16String& name, const UTF16String& help);
};

} // namespace kwc::components
