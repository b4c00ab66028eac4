#pragma once
// An offline component whose host operations go to one offline engine: the
// forwarding every offline component of the library shares. A component names
// its engine through GetEngine and adds what its engine needs beyond this.
#include "framework/MultiChannelOfflineComponent.h"
#include "framework/OfflineEngineCore.h"

namespace kwc::components {

class OfflineEngineComponent : public MultiChannelOfflineComponent {
public:
    using MultiChannelOfflineComponent::MultiChannelOfflineComponent;
    ~OfflineEngineComponent() override;

    bool IsOfflineProcess() const override;
    // The host base stores each value, then the engine receives it (a value the
    // engine cannot hold is refused there and the engine keeps its own).
    void SetSampleRate(float sampleRate) override;
    void SetSelectionLeft(double left) override;
    void SetCurrentDuration(double duration) override;
    // The host base first, then the engine's step.
    void Suspend() override;
    void Resume() override;
    bool OfflineProcessFinished() override;

    void SetOfflineReader(OfflineReaderPtr reader) override;
    void SetOfflineWriter(OfflineWriterPtr writer) override;
    bool OfflineRun(std::int64_t start, std::int64_t length) override;

    // Whether the last run ended as a failure, and its cause (empty when none);
    // both are cleared when the next run starts or on Resume.
    bool HasOfflineRunFailed() { return GetEngine().HasFailed(); }
    std::string GetOfflineRunFailure() { return GetEngine().GetFailure(); }

protected:
    // The engine is a member of the concrete component, so it is destroyed (and
    // its job waited for) before this base.
    virtual OfflineEngineCore& GetEngine() = 0;
    void OnNumberOfChannelsChanged(std::size_t channels) override;
    // The host base's Clone, with the copy placed at this one's offset,
    // selection start and duration (an empty pointer when it fails).
    AudioFilterPtr CloneAtSelection();
};

} // namespace kwc::components
