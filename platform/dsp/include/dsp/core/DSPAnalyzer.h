#pragma once

namespace dsp {

// A kernel that looks at audio without changing it (a noise-print capture, for
// one). Concrete analyzers add their own operations; the library only creates
// them by name and hands them to the host, which deletes them through this base.
class DSPAnalyzer {
public:
    DSPAnalyzer() = default;
    DSPAnalyzer(const DSPAnalyzer&) = delete;
    DSPAnalyzer& operator=(const DSPAnalyzer&) = delete;
    virtual ~DSPAnalyzer() = default;
};

} // namespace dsp
