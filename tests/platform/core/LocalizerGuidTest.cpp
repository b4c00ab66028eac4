// Localized-string keys and the text form of identifiers.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "zorcore/Guid.h"
#include "zorcore/Localizer.h"

namespace {

using zorcore::Localizer;
using zorcore::UTF16String;
using zorcore::utility::Guid;

// ---------------------------------------------------------------------------
// Localizer

class LocalizerTest : public testing::Test {
protected:
    // Translations live in the one shared Localizer, so one left installed would replace the
    // default texts that other tests expect.
    void TearDown() override { Localizer::Get().ClearTranslations(); }
};

// A key consists of "$$$/", a path, "=" and the default text: "$$$/Effects/Ratio=1=2" has the path
// Effects/Ratio and the default "1=2". A text that lacks the prefix or the "=" is no key and comes
// back whole, so "a=b" is not cut down to "b".
TEST_F(LocalizerTest, GivesTheDefaultTextWithoutATranslation) {
    struct Case {
        const char* key;
        const char16_t* text;
    };
    // Default texts are UTF-8 and are decoded on the way out. The literal with the sharp s is
    // split before its "e", because a hex escape takes in every hex digit that follows and would
    // swallow the letter.
    const Case cases[] = {
        {"$$$/Effects/MonoIn=Mono In", u"Mono In"},
        {"$$$/AudioComponents/DelayTitle=Delay", u"Delay"},
        // Only the first "=" separates the path from the default.
        {"$$$/Effects/Ratio=1=2", u"1=2"},
        {"$$$/Effects/Empty=", u""},
        // Placeholders are left for ReplaceInString.
        {"$$$/Effects/Gain=Gain @0 dB", u"Gain @0 dB"},
        {"$$$/Effects/Size=Gr\xc3\xb6\xc3\x9f" "e", u"Gr\u00f6\u00dfe"},
        // Texts that are not keys come back unchanged.
        {"$$$/Effects/NoDefault", u"$$$/Effects/NoDefault"},
        {"plain text", u"plain text"},
        {"a=b", u"a=b"},
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Localizer::Get().Localize(c.key), UTF16String(c.text)) << c.key;
    // A null key is accepted and gives an empty text.
    EXPECT_EQ(Localizer::Get().Localize(nullptr), u"");
}

TEST_F(LocalizerTest, PrefersTheInstalledTranslationOfThePath) {
    Localizer& localizer = Localizer::Get();
    // Translations are filed under the path alone, without the "$$$/" and without the default
    // text.
    localizer.SetTranslation("Effects/Echo/On", u"Ein");
    EXPECT_EQ(localizer.Localize("$$$/Effects/Echo/On=On"), u"Ein");
    // The default text plays no part in the lookup.
    EXPECT_EQ(localizer.Localize("$$$/Effects/Echo/On=Anything"), u"Ein");
    // Other paths, and prefixes of the path, keep their defaults.
    EXPECT_EQ(localizer.Localize("$$$/Effects/Echo/Off=Off"), u"Off");
    EXPECT_EQ(localizer.Localize("$$$/Effects/Echo=Echo"), u"Echo");

    // Setting a path again replaces its translation, and clearing brings back the default text of
    // the key.
    localizer.SetTranslation("Effects/Echo/On", u"An");
    EXPECT_EQ(localizer.Localize("$$$/Effects/Echo/On=On"), u"An");
    localizer.ClearTranslations();
    EXPECT_EQ(localizer.Localize("$$$/Effects/Echo/On=On"), u"On");
}

// A translation set through one call of Get must be found by a Localize through another, so both
// have to reach the same object.
TEST_F(LocalizerTest, IsOneProcessWideInstance) { EXPECT_EQ(&Localizer::Get(), &Localizer::Get()); }

// ---------------------------------------------------------------------------
// Guid

struct GuidCase {
    Guid guid;
    const char16_t* text;
};

class GuidText : public testing::TestWithParam<GuidCase> {};

TEST_P(GuidText, IsLowercaseGroupsOf8_4_4_4_12WithoutBraces) {
    const UTF16String text = GetParam().guid.AsString();
    EXPECT_EQ(text, UTF16String(GetParam().text));
    // 8+4+4+4+12 makes 32 digits, and 4 hyphens bring it to 36. The hyphens fall at 8, 8+1+4 = 13,
    // 18 and 23. A wrong length stops the test here, before the loop checks positions that would
    // all be shifted.
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(text[i], u'-') << i;
        else
            EXPECT_TRUE((text[i] >= u'0' && text[i] <= u'9') || (text[i] >= u'a' && text[i] <= u'f')) << i;
    }
}

