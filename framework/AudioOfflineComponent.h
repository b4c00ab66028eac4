#pragma once
// Base of the components that process a whole selection in a background job and
// hand the result to the host's writer.
#include <cstdint>

#include "framework/OfflineIInterface.h"
#include "framework/OfflineOInterface.h"
#include "framework/Types.h"

namespace kwc {

class AudioOfflineComponent : public AudioFilter {
public:
    AudioOfflineComponent(const UTF16String& componentID, const UTF16String& title);
    ~AudioOfflineComponent() override;

    // The base keeps neither; components hand them to their engine.
    virtual void SetOfflineReader(OfflineReaderPtr reader);
    virtual void SetOfflineWriter(OfflineWriterPtr writer);
    // Describes the last run; empty unless a component says more.
    virtual void GetCompletionText(UTF16String& text) const;
    // Starts a run over the selection; the base does nothing and answers true.
    virtual bool OfflineRun(std::int64_t start, std::int64_t length);
    // Progress is never reported through the variable.
    virtual void SetProgressHandler(volatile float* progress);
};

} // namespace kwc
