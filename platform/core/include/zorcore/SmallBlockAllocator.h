#pragma once
// Small-block allocator of the host core. Every string and small vector of the
// host's types keeps its storage here.
#include <cstddef>
#include <new>
#include <vector>

namespace zorcore {

class SmallBlockAllocator {
public:
    static void* Allocate(std::size_t bytes);
    static void Dispose(void* pointer, std::size_t bytes);

    // Standard allocator adapter over Allocate/Dispose.
    template <typename T>
    struct Allocator {
        using value_type = T;
        Allocator() noexcept = default;
        template <typename U>
        Allocator(const Allocator<U>&) noexcept {}
        T* allocate(std::size_t n) { return static_cast<T*>(SmallBlockAllocator::Allocate(n * sizeof(T))); }
        void deallocate(T* p, std::size_t n) noexcept { SmallBlockAllocator::Dispose(p, n * sizeof(T)); }
        template <typename U>
        bool operator==(const Allocator<U>&) const noexcept { return true; }
    };

    template <typename T>
    using vector = std::vector<T, Allocator<T>>;
};

} // namespace zorcore
