#pragma once
// Material for click repair: music-like audio, and clicks inserted into it
// at known places.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kwctest {

using Channels = std::vector<std::vector<float>>;

// Music-like material: three tones and noise at -40 dBFS (RMS), different per channel.
Channels MusicLike(std::size_t frames, int channels, double sampleRate);

struct InsertedClick {
    std::int64_t position;
    std::int64_t length;
    int channel;
};

// Adds clicks of 1 to 30 samples, 6 to 20 dB over the local peak level, about
// every `spacing` frames from `first` on, alternating over the channels.
// Answers where they went.
std::vector<InsertedClick> InsertClicks(Channels& audio, int count, std::int64_t first, std::int64_t spacing,
                                        std::uint32_t seed = 1);

} // namespace kwctest
