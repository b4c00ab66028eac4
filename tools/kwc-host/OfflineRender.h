#pragma once
// Runs an offline component over a whole selection: a reader over the input,
// a writer that collects the output, and the host's polling loop.
#include <string>

#include "AudioFile.h"
#include "Render.h"
#include "framework/AudioOfflineComponent.h"

namespace kwchost {

struct OfflineResult {
    bool ok = false;
    std::string error;
    std::string completionText;
};

// `input` may hold no channels (a generator); `frames` is the selection's length.
// The component must already have its buses, sample rate and settings.
OfflineResult RenderOffline(kwc::AudioOfflineComponent& component, const AudioBuffer& input, std::int64_t frames,
                            int sampleRate, AudioBuffer& output, const ProgressCallback& progress = {});

} // namespace kwchost
