/*
 * Describes one bus of an audio filter as a name, a channel layout and a type, and compares such
 * descriptions by value.
 */
#pragma once
#include "zormediatypes/ChannelLayout.h"
#include "zorcore/Strings.h"

namespace zoraudiofilterhost {

using zormediatypes::ChannelLayout;

enum AudioFilterBusType { kMainBus = 0, kSideChainBus = 1 };

class AudioFilterBusDescription {
public:
    // Gives an unnamed main bus with an empty layout, so GetChannelCount returns 0.
    AudioFilterBusDescription() = default;
    AudioFilterBusDescription(const zorcore::UTF16String& name, const ChannelLayout& layout, int type)
        : name_(name), layout_(layout), type_(type) {}

    static AudioFilterBusDescription CreateMono(const zorcore::UTF16String& name, int type) {
        return {name, zormediatypes::CreateMonoChannelLayout(), type};
    }
    static AudioFilterBusDescription CreateStereo(const zorcore::UTF16String& name, int type) {
        return {name, zormediatypes::CreateStereoChannelLayout(), type};
    }

    const zorcore::UTF16String& GetName() const { return name_; }
    const ChannelLayout& GetLayout() const { return layout_; }
    int GetType() const { return type_; }
    // The layout holds one entry per channel, so CreateStereo's left and right entries give 2.
    int GetChannelCount() const { return static_cast<int>(layout_.size()); }

    // Names count too: buses alike in layout and type but named differently are unequal.
    bool operator==(const AudioFilterBusDescription&) const = default;

private:
    zorcore::UTF16String name_;
    ChannelLayout layout_;
    int type_ = kMainBus;
};

} // namespace zoraudiofilterhost
