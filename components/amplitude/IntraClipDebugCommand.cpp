/*
 * Console command that switches the leveler's debug mode in the global parameter set. Execute
 * accepts exactly one whole number and prints the help lines for everything else, including a set
 * that SetGlobalParam refuses.
 */
#include "components/amplitude/IntraClipDebugCommand.h"

#include "dsp/dynamics/IntraClipParam.h"
#include "framework/ConsoleCommand.h"
#include "framework/ConsoleNumbers.h"
#include "framework/StringTokenizer.h"

namespace kwc::IntraClip::ConsoleCommands {

namespace {

constexpr std::uint32_t kDebugModeFlags = 1;

constexpr const char* kHelp[] = {
    "0=(Default) Normal Processing 1=(Control curve in right channel) 1=ShowIntraClipGainCurve "
    "2=ShowFinalizeCompressorGainCurve",
    "3=ShowFinalizeLimiterGainCurve 4=ShowMaxGainCurve 5=ShowNoiseGateGainCurve 6=Noisefloor Estimate",
};

} // namespace

zorcore::console::Command* Debug::Create(const UTF16String& name, const UTF16String& help) {
    return CreateConsoleCommand<Debug>(name, help);
}

void Debug::Execute(const UTF16String& arguments, zorcore::console::UTF16OutputStream& out) {
    StringTokenizer tokenizer{&arguments, u" ", 0, false};
    if (!arguments.empty() && tokenizer.CountTokens() == 1) {
        const auto mode = ParseConsoleInt32(tokenizer.NextToken(), kDebugModeFlags);
        // Nothing may follow the one argument, and there is no curve beyond the last.
        if (mode && tokenizer.position == StringTokenizer::npos) {
            dsp::intraclip::IntraClipParam p;
            // The current set is fetched first and stored back whole, so only DebugMode changes
            // and the other global parameters keep their values.
            dsp::intraclip::GetGlobalParam(p);
            p.DebugMode = *mode;
            if (dsp::intraclip::SetGlobalParam(p)) {
                // The reply distinguishes only zero from positive modes: 1 and 5 give the same
                // text.
                WriteReplyLine(out, *mode > 0 ? "Show control curve in right channel" : "Normal processing");
                return;
            }
        }
    }
    // Reached from every failed check above, as success returns early.
    for (const char* line : kHelp) WriteReplyLine(out, line);
}

} // namespace kwc::IntraClip::ConsoleCommands
