#pragma once
// Runs audio through a configured realtime component the way the host does:
// block by block, with reading and writing on threads of their own, so memory
// stays the same for any length.
#include <cstdint>
#include <functional>
#include <string>

#include "AudioFile.h"
#include "Pipeline.h"
#include "framework/Types.h"

namespace kwchost {

// Frames done and, when known, frames in all (else -1).
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

// Asks the component for buses of `channels`, with `sideChainChannels` routed
// to its side-chain bus when above 0. Throws Failure when it does not accept them.
void ConfigureBuses(kwc::AudioFilter& component, int channels, int sideChainChannels = 0);
// Same, answering false with a message instead.
bool ConfigureBuses(kwc::AudioFilter& component, int channels, std::string& error);

struct RealtimePlan {
    int block = 4096;               // frames per Process call
    std::int64_t latency = 0;       // the component's reported initial delay
    bool keepLatency = false;       // write the output as produced, latency and all
    std::int64_t tailFrames = 0;    // silence processed after the input
    std::int64_t inputFrames = -1;  // the input's length when known, for progress
};

// Frames a render writes for `inputFrames` of input.
std::int64_t RealtimeOutputFrames(const RealtimePlan& plan, std::int64_t inputFrames);

// Streams `main` (with `sideChain` after its channels, silence once it ends)
// through the resumed component into `sink`, taking the latency off unless the
// plan keeps it. Answers the input frames read. Throws the first failure of any
// of its threads.
std::int64_t StreamRealtime(kwc::AudioFilter& component, FrameSource& main, FrameSource* sideChain,
                            FrameSink& sink, const RealtimePlan& plan, const ProgressCallback& progress = {});

// The whole of `input` through the component, in memory: sets the sample rate
// and the selection, resumes the component, renders with the latency taken
// off, and suspends it.
void RenderRealtime(kwc::AudioFilter& component, const AudioBuffer& input, AudioBuffer& output, int blockFrames,
                    const ProgressCallback& progress = {});

} // namespace kwchost
