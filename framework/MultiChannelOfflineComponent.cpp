/*
 * Negotiates the one input and one output bus of an offline component and tells the derived class
 * the resulting channel count. Bus names are built from fixed ASCII text instead of being
 * localized. A refused proposal returns silently with the buses unchanged.
 */
#include "framework/MultiChannelOfflineComponent.h"

#include <string>

namespace kwc::components {

UTF16String PlainBusNameForChannels(std::size_t channels, bool input) {
    const char* width = channels == 1 ? "Mono" : channels == 2 ? "Stereo" : channels == 6 ? "Surround 5.1" : "Multichannel";
    // The temporary string lives until the whole expression ends, so its c_str() stays valid
    // during the conversion.
    return AsciiToUTF16String((std::string(width) + (input ? " In" : " Out")).c_str());
}

MultiChannelOfflineComponent::MultiChannelOfflineComponent(const UTF16String& componentID, const UTF16String& title,
                                                           int maxChannels)
    : AudioOfflineComponent(componentID, title), maxChannels_(maxChannels) {
    // The stereo start does not go through the channel hook, so derived classes must begin with a
    // matching count of their own.
    AddInputBus(AudioFilterBusDescription::CreateStereo(PlainBusNameForChannels(2, true), 0));
    AddOutputBus(AudioFilterBusDescription::CreateStereo(PlainBusNameForChannels(2, false), 0));
}

MultiChannelOfflineComponent::~MultiChannelOfflineComponent() = default;

void MultiChannelOfflineComponent::RequestIOConfiguration(const std::vector<ChannelLayout>& inputs,
                                                          const std::vector<ChannelLayout>& outputs) {
    if (inputs.size() != 1 || outputs.size() != 1) return;
    const ChannelLayout& in = inputs.front();
    if (in.size() != outputs.front().size()) return;
    // Zero channels is no configuration: the engines would run without a buffer.
    if (in.empty()) return;

    // A negative maximum is tested before the cast, which would turn it into a huge limit. With a
    // maximum of 2, six channels become 1, while two stay 2.
    std::size_t channels = in.size();
    // Above the maximum the component runs one channel (not the maximum).
    if (maxChannels_ < 0 || channels > static_cast<std::size_t>(maxChannels_)) channels = 1;

    ClearBusConfiguration();
    AddInputBus(AudioFilterBusDescription(PlainBusNameForChannels(channels, true), in, 0));
    AddOutputBus(AudioFilterBusDescription(PlainBusNameForChannels(channels, false), in, 0));
    // Called after both buses are in place; OfflineEngineComponent passes the count on to its
    // engine here.
    OnNumberOfChannelsChanged(channels);
}

} // namespace kwc::components
