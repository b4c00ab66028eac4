#pragma once
// Counts heap allocations made on the calling thread while a scope is open.
#include <cstddef>

namespace kwctest {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    std::size_t Count() const;
};

} // namespace kwctest
