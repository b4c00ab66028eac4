#pragma once
// The Channel Mixer's factory matrices, stored sparsely: a row lists only its
// non-zero gains, in percent, as (output, input) pairs numbered from 1.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kwc::components {

inline constexpr std::size_t kChannelMixerPresetCount = 25;
inline constexpr std::size_t kChannelMixerParameterCount = 65;
inline constexpr std::size_t kChannelMixerMaxGainsPerPreset = 20;

struct ChannelMixerGain {
    std::uint8_t output = 0; // 1 to 8; 0 marks an unused entry
    std::uint8_t input = 0;  // 1 to 8
    double percent = 0.0;
};

struct ChannelMixerPreset {
    const char* nameKey;
    float channelCount;  // parameter 0 as stored (it has no effect)
    double fillPercent;  // the gain of every pair not listed
    std::array<ChannelMixerGain, kChannelMixerMaxGainsPerPreset> gains;
};

extern const std::array<ChannelMixerPreset, kChannelMixerPresetCount> kChannelMixerPresets;

// A gain in percent as the normalized value of its parameter (-100 to 100).
constexpr float ChannelMixerNormalized(double percent) { return static_cast<float>((percent + 100.0) / 200.0); }

// The 65 normalized values of a row, in parameter order.
std::array<float, kChannelMixerParameterCount> ChannelMixerPresetValues(const ChannelMixerPreset& preset);

} // namespace kwc::components
