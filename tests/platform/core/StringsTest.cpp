// Text conversions of the host core. The formats are the host's and every
// component's display depends on them, so they are pinned here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "zorcore/Strings.h"

namespace {

using zorcore::AsciiToUTF16;
using zorcore::FromUTF8;
using zorcore::NumberToString;
using zorcore::ReplaceInString;
using zorcore::StringToNumber;
using zorcore::ToUTF8;
using zorcore::UTF16String;

// The host's strings keep their storage in its small-block allocator.
static_assert(std::is_same_v<UTF16String::value_type, char16_t>);
static_assert(std::is_same_v<UTF16String::allocator_type, zorcore::SmallBlockAllocator::Allocator<char16_t>>);
static_assert(std::is_same_v<zorcore::UTF8String::allocator_type, zorcore::SmallBlockAllocator::Allocator<char>>);

// ---------------------------------------------------------------------------
// NumberToString

struct NumberCase {
    double value;
    std::size_t minIntDigits;
    std::size_t decimals;
    std::uint32_t flags;
    const char16_t* text;
};

class NumberToStringTable : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberToStringTable, GivesTheFixedPointText) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(NumberToString(c.value, c.minIntDigits, c.decimals, c.flags, 31), UTF16String(c.text))
        << "value " << c.value << ", " << c.minIntDigits << " integer digits, " << c.decimals << " decimals, flags "
        << c.flags;
}

constexpr std::uint32_t kPlus = zorcore::kNumberToStringPlusSign;

INSTANTIATE_TEST_SUITE_P(
    Formats, NumberToStringTable,
    testing::Values(
        // Exactly `decimals` digits after the point, rounded.
        NumberCase{25.0, 1, 1, 0, u"25.0"}, NumberCase{0.0, 1, 2, 0, u"0.00"},
        NumberCase{3.14159, 1, 0, 0, u"3"}, NumberCase{2.71828, 1, 4, 0, u"2.7183"},
        NumberCase{-1.5, 1, 2, 0, u"-1.50"}, NumberCase{0.999, 1, 2, 0, u"1.00"},
        // No digit grouping.
        NumberCase{1234567.0, 1, 2, 0, u"1234567.00"},
        // At least minIntDigits integer digits.
        NumberCase{5.0, 3, 1, 0, u"005.0"}, NumberCase{-5.0, 3, 1, 0, u"-005.0"},
        NumberCase{12345.0, 3, 0, 0, u"12345"},
        // Never a negative zero, however it is reached.
        NumberCase{-0.0, 1, 2, 0, u"0.00"}, NumberCase{-0.004, 1, 2, 0, u"0.00"},
        NumberCase{-0.4, 1, 0, 0, u"0"}, NumberCase{-0.00001, 3, 2, 0, u"000.00"},
        // Flag 16: "+" before positive non-zero values only.
        NumberCase{6.0, 1, 1, kPlus, u"+6.0"}, NumberCase{-6.0, 1, 1, kPlus, u"-6.0"},
        NumberCase{0.0, 1, 1, kPlus, u"0.0"}, NumberCase{0.01, 1, 1, kPlus, u"0.0"},
        NumberCase{-0.01, 1, 1, kPlus, u"0.0"}, NumberCase{12.0, 1, 0, 0, u"12"}));

TEST(NumberToString, FallsBackToTheShortExponentFormWhenTheTextIsTooLong) {
    for (const double value : {1e40, -1e40, 1.5e200, std::numeric_limits<double>::max()}) {
        const UTF16String text = NumberToString(value, 1, 2, 0, 31);
        EXPECT_LE(text.size(), 31u) << value;
        EXPECT_NE(text.find(u'e'), UTF16String::npos) << ToUTF8(text);
        EXPECT_DOUBLE_EQ(StringToNumber(text, 2), value) << ToUTF8(text);
    }
    // A short text is kept whatever the limit, as long as it fits.
    EXPECT_EQ(NumberToString(1e40, 1, 0, 0, 31), u"1e+40");
    EXPECT_EQ(NumberToString(123.0, 1, 2, 0, 6), u"123.00");
}

TEST(NumberToString, NonFiniteValuesAndExtremeCountsGiveAText) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const double value : {inf, -inf, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(NumberToString(value, 1, 2, 0, 31).empty()) << value;
    EXPECT_EQ(NumberToString(-inf, 1, 2, 0, 31).front(), u'-');
    // Absurd counts are limited rather than overflowing a buffer.
    EXPECT_FALSE(NumberToString(1.0, 1000000, 1000000, 0xffffffffu, 1 << 20).empty());
    EXPECT_FALSE(NumberToString(-1e308, 0, 0, 0, 0).empty());
    EXPECT_FALSE(NumberToString(1e-300, 1, 2, 0, -1).empty());
}

// ---------------------------------------------------------------------------
// StringToNumber: the longest leading decimal number, no blank skipping.

struct ParseCase {
    const char16_t* text;
    double value;
};

class StringToNumberTable : public testing::TestWithParam<ParseCase> {};

