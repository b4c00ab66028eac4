/*
 * Supplies inert defaults, so a derived component overrides just the calls it needs: arguments are
 * dropped and a run reports success at once.
 */
#include "framework/AudioOfflineComponent.h"

namespace kwc {

AudioOfflineComponent::AudioOfflineComponent(const UTF16String& componentID, const UTF16String& title)
    : AudioFilter(componentID, title) {}

AudioOfflineComponent::~AudioOfflineComponent() = default;

void AudioOfflineComponent::SetOfflineReader(OfflineReaderPtr) {}

void AudioOfflineComponent::SetOfflineWriter(OfflineWriterPtr) {}

// Clearing keeps the caller's earlier text from passing as a result.
void AudioOfflineComponent::GetCompletionText(UTF16String& text) const { text.clear(); }

bool AudioOfflineComponent::OfflineRun(std::int64_t, std::int64_t) { return true; }

void AudioOfflineComponent::SetProgressHandler(volatile float*) {}

} // namespace kwc
