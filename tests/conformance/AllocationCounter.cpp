// Replaces the global allocation functions of the conformance binary so a
// test can see whether Process allocates, on the calling thread or on any
// thread it hands work to (the fan-out's workers).
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Both atomics are constant-initialized, so operator new can use them even when another file's
// static initializer allocates first.
std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gCount{0};

// Counts the request before trying it, so a failed one counts too. A size of 0 becomes 1 because
// malloc(0) may return null, which would be taken for a failure below.
void* Allocate(std::size_t size, std::size_t alignment) {
    if (gCounting.load(std::memory_order_relaxed)) gCount.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* p = nullptr;
    // Alignments beyond malloc's own guarantee, such as 64, go to posix_memalign. Memory from
    // either source is released with free, so the delete operators need not know which was used.
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
        p = nullptr;
    }
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

namespace kwctest {
AllocationScope::AllocationScope() {
    // Zeroed before arming: in the other order an allocation by another thread in between would be
    // wiped out.
    gCount.store(0);
    gCounting.store(true);
}
AllocationScope::~AllocationScope() { gCounting.store(false); }
std::size_t AllocationScope::Count() const { return gCount.load(); }
} // namespace kwctest

void* operator new(std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
// Allocate reports failure by throwing, and an exception leaving this noexcept function would end
// the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
