#pragma once
// A picture of a Generate Tones wave shape for the host's editors.
#include <cstdint>

namespace kwc::utility {

// Renders two periods of a mono tone of the given flavor and sub-flavor (in
// the tone kernel's units) into samples[0 .. length). A length below 10, or
// no buffer, leaves everything untouched; nothing survives the call.
void GetWaveShape(float* samples, std::uint32_t length, float flavor, float subFlavor, std::uint32_t sampleRate);

} // namespace kwc::utility
