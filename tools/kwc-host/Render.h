#pragma once
// Runs audio through a configured component the way the host does.
#include <cstdint>
#include <functional>
#include <string>

#include "AudioFile.h"
#include "framework/Types.h"

namespace kwchost {

using ProgressCallback = std::function<void(double fraction)>;

// Asks the component for buses of the input's channel count. False, with a
// message, when it does not accept them.
bool ConfigureBuses(kwc::AudioFilter& component, int channels, std::string& error);

// Sets the sample rate and the selection, resumes the component, processes the
// input block by block (compensating the reported initial delay) and suspends it.
void RenderRealtime(kwc::AudioFilter& component, const AudioBuffer& input, AudioBuffer& output, int blockFrames,
                    const ProgressCallback& progress = {});

} // namespace kwchost
