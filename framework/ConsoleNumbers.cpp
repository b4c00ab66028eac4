/*
 * Turns one console argument into a double, float or 32-bit integer in three stages: a strict
 * check of the text, the host core's conversion, then a range check for the target type. The float
 * and integer parsers both build on ParseConsoleNumber, so a failure at any stage comes back as an
 * empty optional.
 */
#include "framework/ConsoleNumbers.h"

#include <cfloat>
#include <cmath>

#include "zorcore/Strings.h"

namespace kwc {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Sign, digits, an optional fraction and an optional exponent with digits,
// and nothing else.
bool IsDecimalNumber(const UTF16String& t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    // One flag serves the digits on both sides of the point, so "5." and ".5" pass while "." and
    // "+" fail.
    bool digits = false;
    while (i < t.size() && IsDigit(t[i])) ++i, digits = true;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
        bool exponent = false;
        while (i < t.size() && IsDigit(t[i])) ++i, exponent = true;
        if (!exponent) return false;
    }
    return i == t.size();
}

} // namespace

std::optional<double> ParseConsoleNumber(const UTF16String& token, std::uint32_t flags) {
    if (!IsDecimalNumber(token)) return std::nullopt;
    const double value = zorcore::StringToNumber(token, flags);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<float> ParseConsoleFloat(const UTF16String& token, std::uint32_t flags) {
    const auto value = ParseConsoleNumber(token, flags);
    // The range is checked before the cast, because converting a double beyond float's range is
    // undefined. For example, "1e39" is a finite double but yields nothing here.
    if (!value || std::fabs(*value) > FLT_MAX) return std::nullopt;
    return static_cast<float>(*value);
}

std::optional<std::int32_t> ParseConsoleInt32(const UTF16String& token, std::uint32_t flags) {
    const auto value = ParseConsoleNumber(token, flags);
    if (!value) return std::nullopt;
    const double whole = std::trunc(*value);
    // The truncated value is compared, so "2147483647.5" gives 2147483647, while "2147483648"
    // gives nothing. Both limits are exact in a double.
    if (whole < INT32_MIN || whole > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(whole);
}

} // namespace kwc
