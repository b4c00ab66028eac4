#pragma once
// Counts heap allocations made on every thread while a scope is open. One
// scope at a time.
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
