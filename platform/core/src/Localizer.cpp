/*
 * Resolves keys of the form "$$$/path=default" against a table of translations guarded by a mutex,
 * falling back to the default text in the key.
 */
#include "zorcore/Localizer.h"

#include <cstring>

namespace zorcore {

Localizer& Localizer::Get() {
    static Localizer instance;
    return instance;
}

Localizer::~Localizer() = default;

UTF16String Localizer::Localize(const char* key) const {
    if (!key) return {};
    const std::string_view text(key);
    constexpr std::string_view prefix = "$$$/";
    const std::size_t equals = text.find('=');
    // "$$$/Menu/Open=Open" looks up "Menu/Open" and falls back to "Open". Text lacking the prefix
    // or the equals sign is returned whole.
    if (text.substr(0, prefix.size()) != prefix || equals == std::string_view::npos) return FromUTF8(text);
    const std::string path(text.substr(prefix.size(), equals - prefix.size()));
    {
        std::lock_guard lock(mutex_);
        auto it = translations_.find(path);
        if (it != translations_.end()) return it->second;
    }
    return FromUTF8(text.substr(equals + 1));
}

void Localizer::SetTranslation(const std::string& path, const UTF16String& text) {
    std::lock_guard lock(mutex_);
    translations_[path] = text;
}

void Localizer::ClearTranslations() {
    std::lock_guard lock(mutex_);
    translations_.clear();
}

} // namespace zorcore
