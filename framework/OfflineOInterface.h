#pragma once
// The offline writer: where an offline engine's job hands its output.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "zorcore/RefCounted.h"

namespace kwc {

class OfflineOInterface : public zorcore::RefCountedObject {
public:
    virtual std::int32_t GetChannelCount() const = 0;
    // True when a run starts, false when its job ends; a closed writer takes
    // nothing, and its consumer learns that no more output will come.
    virtual void SetOpenToWrite(bool open) = 0;
    // Drops all buffered output.
    virtual void Flush() = 0;
    // Takes up to `count` frames of each channel buffer, starting `offset` frames
    // into every buffer; answers how many it took (0 while it has no room, and
    // below 0 when it refuses the output for good: the run then fails).
    virtual std::int32_t PutAudio(const float* const* buffers, std::int32_t channels, std::int64_t offset,
                                  std::int32_t count) = 0;

protected:
    ~OfflineOInterface() override = default;
};

using OfflineWriterPtr = boost::intrusive_ptr<OfflineOInterface>;

} // namespace kwc