// The eight single bytes appear in the order given, two in the fourth group and six in the last:
// 0xba, 0xc0 become "bac0", then "78d7e63d11a6" follows. A default-constructed Guid is all zeros.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, GuidText,
    testing::Values(
        GuidCase{Guid(0x16b97dc4, 0x73cb, 0x4003, 0xba, 0xc0, 0x78, 0xd7, 0xe6, 0x3d, 0x11, 0xa6),
                 u"16b97dc4-73cb-4003-bac0-78d7e63d11a6"},
        // Leading zeros are kept in every group.
        GuidCase{Guid(0x0a1016a3, 0x74e6, 0x4c93, 0x8b, 0x6c, 0xe0, 0x58, 0xa1, 0x41, 0x9b, 0xf1),
                 u"0a1016a3-74e6-4c93-8b6c-e058a1419bf1"},
        GuidCase{Guid(0x00000001, 0x0002, 0x0003, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05),
                 u"00000001-0002-0003-0004-000000000005"},
        GuidCase{Guid(), u"00000000-0000-0000-0000-000000000000"},
        GuidCase{Guid(0xffffffff, 0xffff, 0xffff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff),
                 u"ffffffff-ffff-ffff-ffff-ffffffffffff"}));

TEST(Guid, BothConstructorsBuildTheSameIdentifier) {
    const std::uint8_t bytes[8] = {0xbb, 0x44, 0x33, 0x69, 0x8b, 0x6e, 0xaa, 0x41};
    EXPECT_EQ(Guid(0x3ab3cba3, 0xaf95, 0x44dc, bytes), Guid(0x3ab3cba3, 0xaf95, 0x44dc, 0xbb, 0x44, 0x33, 0x69, 0x8b,
                                                            0x6e, 0xaa, 0x41));
    // The bytes are written one by one, independent of the machine's byte order, so 0xbb, 0x44
    // reads "bb44".
    EXPECT_EQ(Guid(0x3ab3cba3, 0xaf95, 0x44dc, bytes).AsString(), u"3ab3cba3-af95-44dc-bb44-33698b6eaa41");
}

TEST(Guid, IdentifiersDifferingInOneDigitAreDistinctAndOrdered) {
    const std::uint8_t bytes[8] = {0xbb, 0x44, 0x33, 0x69, 0x8b, 0x6e, 0xaa, 0x41};
    const Guid a(0x3ab3cba3, 0xaf95, 0x44dc, bytes);
    const Guid b(0x3ab37ba3, 0xaf95, 0x44dc, bytes);
    EXPECT_NE(a, b);
    // The first fields, 3ab3cba3 and 3ab37ba3, part at the fifth digit, where 7 is below c. That
    // decides the order, the other fields being equal.
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    EXPECT_NE(a.AsString(), b.AsString());

    // Every field takes part in the comparison.
    std::set<Guid> distinct = {a, b, Guid(0x3ab3cba3, 0xaf96, 0x44dc, bytes), Guid(0x3ab3cba3, 0xaf95, 0x44dd, bytes),
                               Guid(0x3ab3cba3, 0xaf95, 0x44dc, 0xbb, 0x44, 0x33, 0x69, 0x8b, 0x6e, 0xaa, 0x42), a};
    // Six values go in, a twice. A set treats two values as one when neither is less than the
    // other, so a comparison that skipped the second field, the third or the last byte would merge
    // a variant with a and leave fewer than 5.
    EXPECT_EQ(distinct.size(), 5u);
}

} // namespace
