/*
 * Walks the source text with one cursor: NextToken cuts a token, steps past its delimiter and
 * parks the cursor at npos when the text runs out. CountTokens repeats that walk on a local probe.
 */
#include "framework/StringTokenizer.h"

namespace kwc {

UTF16String StringTokenizer::NextToken() {
    if (position == npos) return {};
    // A position the caller set beyond the text reads as exhausted.
    if (!source || position > source->size()) {
        position = npos;
        return {};
    }
    const UTF16String& text = *source;
    std::size_t end = text.find_first_of(delimiters, position);
    if (end == npos) end = text.size();
    UTF16String token = text.substr(position, end - position);
    position = end + 1;
    if (skipRepeated) {
        while (position < text.size() && delimiters.size() == 1 && text[position] == delimiters[0]) ++position;
    }
    // A delimiter at the very end yields no last empty token: "a b " gives "a", "b", then npos.
    if (position >= text.size()) position = npos;
    return token;
}

std::size_t StringTokenizer::CountTokens() const {
    if (!source || source->empty()) return 0;
    StringTokenizer probe{source, delimiters, 0, false};
    std::size_t count = 0;
    while (!probe.NextToken().empty()) ++count;
    return count;
}

} // namespace kwc
