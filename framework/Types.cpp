/*
 * Produces the host's UTF-16 strings from narrow text: keys go through the process-wide localizer,
 * numbered ones after their digits are filled in, while plain ASCII is widened directly.
 */
#include "framework/Types.h"

#include <cstring>
#include <string>

#include "zorcore/Localizer.h"

namespace kwc {

UTF16String LocalizeString(const char* key) { return zorcore::Localizer::Get().Localize(key); }

UTF16String LocalizeNumbered(const char* pattern, int number) {
    if (!pattern) return {};
    const std::string digits = std::to_string(number);
    std::string key(pattern);
    // Resuming behind the inserted digits keeps the scan moving forward.
    for (std::size_t at = key.find("%d"); at != std::string::npos; at = key.find("%d", at + digits.size()))
        key.replace(at, 2, digits);
    return LocalizeString(key.c_str());
}

UTF16String AsciiToUTF16String(const char* text) {
    if (!text) return {};
    return zorcore::AsciiToUTF16(text, std::strlen(text));
}

} // namespace kwc
