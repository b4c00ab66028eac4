// Channel layouts and the label texts the host shows for channels.
#include <gtest/gtest.h>

#include "zormediatypes/ChannelLayout.h"

namespace {

using namespace zormediatypes;

// Checks how layouts are built from a channel count, how a label is taken out of a channel
// description, and which texts belong to a label. Layouts are lists of descriptions, and
// GetChannelLabel links them to the labels the text functions take. The texts of known labels run
// from a table of cases; unknown labels are checked separately.
TEST(ChannelLayout, StandardLayouts) {
    EXPECT_EQ(CreateMonoChannelLayout().size(), 1u);
    EXPECT_EQ(CreateStereoChannelLayout(), (ChannelLayout{kAudioChannelLabelLeft, kAudioChannelLabelRight}));
    EXPECT_EQ(CreateChannelLayout(1), CreateMonoChannelLayout());
    EXPECT_EQ(CreateChannelLayout(2), CreateStereoChannelLayout());
    EXPECT_EQ(CreateChannelLayout(6),
              (ChannelLayout{kAudioChannelLabelLeft, kAudioChannelLabelRight, kAudioChannelLabelCenter,
                             kAudioChannelLabelLFE, kAudioChannelLabelLeftSurround, kAudioChannelLabelRightSurround}));
    // These counts have no labelled arrangement. The layout still gets the requested number of
    // channels, each of them unlabeled.
    for (const int n : {3, 4, 8, 32}) {
        const ChannelLayout layout = CreateChannelLayout(n);
        ASSERT_EQ(layout.size(), static_cast<std::size_t>(n));
        for (AudioChannelDescription d : layout) EXPECT_EQ(GetChannelLabel(d), kAudioChannelLabelUnlabeled);
    }
    // Zero and negative counts give an empty layout; a negative one must not turn into a huge
    // unsigned size.
    for (const int n : {0, -1, -1000}) EXPECT_TRUE(CreateChannelLayout(n).empty()) << n;
}

TEST(ChannelLayout, TheLabelIsTheLowPartOfADescription) {
    EXPECT_EQ(GetChannelLabel(MakeChannelDescription(kAudioChannelLabelRight)), kAudioChannelLabelRight);
    // Bits 16 and 17 are set above the label and must be dropped, leaving just the LFE label.
    EXPECT_EQ(GetChannelLabel(0x00030000u | kAudioChannelLabelLFE), kAudioChannelLabelLFE);
    // With the low 16 bits all zero the description reads as unlabeled, even though the upper bits
    // are set.
    EXPECT_EQ(GetChannelLabel(0xFFFF0000u), kAudioChannelLabelUnlabeled);
}

// One row of the table: a label, its full text and its abbreviation. The pointers refer to string
// literals, so copying a row is harmless.
struct LabelCase {
    AudioChannelLabel label;
    const char16_t* description;
    const char16_t* abbreviation;
};

class LabelTexts : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelTexts, DescribeAndAbbreviateTheLabel) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(AudioChannelLabelDescription(c.label, false), zorcore::UTF16String(c.description));
    // The second argument selects a short form. Its wording is left open: it has to exist and be
    // no longer than the full text, so at most 21 characters for "Low Frequency Effects".
    EXPECT_FALSE(AudioChannelLabelDescription(c.label, true).empty());
    EXPECT_LE(AudioChannelLabelDescription(c.label, true).size(), AudioChannelLabelDescription(c.label, false).size());
    EXPECT_EQ(AudioChannelLabelAbbreviations(c.label), zorcore::UTF16String(c.abbreviation));
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelTexts,
                         testing::Values(LabelCase{kAudioChannelLabelLeft, u"Left", u"L"},
                                         LabelCase{kAudioChannelLabelRight, u"Right", u"R"},
                                         LabelCase{kAudioChannelLabelCenter, u"Center", u"C"},
                                         LabelCase{kAudioChannelLabelLFE, u"Low Frequency Effects", u"LFE"},
                                         LabelCase{kAudioChannelLabelLeftSurround, u"Left Surround", u"Ls"},
                                         LabelCase{kAudioChannelLabelRightSurround, u"Right Surround", u"Rs"},
                                         LabelCase{kAudioChannelLabelMono, u"Mono", u"M"}));

// Runs once, without a LabelCase, although it shares its name with the parameterized fixture.
TEST(LabelTexts, UnknownLabelsStillHaveAText) {
    // The casts produce values outside the table above, the last with bits set beyond the low 16.
    // A text must come back for each, so a caller never has a blank to show.
    for (const std::uint32_t label : {0u, 13u, 999u, 0xFFFFu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(AudioChannelLabelDescription(AudioChannelLabel(label), false).empty()) << label;
        EXPECT_FALSE(AudioChannelLabelAbbreviations(AudioChannelLabel(label)).empty()) << label;
    }
}

} // namespace
