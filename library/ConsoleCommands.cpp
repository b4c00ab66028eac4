/*
 * Pairs each command's name and help text with its factory and hands the three to the host's
 * command registry, widening the ASCII texts on the way.
 */
#include "library/ConsoleCommands.h"

#include "components/amplitude/IntraClipDebugCommand.h"
#include "components/amplitude/IntraClipSetupCommand.h"
#include "framework/SetTimeStretchPreviewQ.h"
#include "zorcore/Console.h"

namespace kwc {

namespace {

constexpr ConsoleCommandText kCommandTexts[3] = {
    {"IntraClip.Setup", "IntraClip.Setup - Sets all adjustable parameter"},
    {"IntraClip.Debug", "IntraClip.Debug - Enables displaying of control curve in right stereo channel"},
    {"SetTimeStretchPreviewQ", "SetTimeStretchPreviewQ - Sets time stretch preview Q - 10, 11, or 12"},
};

// Matched to kCommandTexts by index, so a reordering must touch both arrays; otherwise a name
// would be registered with another command's factory.
constexpr zorcore::console::CommandFactory kCommandFactories[3] = {
    &IntraClip::ConsoleCommands::Setup::Create,
    &IntraClip::ConsoleCommands::Debug::Create,
    &components::SetTimeStretchPreviewQ::Create,
};

} // namespace

// Returns the array by reference, so the length 3 stays in the type and nothing is copied.
const ConsoleCommandText (&GetConsoleCommandTexts())[3] { return kCommandTexts; }

void RegisterConsoleCommands() {
    for (std::size_t i = 0; i < std::size(kCommandTexts); ++i) {
        zorcore::console::CommandRegistry::RegisterCommand(AsciiToUTF16String(kCommandTexts[i].name),
                                                           AsciiToUTF16String(kCommandTexts[i].help),
                                                           kCommandFactories[i]);
    }
}

} // namespace kwc
