#pragma once

namespace dsp {

// A kernel that changes audio. Concrete processors add their own operations; the
// library only creates them by name and hands them to the host, which deletes
// them through this base.
class DSPProcess {
public:
    DSPProcess() = default;
    DSPProcess(const DSPProcess&) = delete;
    DSPProcess& operator=(const DSPProcess&) = delete;
    virtual ~DSPProcess() = default;
};

} // namespace dsp
