#include "framework/SetTimeStretchPreviewQ.h"

#include <cmath>

#include "framework/ConsoleCommand.h"
#include "framework/PreviewQuality.h"
#include "framework/StringTokenizer.h"

namespace kwc::components {

zorcore::console::Command* SetTimeStretchPreviewQ::Create(const UTF16String& name, const UTF16String& help) {
    return CreateConsoleCommand<SetTimeStretchPreviewQ>(name, help);
}

void SetTimeStretchPreviewQ::Execute(const UTF16String& arguments, zorcore::console::UTF16OutputStream& out) {
    StringTokenizer tokenizer{&arguments, u" ", 0, false};
    if (!arguments.empty() && tokenizer.CountTokens() == 1) {
        const double value = zorcore::StringToNumber(tokenizer.NextToken(), zorcore::kStringToNumberDecimal);
        // Range-checked before truncating: "1e300" or "nan" must not reach an int.
        if (value >= 10.0 && value < 13.0) {
            // Truncated in double: 12.99999999 would round up to 13 as a float.
            SetStretchPreviewQuality(static_cast<float>(std::trunc(value)));
            WriteReplyLine(out, "Quality changed.");
            return;
        }
    }
    WriteReplyLine(out, "Invalid quality setting");
}

} // namespace kwc::components
