// Parameter descriptions: mapping between normalized and engine values, the
// display text, automation and exposure; and the two string helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/ParameterInfo.h"
#include "zorcore/Localizer.h"

namespace {

using namespace kwc;
using namespace kwc::components;
using zoraudiofilterhost::AudioFilterParameterInfoUnit;

// Mind the order of the two flags: this helper takes logScale before automatable, the constructor
// takes them the other way round. The index 3 and the names are fixed here and checked in
// KeepsWhatItWasBuiltWith.
boost::intrusive_ptr<GenericParameterInfo> Generic(float lo, float hi, bool logScale = false, bool automatable = true,
                                                   std::size_t firstDisplayCount = 1) {
    return new GenericParameterInfo(u"Frequency", u"Hz", zoraudiofilterhost::kParameterUnitHertz, 3, lo, hi,
                                    automatable, logScale, firstDisplayCount, 6);
}

// ---------------------------------------------------------------------------
// Mapping

struct MappingCase {
    float lo;
    // The upper bound in a linear case only. When logScale is set it is an exponent, the natural
    // log of the top value divided by lo.
    float hi;
    bool logScale;
    float normalized;
    float value;
};

class Mapping : public testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, MapsBothWays) {
    const MappingCase& c = GetParam();
    auto info = Generic(c.lo, c.hi, c.logScale);
    // Relative to the expected value, because floats get coarser as they grow: 0.2 is allowed at
    // 20000, while values up to 1 in magnitude get 1e-5.
    const float tolerance = 1e-5f * std::max(1.0f, std::fabs(c.value));
    EXPECT_NEAR(info->FromNormalized(c.normalized), c.value, tolerance);
    EXPECT_NEAR(info->ToNormalized(c.value), c.normalized, 1e-5f);
    EXPECT_NEAR(info->ToNormalized(info->FromNormalized(c.normalized)), c.normalized, 1e-5f);
}

// Makes a logarithmic range from 20 reach 20 * 1000 = 20000 at 1.
const float kLn1000 = std::log(1000.0f);

// On the logarithmic range 0.5 gives 20 * sqrt(1000), about 632.46, and a third gives 20 * 10 =
// 200. Outside 0 to 1 the curve simply goes on: 2 gives 20 * 1000000 and -1 gives 20 / 1000. The
// linear range from 10 to -10 runs downwards, so 0.25 gives 10 - 5 = 5.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Mapping,
    testing::Values(
        // Linear: lo + x * (hi - lo).
        MappingCase{0, 100, false, 0.25f, 25}, MappingCase{0, 100, false, 0, 0}, MappingCase{0, 100, false, 1, 100},
        MappingCase{-60, 0, false, 0.5f, -30}, MappingCase{20, 20000, false, 0.5f, 10010},
        MappingCase{10, -10, false, 0.25f, 5},
        // No clamping on either side.
        MappingCase{0, 100, false, 1.5f, 150}, MappingCase{0, 100, false, -0.5f, -50},
        // Logarithmic: lo * e^(x * hi), hi being the natural log of top / lo.
        MappingCase{20, kLn1000, true, 0, 20}, MappingCase{20, kLn1000, true, 1, 20000},
        MappingCase{20, kLn1000, true, 0.5f, 632.45553f}, MappingCase{20, kLn1000, true, 1.0f / 3.0f, 200},
        MappingCase{1, 1, true, 1, 2.7182818f}, MappingCase{20, kLn1000, true, 2, 2e7f},
        MappingCase{20, kLn1000, true, -1, 0.02f}));

TEST(GenericParameterInfo, BoundsCanBeMovedAfterConstruction) {
    auto info = Generic(20, 20000);
    info->SetHiBound(22050);
    EXPECT_EQ(info->GetHiBound(), 22050);
    // The mapping must follow the moved bound, so a value derived from the bounds at construction
    // would be stale here.
    EXPECT_FLOAT_EQ(info->FromNormalized(1), 22050);
    info->SetLoBound(50);
    EXPECT_EQ(info->GetLoBound(), 50);
    EXPECT_FLOAT_EQ(info->FromNormalized(0), 50);
    EXPECT_FLOAT_EQ(info->ToNormalized(22050), 1);
}

