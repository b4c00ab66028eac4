#include "framework/Types.h"

#include <cstring>

#include "zorcore/Localizer.h"

namespace kwc {

UTF16String LocalizeString(const char* key) { return zorcore::Localizer::Get().Localize(key); }

UTF16String AsciiToUTF16String(const char* text) {
    if (!text) return {};
    return zorcore::AsciiToUTF16(text, std::strlen(text));
}

} // namespace kwc
