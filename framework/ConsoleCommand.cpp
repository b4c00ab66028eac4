/*
 * Widens ASCII text to UTF-16 and ends it with a CRLF.
 */
#include "framework/ConsoleCommand.h"

namespace kwc {

void WriteReplyLine(zorcore::console::UTF16OutputStream& out, const char* line) {
    out.Write(AsciiToUTF16String(line));
    out.Write(AsciiToUTF16String("\r\n"));
}

} // namespace kwc
