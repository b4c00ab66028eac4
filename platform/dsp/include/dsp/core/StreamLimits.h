#pragma once
// The widest and fastest streams the library and its kernels are built for.
namespace dsp {

// Channels of one bus.
inline constexpr int kMaxChannels = 32;
// The highest sample rate a component or kernel accepts, in Hz; higher rates
// are refused rather than sizing buffers for them.
inline constexpr float kHighestSampleRate = 768000.0f;

} // namespace dsp
