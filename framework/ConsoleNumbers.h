#pragma once
// Console arguments as numbers. The host core's conversion reads the longest
// number a text begins with and gives 0 for none, so "abc" and "12abc" would
// pass for numbers; the commands take only arguments that are a decimal
// number from their first character to their last.
#include <cstdint>
#include <optional>

#include "framework/Types.h"

namespace kwc {

// "-12", "1.5", ".5", "2e3", "+7": the value. "", "abc", "1.5x", "1e", "nan",
// "1e999" (beyond a double): nothing.
std::optional<double> ParseConsoleNumber(const UTF16String& token, std::uint32_t flags);

// The same, for a field of single precision: nothing beyond its range.
std::optional<float> ParseConsoleFloat(const UTF16String& token, std::uint32_t flags);

// The same, truncated toward zero: nothing beyond a 32-bit integer's range.
std::optional<std::int32_t> ParseConsoleInt32(const UTF16String& token, std::uint32_t flags);

} // namespace kwc
