#pragma once
// Drives a component the way the host does: buses, sample rate, planar
// buffers, block-by-block processing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/Types.h"

namespace kwctest {

using Channels = std::vector<std::vector<float>>;

// Creates a registered component by identifier; empty when it cannot be created.
kwc::AudioFilterPtr Create(const kwc::UTF16String& identifier);

// Asks for `channels` in and out. True when the component now takes that many
// input channels (components with fixed buses keep theirs and answer false
// unless they already match).
bool Configure(kwc::AudioFilter& component, int channels);

// Processes `input` (one vector per input channel) in blocks of `block` frames
// through separate output buffers and returns the output channels. Every
// buffer carries guard samples past its end; a component that writes there
// fails the test. With `firstOffset`, each block's position is set first
// (SetCurrentOffset), as the host does, counting from that sample.
Channels ProcessBlocks(kwc::AudioFilter& component, const Channels& input, int block,
                       std::optional<std::int64_t> firstOffset = std::nullopt);

// Sets a parameter in its own units (ms, %, dB ...) through its description,
// as the host's editor does: the normalized value goes through
// SetParameterAutomated.
void SetReal(kwc::AudioFilter& component, int index, float real);
// A parameter's value in its own units.
float Real(const kwc::AudioFilter& component, int index);

// Same signal on every channel.
Channels Replicate(const std::vector<float>& signal, int channels);

bool AllFinite(const Channels& channels);

} // namespace kwctest
