#pragma once
// Process-wide translation of "$$$/path=Default" keys.
#include <map>
#include <mutex>
#include <string>

#include "zorcore/Strings.h"

namespace zorcore {

class Localizer {
public:
    static Localizer& Get();
    virtual ~Localizer();
    // "$$$/path=Default": the installed translation of path, else the text after
    // the first "=". A text that is not a key is returned unchanged.
    virtual UTF16String Localize(const char* key) const;

    void SetTranslation(const std::string& path, const UTF16String& text);
    void ClearTranslations();

private:
    mutable std::mutex mutex_;
    std::map<std::string, UTF16String> translations_;
};

} // namespace zorcore
