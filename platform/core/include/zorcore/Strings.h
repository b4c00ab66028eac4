#pragma once
// Wide and narrow strings of the host core and the text conversions it offers.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "zorcore/SmallBlockAllocator.h"

namespace zorcore {

using UTF16String = std::basic_string<char16_t, std::char_traits<char16_t>, SmallBlockAllocator::Allocator<char16_t>>;
using UTF8String = std::basic_string<char, std::char_traits<char>, SmallBlockAllocator::Allocator<char>>;

// Widens `length` ASCII characters; bytes above 127 become U+FFFD.
UTF16String AsciiToUTF16(const char* text, std::size_t length);
UTF16String AsciiToUTF16(std::string_view text);

// UTF-16 to UTF-8 and back (unpaired surrogates become U+FFFD).
std::string ToUTF8(const UTF16String& text);
UTF16String FromUTF8(std::string_view text);

enum NumberToStringFlags : std::uint32_t {
    kNumberToStringPlusSign = 16, // "+" before positive non-zero values
};

// Fixed-point text of `value` with exactly `decimals` decimals and at least
// `minIntDigits` integer digits. Never "-0.00". A text longer than maxLength
// falls back to the most precise general ("%g") form that fits.
UTF16String NumberToString(double value, std::size_t minIntDigits, std::size_t decimals, std::uint32_t flags,
                           long maxLength);

enum StringToNumberFlags : std::uint32_t {
    kStringToNumberDecimal = 2,
};

// The longest leading decimal number of text (no blank skipping); 0 when there is none.
double StringToNumber(const UTF16String& text, std::uint32_t flags);

// Replaces "@0".."@9" by the matching entry of replacements.
UTF16String ReplaceInString(UTF16String text, const UTF16String (&replacements)[10]);

} // namespace zorcore

// Readable test and diagnostic output.
namespace std {
void PrintTo(const zorcore::UTF16String& text, std::ostream* os);
}
