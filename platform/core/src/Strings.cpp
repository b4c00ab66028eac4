/*
 * Converts text between ASCII, UTF-8 and UTF-16, formats and parses numbers, and fills numbered
 * placeholders. The text conversions do not report errors: a unit or byte they cannot decode
 * becomes U+FFFD and conversion goes on. Number formatting and parsing work on plain ASCII strings
 * through to_chars and from_chars, and only the edges touch UTF-16.
 */
#include "zorcore/Strings.h"

#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace zorcore {

UTF16String AsciiToUTF16(const char* text, std::size_t length) {
    UTF16String out;
    if (!text) return out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // char may be signed, and a negative value would pass the test below as ASCII.
        const auto c = static_cast<unsigned char>(text[i]);
        out.push_back(c < 128 ? static_cast<char16_t>(c) : u'\uFFFD');
    }
    return out;
}

UTF16String AsciiToUTF16(std::string_view text) { return AsciiToUTF16(text.data(), text.size()); }

std::string ToUTF8(const UTF16String& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits above an offset of 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600. The extra step of i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

UTF16String FromUTF8(std::string_view text) {
    UTF16String out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        std::size_t extra = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        }
        ++i;
        // A byte from 0x80 up that set no extra count is a stray continuation byte or no lead byte
        // at all.
        bool valid = !(b >= 0x80 && extra == 0);
        for (std::size_t k = 0; k < extra; ++k, ++i) {
            // Stopping here leaves i on the offending byte, which is then decoded as a start of
            // its own: E2 41 gives U+FFFD followed by "A", so a broken sequence does not swallow
            // the next character.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            // The reverse of the pairing in ToUTF8: 0x1F600 leaves 0xF600, whose upper bits 0x3D
            // and lower bits 0x200 give D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// The magnitude is formatted and padded first and the sign put in front afterwards, so the sign
// does not count as a digit: -0.5 with two integer digits and one decimal gives "-00.5".
UTF16String NumberToString(double value, std::size_t minIntDigits, std::size_t decimals, std::uint32_t flags,
                           long maxLength) {
    if (std::isnan(value)) return AsciiToUTF16("nan");
    if (std::isinf(value)) return AsciiToUTF16(value < 0 ? "-inf" : "inf");
    // The largest double has 309 integer digits; with a point and 17 decimals that still fits the
    // buffer below.
    if (decimals > 17) decimals = 17;
    if (minIntDigits > 40) minIntDigits = 40;

    // to_chars never looks at the process locale: a host that sets a comma
    // decimal separator must not change the texts.
    char buffer[512];
    auto fixed = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed,
                               static_cast<int>(decimals));
    std::string digits = fixed.ec == std::errc() ? std::string(buffer, fixed.ptr) : "";
    // Pad the integer part to the requested number of digits.
    const std::size_t point = digits.find('.');
    const std::size_t intDigits = point == std::string::npos ? digits.size() : point;
    if (intDigits < minIntDigits) digits.insert(0, minIntDigits - intDigits, '0');

    // Tested on the rounded digits, not on the value, so -0.001 with two decimals gives "0.00" and
    // not "-0.00".
    const bool isZero = digits.find_first_not_of("0.") == std::string::npos;
    std::string text;
    if (value < 0 && !isZero) {
        text = "-";
    } else if ((flags & kNumberToStringPlusSign) && value > 0 && !isZero) {
        text = "+";
    }
    text += digits;

    // The limit counts the sign and the point; zero or less means no limit. With a limit of 6,
    // "123456.789" is retried with fewer significant digits until 6 of them give "123457". If even
    // one digit is too long, that text is returned as it is.
    if (maxLength > 0 && static_cast<long>(text.size()) > maxLength) {
        // The most precise general form that fits.
        for (int precision = 17; precision >= 1; --precision) {
            auto general = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
            text.assign(buffer, general.ptr);
            if (static_cast<long>(text.size()) <= maxLength) break;
        }
    }
    return AsciiToUTF16(text);
}

// Parsing starts at the first character and ignores whatever follows the number: "12.5 dB" gives
// 12.5, while " 5" and "-." give 0.
double StringToNumber(const UTF16String& text, std::uint32_t) {
    // Collect the longest prefix that looks like a decimal number, then convert.
    std::string ascii;
    std::size_t i = 0;
    // Reading past the end yields a null character, which fails each test below, so the scans need
    // no bounds checks.
    auto at = [&](std::size_t k) -> char16_t { return k < text.size() ? text[k] : u'\0'; };
    if (at(i) == u'+' || at(i) == u'-') ascii.push_back(static_cast<char>(at(i++)));
    bool digits = false;
    while (at(i) >= u'0' && at(i) <= u'9') {
        ascii.push_back(static_cast<char>(at(i++)));
        digits = true;
    }
    if (at(i) == u'.') {
        ascii.push_back('.');
        ++i;
        while (at(i) >= u'0' && at(i) <= u'9') {
            ascii.push_back(static_cast<char>(at(i++)));
            digits = true;
        }
    }
    if (!digits) return 0.0;
    if (at(i) == u'e' || at(i) == u'E') {
        // The exponent is gathered apart and joined only once it has a digit, so "3em" reads as 3.
        std::size_t k = i + 1;
        std::string exponent = "e";
        if (at(k) == u'+' || at(k) == u'-') exponent.push_back(static_cast<char>(at(k++)));
        bool expDigits = false;
        while (at(k) >= u'0' && at(k) <= u'9') {
            exponent.push_back(static_cast<char>(at(k++)));
            expDigits = true;
        }
        if (expDigits) ascii += exponent;
    }
    // from_chars ignores the locale but takes no leading "+".
    const bool negative = ascii[0] == '-';
    // The sign is skipped here and applied to the result at the end.
    const std::size_t skip = (ascii[0] == '+' || ascii[0] == '-') ? 1 : 0;
    double magnitude = 0.0;
    const auto parsed = std::from_chars(ascii.data() + skip, ascii.data() + ascii.size(), magnitude);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small becomes zero, as strtod does.
        const bool tiny = ascii.find("e-") != std::string::npos || ascii.find("E-") != std::string::npos;
        magnitude = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -magnitude : magnitude;
}

// "@0" to "@9" pick the replacement of that index, and only one digit is read: "@12" is
// replacement 1 followed by "2". Inserted text is not scanned again, so an "@0" inside a
// replacement stays. Any other "@" is copied.
UTF16String ReplaceInString(UTF16String text, const UTF16String (&replacements)[10]) {
    UTF16String out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'@' && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') {
            out += replacements[text[i + 1] - u'0'];
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace zorcore

namespace std {
void PrintTo(const zorcore::UTF16String& text, std::ostream* os) { *os << '"' << zorcore::ToUTF8(text) << '"'; }
} // namespace std
