/*
 * Forwards host calls to the engine returned by GetEngine, storing selection, duration and sample
 * rate in the host base first. The host sets reader, writer and selection, then OfflineRun starts
 * a background job and OfflineProcessFinished polls for its end.
 */
#include "framework/OfflineEngineComponent.h"

#include <cmath>
#include <limits>

namespace kwc::components {

OfflineEngineComponent::~OfflineEngineComponent() = default;

bool OfflineEngineComponent::IsOfflineProcess() const { return true; }

void OfflineEngineComponent::SetSampleRate(float sampleRate) {
    AudioFilter::SetSampleRate(sampleRate);
    // 44100.7 reaches the engine as 44100. A rate below 1, too large or NaN fails the range test
    // and is not forwarded, so the cast stays defined.
    const double hz = std::trunc(static_cast<double>(sampleRate));
    if (hz >= 1.0 && hz <= std::numeric_limits<std::int32_t>::max())
        GetEngine().SetSampleRate(static_cast<std::int32_t>(hz));
}

void OfflineEngineComponent::SetSelectionLeft(double left) {
    AudioFilter::SetSelectionLeft(left);
    GetEngine().SetSelectionLeft(left);
}

void OfflineEngineComponent::SetCurrentDuration(double duration) {
    AudioFilter::SetCurrentDuration(duration);
    GetEngine().SetCurrentDuration(duration);
}

void OfflineEngineComponent::Suspend() {
    AudioFilter::Suspend();
    // Asks the job to stop and waits at the engine's gate, so this call can block.
    GetEngine().Suspend();
}

void OfflineEngineComponent::Resume() {
    AudioFilter::Resume();
    GetEngine().Resume();
}

bool OfflineEngineComponent::OfflineProcessFinished() { return GetEngine().IsFinished(); }

// A running job holds its own reference to the old reader, so a new one serves from the next
// start; the writer works alike.
void OfflineEngineComponent::SetOfflineReader(OfflineReaderPtr reader) { GetEngine().SetReader(std::move(reader)); }

void OfflineEngineComponent::SetOfflineWriter(OfflineWriterPtr writer) { GetEngine().SetWriter(std::move(writer)); }

bool OfflineEngineComponent::OfflineRun(std::int64_t start, std::int64_t length) {
    // False means a job is still running or none could be posted.
    return GetEngine().Start(start, length);
}

void OfflineEngineComponent::OnNumberOfChannelsChanged(std::size_t channels) {
    GetEngine().SetChannelCount(static_cast<std::int32_t>(channels));
}

AudioFilterPtr OfflineEngineComponent::CloneAtSelection() {
    AudioFilterPtr copy = AudioFilter::Clone();
    if (!copy) return copy;
    const double left = GetSelectionLeft();
    // The offset is a whole sample, so -3.7 gives -3, while the selection start keeps its
    // fraction. NaN or an out-of-range start gives offset 0.
    const double offset = std::trunc(left);
    copy->SetCurrentOffset(offset >= -9.2e18 && offset <= 9.2e18 ? static_cast<std::int64_t>(offset) : 0);
    copy->SetSelectionLeft(left);
    copy->SetCurrentDuration(GetCurrentDuration());
    return copy;
}

} // namespace kwc::components
