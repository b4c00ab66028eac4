#pragma once
// Channel descriptions and layouts of the host's media types.
#include <cstdint>

#include "zorcore/SmallBlockAllocator.h"
#include "zorcore/Strings.h"

namespace zormediatypes {

// A channel description is a 32-bit value; its low 16 bits are the channel label.
using AudioChannelDescription = std::uint32_t;

enum AudioChannelLabel : std::uint32_t {
    kAudioChannelLabelUnlabeled = 0,
    kAudioChannelLabelLeft = 1,
    kAudioChannelLabelRight = 2,
    kAudioChannelLabelCenter = 3,
    kAudioChannelLabelLFE = 4,
    kAudioChannelLabelLeftSurround = 5,
    kAudioChannelLabelRightSurround = 6,
    kAudioChannelLabelLeftCenter = 7,
    kAudioChannelLabelRightCenter = 8,
    kAudioChannelLabelCenterSurround = 9,
    kAudioChannelLabelLeftSideSurround = 10,
    kAudioChannelLabelRightSideSurround = 11,
    kAudioChannelLabelMono = 12,
};

using ChannelLayout = zorcore::SmallBlockAllocator::vector<AudioChannelDescription>;

inline AudioChannelLabel GetChannelLabel(AudioChannelDescription d) { return AudioChannelLabel(d & 0xFFFFu); }
inline AudioChannelDescription MakeChannelDescription(AudioChannelLabel label) { return label; }

ChannelLayout CreateMonoChannelLayout();
ChannelLayout CreateStereoChannelLayout();
// A layout of n channels: mono, stereo, 5.1 (L R C LFE Ls Rs) or n unlabelled channels.
ChannelLayout CreateChannelLayout(int channels);

// "Left", "Right", ... ; `shortForm` asks for the compact text a narrow control shows.
zorcore::UTF16String AudioChannelLabelDescription(AudioChannelLabel label, bool shortForm);
// "L", "R", "C", ...
zorcore::UTF16String AudioChannelLabelAbbreviations(AudioChannelLabel label);

} // namespace zormediatypes
