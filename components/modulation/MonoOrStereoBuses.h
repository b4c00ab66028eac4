#pragma once
// The buses of the modulation effects: one input and one output layout of
// equal count, mono or stereo, named "Mono In"/"Mono Out" or "Stereo
// In"/"Stereo Out". Other requests leave the buses as they are.
#include <cstddef>
#include <vector>

#include "framework/Types.h"

namespace kwc::components {

// The channel count now configured, or 0 when the request was refused.
inline std::size_t ConfigureMonoOrStereoBuses(AudioFilter& component, const std::vector<ChannelLayout>& inputs,
                                              const std::vector<ChannelLayout>& outputs) {
    if (inputs.size() != 1 || outputs.size() != 1) return 0;
    const std::size_t channels = inputs.front().size();
    if (channels != outputs.front().size() || channels == 0 || channels > 2) return 0;
    const bool stereo = channels == 2;
    component.ClearBusConfiguration();
    component.AddInputBus(
        AudioFilterBusDescription(AsciiToUTF16String(stereo ? "Stereo In" : "Mono In"), inputs.front(), 0));
    component.AddOutputBus(
        AudioFilterBusDescription(AsciiToUTF16String(stereo ? "Stereo Out" : "Mono Out"), inputs.front(), 0));
    return channels;
}

} // namespace kwc::components