TEST_P(StringToNumberTable, ReadsTheLeadingNumber) {
    EXPECT_DOUBLE_EQ(StringToNumber(GetParam().text, 2), GetParam().value) << ToUTF8(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StringToNumberTable,
    testing::Values(ParseCase{u"11", 11}, ParseCase{u"10.5", 10.5}, ParseCase{u"-3", -3}, ParseCase{u"+2.5", 2.5},
                    ParseCase{u".5", 0.5}, ParseCase{u"5.", 5}, ParseCase{u"1e3", 1000}, ParseCase{u"1E-2", 0.01},
                    ParseCase{u"2.5e+1", 25},
                    // An exponent without digits is not part of the number.
                    ParseCase{u"1e", 1}, ParseCase{u"1e+", 1}, ParseCase{u"7ex", 7},
                    // Trailing text ends the number.
                    ParseCase{u"12abc", 12}, ParseCase{u"11 12", 11}, ParseCase{u"1,5", 1}, ParseCase{u"0x10", 0},
                    ParseCase{u"12\u00e9", 12}, ParseCase{u"3\u0663", 3},
                    // No number at all gives 0.
                    ParseCase{u"", 0}, ParseCase{u"abc", 0}, ParseCase{u" 11", 0}, ParseCase{u"-", 0},
                    ParseCase{u".", 0}, ParseCase{u"+.", 0}, ParseCase{u"e5", 0}, ParseCase{u"nan", 0},
                    ParseCase{u"inf", 0}, ParseCase{u"\u0663", 0},
                    // Large but finite.
                    ParseCase{u"1e300", 1e300}, ParseCase{u"-1e300", -1e300}));

TEST(StringToNumber, ReadsBackWhatNumberToStringWrote) {
    for (const double value : {0.0, 1.0, -2.5, 100.25, 1234.5678, -0.001, 44100.0}) {
        for (std::size_t decimals : {0u, 2u, 4u}) {
            const UTF16String text = NumberToString(value, 1, decimals, 0, 31);
            EXPECT_NEAR(StringToNumber(text, 2), value, 0.5 * std::pow(10.0, -double(decimals)) + 1e-12)
                << ToUTF8(text);
        }
    }
}

// ---------------------------------------------------------------------------
// ReplaceInString

TEST(ReplaceInString, ReplacesEachPlaceholderByItsEntry) {
    const UTF16String r[10] = {u"zero", u"one", u"two", u"", u"", u"", u"", u"", u"", u"nine"};
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"@0 to @1", u"zero to one"},
        {u"@9@0", u"ninezero"},
        {u"@2 and @2", u"two and two"},
        {u"@3empty", u"empty"},
        {u"no placeholder", u"no placeholder"},
        {u"trailing @", u"trailing @"},
        {u"@x is kept", u"@x is kept"},
        {u"@@0", u"@zero"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceInString(c.text, r), UTF16String(c.expected)) << ToUTF8(c.text);
}

TEST(ReplaceInString, DoesNotReplaceInsideReplacements) {
    const UTF16String r[10] = {u"@1", u"one"};
    EXPECT_EQ(ReplaceInString(u"@0 @1", r), u"@1 one");
}

// ---------------------------------------------------------------------------
// ASCII widening and UTF conversions

TEST(AsciiToUTF16, WidensExactlyTheGivenLength) {
    EXPECT_EQ(AsciiToUTF16("abc", 3), u"abc");
    EXPECT_EQ(AsciiToUTF16("abc", 2), u"ab");
    EXPECT_EQ(AsciiToUTF16("abc", 0), u"");
    EXPECT_EQ(AsciiToUTF16(nullptr, 5), u"");
    EXPECT_EQ(AsciiToUTF16(std::string_view("a\0b", 3)), UTF16String(u"a\0b", 3));
    // Bytes outside ASCII cannot be widened as such.
    EXPECT_EQ(AsciiToUTF16("\xe9t\xff", 3), u"\ufffdt\ufffd");
}

TEST(UTF8, RoundTripsEveryPlane) {
    for (const char16_t* text : {u"", u"plain", u"Gr\u00f6\u00dfe", u"-\u221e", u"\U0001F3B5 note"}) {
        const UTF16String wide(text);
        EXPECT_EQ(FromUTF8(ToUTF8(wide)), wide) << ToUTF8(wide);
    }
    EXPECT_EQ(ToUTF8(u"-\u221e"), "-\xe2\x88\x9e");
}

TEST(UTF8, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(FromUTF8("a\xff"
                       "b"),
              u"a\ufffdb");
    // A truncated sequence does not swallow the character after it.
    EXPECT_EQ(FromUTF8("\xe2\x88z"), u"\ufffdz");
    EXPECT_EQ(FromUTF8("\x80"), u"\ufffd");
    EXPECT_EQ(FromUTF8("\xe2"), u"\ufffd");
    // Encoded surrogates are not characters.
    EXPECT_EQ(FromUTF8("\xed\xa0\x80"), u"\ufffd");
    // An unpaired surrogate cannot be written as UTF-8.
    EXPECT_EQ(ToUTF8(UTF16String(1, char16_t(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(ToUTF8(UTF16String(1, char16_t(0xDC00)) + u"x"), "\xef\xbf\xbdx");
}

} // namespace
