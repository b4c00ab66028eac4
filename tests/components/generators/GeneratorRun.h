#pragma once
// Drives a generator the way the host does: buses and rate, a selection, a
// reader and a recording writer, Resume, OfflineRun, and a wait for the job
// to close the writer.
#include <cstdint>
#include <vector>

#include "framework/AudioOfflineComponent.h"
#include "support/OfflineFakes.h"

namespace kwctest {

using Channels = std::vector<std::vector<float>>;

// Rate and channel count, as the host sets them before anything else.
void PrepareGenerator(kwc::AudioOfflineComponent& component, float sampleRate, int channels);

// One whole run over [start, start + frames); answers every frame the writer
// took. The component keeps the reader and writer until the next run.
Channels RenderSelection(kwc::AudioOfflineComponent& component, std::int64_t start, std::int64_t frames,
                         const kwc::OfflineReaderPtr& reader = {});

// Starts a run that the test stops itself; the writer records it.
void StartRun(kwc::AudioOfflineComponent& component, std::int64_t start, std::int64_t frames,
              const boost::intrusive_ptr<RecordingWriter>& writer, const kwc::OfflineReaderPtr& reader = {});

} // namespace kwctest
