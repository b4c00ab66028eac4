#include "components/amplitude/IntraClipSetupCommand.h"

#include <array>

#include "dsp/dynamics/IntraClipParam.h"
#include "framework/ConsoleCommand.h"
#include "framework/ConsoleNumbers.h"
#include "framework/StringTokenizer.h"

namespace kwc::IntraClip::ConsoleCommands {

namespace {

using dsp::intraclip::IntraClipParam;

// The 28 arguments in order: a float field, or a whole-number one.
struct Field {
    float IntraClipParam::*real;
    std::int32_t IntraClipParam::*whole;
};

constexpr std::array<Field, 28> kFields = {{
    {&IntraClipParam::RefLevel, nullptr},
    {&IntraClipParam::MaxGain, nullptr},
    {&IntraClipParam::MaxGainDelta, nullptr},
    {&IntraClipParam::PeakMax, nullptr},
    {&IntraClipParam::PeakMin, nullptr},
    {&IntraClipParam::BodyDynamic, nullptr},
    {&IntraClipParam::MinRMSNoise, nullptr},
    {&IntraClipParam::MaxRMSNoise, nullptr},
    {&IntraClipParam::CompAttackTime, nullptr},
    {&IntraClipParam::CompReleaseTime, nullptr},
    {&IntraClipParam::PeakSmoothAttackTime, nullptr},
    {&IntraClipParam::PeakSmoothReleaseTime, nullptr},
    {&IntraClipParam::NoiseThresholdOffset, nullptr},
    {&IntraClipParam::NoiseGateRatio, nullptr},
    {&IntraClipParam::NoiseGateAttack, nullptr},
    {&IntraClipParam::NoiseGateRelease, nullptr},
    {&IntraClipParam::NoiseGateHoldTime, nullptr},
    {nullptr, &IntraClipParam::NumRMSBuckets},
    {&IntraClipParam::RMSWindowTime, nullptr},
    {nullptr, &IntraClipParam::SelBucketIndex},
    {&IntraClipParam::DelayCompensationTime, nullptr},
    {&IntraClipParam::FinCompAttack, nullptr},
    {&IntraClipParam::FinCompRelease, nullptr},
    {&IntraClipParam::FinCompThresh, nullptr},
    {&IntraClipParam::FinLimLookAhead, nullptr},
    {&IntraClipParam::FinLimRelease, nullptr},
    {&IntraClipParam::FinLimCeil, nullptr},
    {nullptr, &IntraClipParam::ProcessingBlockActiveBitField},
}};

// The conversion flags of the bit field, the last argument; the others are decimal.
constexpr std::uint32_t kBitFieldFlags = 1;

constexpr const char* kHelp[] = {
    "IntraClip.Setup RefLevel MaxGain MaxGainDelta PeakMax PeakMin BodyDynamic MinRMSNoise MaxRMSNoise "
    "CompAttackTime CompReleaseTime PeakSmoothAttackTime PeakSmoothReleaseTime ...",
    "NoiseThresholdOffset NoiseGateRatio NoiseGateAttack NoiseGateRelease NoiseGateHoldTime NumRMSBuckets "
    "RMSWindowTime SelBucketIndex DelayCompensationTime...",
    "FinCompAttack FinCompRelease FinCompThresh FinLimLookAhead FinLimRelease FinLimCeil "
    "ProcessingBlockActiveBitField",
    "ProcessingBlockActiveBitField: 1=IntraClipCompressor 2=FinalizeCompressor 4=FinalizeLimiter 8=NoiseGate",
    "Example: IntraClip.Setup -12 10 35 -10 -40 15 -60 -50 10 500 1000 8000 15 1.5 10 1000 250 10 50 2 -200 10 "
    "250 -6 5 100 -1.0 15",
};

// Reads the arguments into `p`; false at the first one that is not a number
// its field can hold, or when more follow the last.
bool ReadArguments(StringTokenizer& tokenizer, IntraClipParam& p) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const UTF16String token = tokenizer.NextToken();
        const std::uint32_t flags = i + 1 == kFields.size() ? kBitFieldFlags : zorcore::kStringToNumberDecimal;
        if (kFields[i].real) {
            const auto value = ParseConsoleFloat(token, flags);
            if (!value) return false;
            p.*kFields[i].real = *value;
        } else {
            const auto value = ParseConsoleInt32(token, flags);
            if (!value) return false;
            p.*kFields[i].whole = *value;
        }
    }
    // Counting stops at an empty token ("... 15  99"); what follows it is an argument too many.
    return tokenizer.position == StringTokenizer::npos;
}

} // namespace

zorcore::console::Command* Setup::Create(const UTF16String& name, const UTF16String& help) {
    return CreateConsoleCommand<Setup>(name, help);
}

void Setup::Execute(const UTF16String& arguments, zorcore::console::UTF16OutputStream& out) {
    StringTokenizer tokenizer{&arguments, u" ", 0, false};
    if (!arguments.empty() && tokenizer.CountTokens() == kFields.size()) {
        IntraClipParam p;
        dsp::intraclip::GetGlobalParam(p);
        // The set is stored only whole and only when the leveller can work with it.
        if (ReadArguments(tokenizer, p) && dsp::intraclip::SetGlobalParam(p)) {
            WriteReplyLine(out, "Parameter changed for next run.");
            return;
        }
    }
    for (const char* line : kHelp) WriteReplyLine(out, line);
}

} // namespace kwc::IntraClip::ConsoleCommands
