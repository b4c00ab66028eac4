#pragma once
// Base of every offline component: a channel limit and the negotiation of one
// input and one output bus with plain names.
#include <cstddef>

#include "framework/AudioOfflineComponent.h"
#include "dsp/core/StreamLimits.h"

namespace kwc::components {

inline constexpr int kOfflineMaxChannels = dsp::kMaxChannels;

class MultiChannelOfflineComponent : public AudioOfflineComponent {
public:
    // Starts stereo in, stereo out ("Stereo In" / "Stereo Out").
    MultiChannelOfflineComponent(const UTF16String& componentID, const UTF16String& title, int maxChannels);
    ~MultiChannelOfflineComponent() override;

    // Acts on exactly one input and one output layout of the same, non-zero width,
    // also when it equals the current buses; above the maximum it configures one
    // channel. Both buses take the input layout.
    void RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                const std::vector<ChannelLayout>& outputs) override;

    int GetMaxChannels() const { return maxChannels_; }

protected:
    virtual void OnNumberOfChannelsChanged(std::size_t channels) = 0;

private:
    int maxChannels_;
};

// "Mono", "Stereo", "Surround 5.1" or "Multichannel", then " In" or " Out"; plain text.
UTF16String PlainBusNameForChannels(std::size_t channels, bool input);

} // namespace kwc::components
