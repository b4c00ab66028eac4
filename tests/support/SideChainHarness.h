#pragma once
// The host's side of a side chain: it routes a number of channels to the
// side-chain bus a component offers and delivers them in Process after the
// main channels.
#include "framework/Types.h"
#include "support/ComponentHarness.h"

namespace kwctest {

// Asks for `mainChannels` in and out with `sideChainChannels` routed to the
// side chain. True when the component now has that many main channels and
// offers a side-chain bus (bus type 1) of at least `sideChainChannels`.
bool ConfigureWithSideChain(kwc::AudioFilter& component, int mainChannels, int sideChainChannels);

// The side-chain bus the component offers, or null.
const kwc::AudioFilterBusDescription* FindSideChainBus(const kwc::AudioFilter& component);

// Processes the main channels with the side-chain channels after them, in
// blocks of `block` frames, and returns the main output channels.
Channels ProcessWithSideChain(kwc::AudioFilter& component, const Channels& main, const Channels& sideChain,
                              int block);

} // namespace kwctest
