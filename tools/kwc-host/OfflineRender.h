#pragma once
// Runs an offline component over a whole selection the way the editor does:
// a reader over the input, a writer that streams the output on to a sink from
// a thread of its own, and the host's polling loop. A run that fails, or that
// delivers a frame count other than the one asked for (when one is), is a failure.
#include <string>

#include "AudioFile.h"
#include "Pipeline.h"
#include "Render.h"
#include "SoundReader.h"
#include "framework/AudioOfflineComponent.h"

namespace kwchost {

struct OfflineResult {
    bool ok = false;
    std::string error;
    std::string completionText;
};

// The frames an offline run of `frames` frames must deliver, or
// kUnknownOutputFrames for a component that changes the duration without
// telling its processed length beforehand: the run then delivers what it writes.
inline constexpr std::int64_t kUnknownOutputFrames = -1;
std::int64_t OfflineOutputFrames(kwc::AudioFilter& component, std::int64_t frames);
// The most frames a run may hand to the writer: the expected count, or for an
// unknown length 64 output frames per input frame (and 65536 at least).
std::int64_t OfflineOutputLimit(std::int64_t expected, std::int64_t frames);

// Renders `frames` frames with `reader` (may be empty, for a generator) into
// `sink`; answers the completion text. The component must already have its
// buses, sample rate and settings. Throws Failure.
std::string StreamOffline(kwc::AudioOfflineComponent& component, kwc::OfflineReaderPtr reader,
                          std::int64_t frames, FrameSink& sink, const ProgressCallback& progress = {});

// A reader over a sound file for the job's random reads: it seeks in a file,
// and keeps a stream that cannot seek (standard input) in a temporary file
// first. Frames outside the file read as silence; a read error throws.
kwc::OfflineReaderPtr OpenOfflineReader(SoundReader& file);

// The in-memory form: `input` may hold no channels (a generator); `frames` is
// the selection's length.
OfflineResult RenderOffline(kwc::AudioOfflineComponent& component, const AudioBuffer& input, std::int64_t frames,
                            int sampleRate, AudioBuffer& output, const ProgressCallback& progress = {});

} // namespace kwchost
