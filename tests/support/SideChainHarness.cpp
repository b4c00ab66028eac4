/*
 * Plays the host towards a component with a side chain: asks for the side-chain width, configures
 * the main channels, checks the bus then offered, and lines up the channels for processing.
 * ConfigureWithSideChain comes before ProcessWithSideChain, so that the component expects the
 * extra channels.
 */
#include "support/SideChainHarness.h"

namespace kwctest {

const kwc::AudioFilterBusDescription* FindSideChainBus(const kwc::AudioFilter& component) {
    for (const auto& bus : component.GetInputBuses())
        if (bus.GetType() == zoraudiofilterhost::kSideChainBus) return &bus;
    return nullptr;
}

bool ConfigureWithSideChain(kwc::AudioFilter& component, int mainChannels, int sideChainChannels) {
    component.SetSideChainTargetBusChannelCount(sideChainChannels);
    if (!Configure(component, mainChannels)) return false;
    const kwc::AudioFilterBusDescription* bus = FindSideChainBus(component);
    // A wider bus than asked for passes; a missing or narrower one fails.
    return bus && bus->GetChannelCount() >= sideChainChannels;
}

Channels ProcessWithSideChain(kwc::AudioFilter& component, const Channels& main, const Channels& sideChain,
                              int block) {
    Channels all = main;
    all.insert(all.end(), sideChain.begin(), sideChain.end());
    return ProcessBlocks(component, all, block);
}

} // namespace kwctest
