#pragma once
// The offline reader: the host's source of the selection an offline component
// processes.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "zorcore/RefCounted.h"

namespace kwc {

class OfflineIInterface : public zorcore::RefCountedObject {
public:
    // Frames the source holds from its first sample; the library itself never
    // asks, a host may use it to size a run.
    virtual std::int64_t GetSampleCount() const = 0;
    // Fills `count` frames of each of the first `channels` planar buffers with the
    // source audio that starts at sample `position`, in the coordinates of the
    // start given to OfflineRun. Frames outside the source should read as silence.
    // A reader that cannot deliver the audio throws, and the run fails.
    virtual void ReadAudio(float* const* buffers, std::int32_t channels, std::int64_t position,
                           std::int32_t count) = 0;

protected:
    ~OfflineIInterface() override = default;
};

using OfflineReaderPtr = boost::intrusive_ptr<OfflineIInterface>;

} // namespace kwc
