#pragma once
// Splits a console command's argument text at delimiter characters. A plain
// value the caller fills in place: {&text, u" ", 0, false}.
#include <cstddef>

#include "framework/Types.h"

namespace kwc {

struct StringTokenizer {
    static constexpr std::size_t npos = UTF16String::npos;

    const UTF16String* source = nullptr; // not owned
    UTF16String delimiters;              // every code unit is one delimiter
    std::size_t position = 0;            // npos once exhausted
    bool skipRepeated = false;

    // The text from the position up to the next delimiter (or the end); an empty
    // token between adjacent delimiters, and once the tokenizer is exhausted.
    // Skipping repeated delimiters only works with a one-character set.
    UTF16String NextToken();
    // The tokens a fresh tokenizer over the same text (skip flag clear) returns
    // before its first empty one; this tokenizer does not move.
    std::size_t CountTokens() const;
};

} // namespace kwc