TEST(GenericParameterInfo, DegenerateRangesDoNotTrap) {
    // Documented to give infinities or NaN; the call itself must survive.
    EXPECT_FALSE(std::isfinite(Generic(5, 5)->ToNormalized(6)));
    // The inverse of the logarithmic mapping is ln(value / lo) / hi. A lo of 0 gives 0 / 0, a
    // negative lo gives the log of a negative number, and a hi of 0 divides ln(2) by zero.
    EXPECT_FALSE(std::isfinite(Generic(0, 1, true)->ToNormalized(0)));
    EXPECT_FALSE(std::isfinite(Generic(-1, 1, true)->ToNormalized(1)));
    EXPECT_FALSE(std::isfinite(Generic(20, 0, true)->ToNormalized(40)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(Generic(0, 1)->FromNormalized(nan)));
    // Only some text is required for NaN and infinity; its wording is left open.
    EXPECT_FALSE(Generic(0, 1)->GetParameterString(nan).empty());
    EXPECT_FALSE(Generic(0, 1)->GetParameterString(std::numeric_limits<float>::infinity()).empty());
}

// ---------------------------------------------------------------------------
// Display text: fewer decimals the larger the magnitude.

struct DisplayCase {
    float value;
    int decimals;
    const char16_t* text;
};

// Counts the characters after the point, for example 4 - 2 - 1 = 1 for "25.0". A text without a
// point has no decimals.
int DecimalsIn(const zorcore::UTF16String& text) {
    const auto point = text.find(u'.');
    return point == zorcore::UTF16String::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

class DisplayDecimals : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayDecimals, DependOnTheMagnitude) {
    const DisplayCase& c = GetParam();
    // A range starting at the value shows exactly the value at 0.
    auto info = Generic(c.value, c.value + 1);
    const zorcore::UTF16String text = info->GetParameterString(0);
    EXPECT_EQ(DecimalsIn(text), c.decimals) << zorcore::ToUTF8(text);
    EXPECT_EQ(text, zorcore::UTF16String(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Magnitudes, DisplayDecimals,
    testing::Values(DisplayCase{100.5f, 0, u"100"}, DisplayCase{100.7f, 0, u"101"}, DisplayCase{100, 1, u"100.0"},
                    DisplayCase{25, 1, u"25.0"}, DisplayCase{10.5f, 1, u"10.5"}, DisplayCase{10, 2, u"10.00"},
                    DisplayCase{1.5f, 2, u"1.50"}, DisplayCase{1, 3, u"1.000"}, DisplayCase{0.5f, 3, u"0.500"},
                    DisplayCase{0.1f, 4, u"0.1000"}, DisplayCase{0.05f, 4, u"0.0500"}, DisplayCase{0, 4, u"0.0000"},
                    // The magnitude decides, the sign is kept.
                    DisplayCase{-250, 0, u"-250"}, DisplayCase{-10.5f, 1, u"-10.5"}, DisplayCase{-0.5f, 3, u"-0.500"},
                    DisplayCase{12345.6f, 0, u"12346"}));

TEST(GenericParameterInfo, TheTextOfTheLinearExample) {
    auto info = Generic(0, 100);
    // The decimals depend on the mapped value, so one parameter changes its precision along its
    // range: 25 gets one decimal and 0 gets four.
    EXPECT_EQ(info->GetParameterString(0.25f), u"25.0");
    EXPECT_EQ(info->GetParameterString(1.0f), u"100.0");
    EXPECT_EQ(info->GetParameterString(0.0f), u"0.0000");
}

TEST(GenericParameterInfo, TheFirstDisplayCountIsTheMinimumOfIntegerDigits) {
    // The integer part is padded with zeros to three digits; the two decimals still follow from
    // the magnitude of 5.
    EXPECT_EQ(Generic(5, 6, false, true, 3)->GetParameterString(0), u"005.00");
    // A minimum of 0 does not drop the zero before the point.
    EXPECT_EQ(Generic(0.5f, 1, false, true, 0)->GetParameterString(0), u"0.500");
}

TEST(GenericParameterInfo, TheTextUsesAnOverriddenMapping) {
    // The bounds passed to the base are 0 and 1, so the base mapping would show 0.25 as a value
    // below one. Getting 50.0 proves that the text is built through the virtual FromNormalized.
    class Doubled : public GenericParameterInfo {
    public:
        Doubled()
            : GenericParameterInfo(u"", u"", zoraudiofilterhost::kParameterUnitPlain, 0, 0, 1, true, false, 1, 6) {}
        float FromNormalized(float normalized) const override { return 200 * normalized; }
    };
    boost::intrusive_ptr<Doubled> info(new Doubled);
    EXPECT_EQ(info->GetParameterString(0.25f), u"50.0");
    EXPECT_EQ(info->GetParameterString(1.0f), u"200");
}

// ---------------------------------------------------------------------------
// Automation and exposure

TEST(GenericParameterInfo, ANonAutomatableParameterIsHidden) {
    // A single constructor flag drives both answers here, unlike in BoolParameterInfo, which stays
    // exposed either way.
    auto hidden = Generic(0, 1, false, false);
    EXPECT_FALSE(hidden->CanBeAutomated());
    EXPECT_FALSE(hidden->IsExposed());
    auto shown = Generic(0, 1, false, true);
    EXPECT_TRUE(shown->CanBeAutomated());
    EXPECT_TRUE(shown->IsExposed());
}

TEST(GenericParameterInfo, KeepsWhatItWasBuiltWith) {
    auto info = Generic(20, kLn1000, true);
    EXPECT_EQ(info->GetName(), u"Frequency");
    EXPECT_EQ(info->GetUnitLabel(), u"Hz");
    EXPECT_EQ(info->GetUnit(), zoraudiofilterhost::kParameterUnitHertz);
    EXPECT_EQ(info->GetIndex(), 3);
    EXPECT_TRUE(info->IsLogScale());
    // The host's behaviour for the operations the description leaves alone.
    EXPECT_TRUE(info->CanRamp());
    EXPECT_FALSE(info->SupportsStringForArbitraryValues());
    EXPECT_EQ(info->GetStepCount(), 0);
    // The name is not fixed at construction; a later call replaces it.
    info->SetName(u"Center");
    EXPECT_EQ(info->GetName(), u"Center");
}

// ---------------------------------------------------------------------------
// BoolParameterInfo

boost::intrusive_ptr<BoolParameterInfo> Switch(bool automatable) {
    return new BoolParameterInfo(u"Lock", u"", u"On", u"Off", automatable);
}

TEST(BoolParameterInfo, ShowsOnOnlyAboveOneHalf) {
    auto info = Switch(true);
    struct Case {
        float normalized;
        const char16_t* text;
    };
    // The comparison is strictly greater than 0.5: the value itself is Off and the next float
    // above it is On. NaN compares false with everything and so ends up as Off. Values outside 0
    // to 1 are judged by the same rule.
    const Case cases[] = {{0.0f, u"Off"},   {0.5f, u"Off"},  {0.50001f, u"On"}, {1.0f, u"On"},
                          {-1.0f, u"Off"},  {7.0f, u"On"},   {std::nextafter(0.5f, 1.0f), u"On"},
                          {std::numeric_limits<float>::quiet_NaN(), u"Off"}};
    for (const Case& c : cases)
        EXPECT_EQ(info->GetParameterString(c.normalized), zorcore::UTF16String(c.text)) << c.normalized;
}

TEST(BoolParameterInfo, StaysExposedWhateverItsAutomation) {
    for (const bool automatable : {true, false}) {
        auto info = Switch(automatable);
        EXPECT_TRUE(info->IsExposed()) << automatable;
        EXPECT_EQ(info->CanBeAutomated(), automatable);
        EXPECT_EQ(info->GetUnit(), zoraudiofilterhost::kParameterUnitSwitch);
        EXPECT_TRUE(info->GetUnitLabel().empty());
    }
}

TEST(BoolParameterInfo, MapsValuesUnchanged) {
    auto info = Switch(true);
    // Nothing is snapped to 0 or 1 or clamped: 0.3 stays 0.3 and -2 stays -2. The mapping is the
    // identity, so exact comparison is right.
    for (const float x : {0.0f, 0.3f, 1.0f, -2.0f, 5.0f}) {
        EXPECT_EQ(info->ToNormalized(x), x);
        EXPECT_EQ(info->FromNormalized(x), x);
    }
}

TEST(BoolParameterInfo, UsesLocalizedTexts) {
    // The translation is stored under the path alone, without the leading $$$/ and without the
    // default text after the equals sign.
    zorcore::Localizer::Get().SetTranslation("Effects/Echo/On", u"Ein");
    boost::intrusive_ptr<BoolParameterInfo> info(new BoolParameterInfo(
        LocalizeString("$$$/Effects/Echo/Lock=Lock"), u"", LocalizeString("$$$/Effects/Echo/On=On"),
        LocalizeString("$$$/Effects/Echo/Off=Off"), true));
    // Cleared before the checks on purpose: the texts were looked up when the parameter was built,
    // so it still shows the translated On. The other two had no translation and use their default
    // text. Clearing also keeps the entry from leaking into other tests.
    zorcore::Localizer::Get().ClearTranslations();
    EXPECT_EQ(info->GetName(), u"Lock");
    EXPECT_EQ(info->GetParameterString(1), u"Ein");
    EXPECT_EQ(info->GetParameterString(0), u"Off");
}

// ---------------------------------------------------------------------------
// String helpers

TEST(StringHelpers, LocalizeStringGivesTheKeysText) {
    EXPECT_EQ(LocalizeString("$$$/AudioComponents/EchoTitle=Echo"), u"Echo");
    // Text without the key form comes back whole, and a null pointer gives an empty string.
    EXPECT_EQ(LocalizeString("not a key"), u"not a key");
    EXPECT_EQ(LocalizeString(""), u"");
    EXPECT_EQ(LocalizeString(nullptr), u"");
}

TEST(StringHelpers, LocalizeNumberedNumbersTheKeyAndItsText) {
    EXPECT_EQ(kwc::LocalizeNumbered("$$$/Effects/Echo/EQGain%d=EQ Band %d", 3), u"EQ Band 3");
    EXPECT_EQ(kwc::LocalizeNumbered("$$$/Effects/GraphicEQ/Band%d=Band %d", 30), u"Band 30");
    // Without a %d there is nothing to number, and the text comes back as it is.
    EXPECT_EQ(kwc::LocalizeNumbered("$$$/Effects/Notch/Gain=Gain", 2), u"Gain");
    EXPECT_EQ(kwc::LocalizeNumbered(nullptr, 1), u"");
    // The number reaches the path too: a translation of band 12 is found under its own key.
    zorcore::Localizer::Get().SetTranslation("Effects/Test/Band12", u"Bande 12");
    // The path is numbered before the lookup, so 12 finds the translation of Band12, while 1 looks
    // for Band1, finds none and falls back to the numbered default text.
    EXPECT_EQ(kwc::LocalizeNumbered("$$$/Effects/Test/Band%d=Band %d", 12), u"Bande 12");
    EXPECT_EQ(kwc::LocalizeNumbered("$$$/Effects/Test/Band%d=Band %d", 1), u"Band 1");
    zorcore::Localizer::Get().ClearTranslations();
}

TEST(StringHelpers, AsciiToUTF16StringMeasuresTheText) {
    EXPECT_EQ(AsciiToUTF16String("SetTimeStretchPreviewQ - Sets time stretch preview Q - 10, 11, or 12"),
              u"SetTimeStretchPreviewQ - Sets time stretch preview Q - 10, 11, or 12");
    // The length is measured up to the first zero character, so what follows it in the literal is
    // dropped.
    EXPECT_EQ(AsciiToUTF16String("ab\0cd"), u"ab");
    EXPECT_EQ(AsciiToUTF16String(""), u"");
    EXPECT_EQ(AsciiToUTF16String(nullptr), u"");
}

} // namespace
