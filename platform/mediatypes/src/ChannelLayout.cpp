/*
 * Builds the standard channel layouts and turns channel labels into text. The layout functions
 * return vectors of labels in channel order. Both text functions look the label up in one table
 * function, TextOf, and convert the chosen string to UTF-16.
 */
#include "zormediatypes/ChannelLayout.h"

#include <string>

namespace zormediatypes {

ChannelLayout CreateMonoChannelLayout() { return ChannelLayout{kAudioChannelLabelMono}; }

ChannelLayout CreateStereoChannelLayout() { return ChannelLayout{kAudioChannelLabelLeft, kAudioChannelLabelRight}; }

ChannelLayout CreateChannelLayout(int channels) {
    if (channels == 1) return CreateMonoChannelLayout();
    if (channels == 2) return CreateStereoChannelLayout();
    if (channels == 6)
        return ChannelLayout{kAudioChannelLabelLeft,         kAudioChannelLabelRight, kAudioChannelLabelCenter,
                             kAudioChannelLabelLFE,          kAudioChannelLabelLeftSurround,
                             kAudioChannelLabelRightSurround};
    // Three channels, for instance, give three unlabeled entries, and 0 or a negative count gives
    // an empty layout. The test comes before the cast because a negative int would turn into a
    // huge size. Parentheses ask for count and value; braces would list the two as elements.
    return ChannelLayout(channels > 0 ? static_cast<std::size_t>(channels) : 0u, kAudioChannelLabelUnlabeled);
}

namespace {

// TextOf fills this by position, so the field order matters. The pointers refer to string
// literals, which outlive every copy.
struct LabelText {
    const char* description;
    const char* shortDescription;
    const char* abbreviation;
};

LabelText TextOf(AudioChannelLabel label) {
    switch (label) {
    case kAudioChannelLabelLeft: return {"Left", "Left", "L"};
    case kAudioChannelLabelRight: return {"Right", "Right", "R"};
    case kAudioChannelLabelCenter: return {"Center", "Center", "C"};
    case kAudioChannelLabelLFE: return {"Low Frequency Effects", "LFE", "LFE"};
    case kAudioChannelLabelLeftSurround: return {"Left Surround", "L Surr", "Ls"};
    case kAudioChannelLabelRightSurround: return {"Right Surround", "R Surr", "Rs"};
    case kAudioChannelLabelLeftCenter: return {"Left Center", "L Center", "Lc"};
    case kAudioChannelLabelRightCenter: return {"Right Center", "R Center", "Rc"};
    case kAudioChannelLabelCenterSurround: return {"Center Surround", "C Surr", "Cs"};
    case kAudioChannelLabelLeftSideSurround: return {"Left Side Surround", "L Side", "Lss"};
    case kAudioChannelLabelRightSideSurround: return {"Right Side Surround", "R Side", "Rss"};
    case kAudioChannelLabelMono: return {"Mono", "Mono", "M"};
    // Catches the unlabeled value and numbers outside the enum, so no pointer is ever null.
    default: return {"Unlabeled", "Unlabeled", "?"};
    }
}

} // namespace

zorcore::UTF16String AudioChannelLabelDescription(AudioChannelLabel label, bool shortForm) {
    const LabelText t = TextOf(label);
    return zorcore::AsciiToUTF16(shortForm ? t.shortDescription : t.description);
}

zorcore::UTF16String AudioChannelLabelAbbreviations(AudioChannelLabel label) {
    return zorcore::AsciiToUTF16(TextOf(label).abbreviation);
}

} // namespace zormediatypes
