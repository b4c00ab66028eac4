/*
 * Forwards to global new and delete, ignoring the size given to Dispose.
 */
#include "zorcore/SmallBlockAllocator.h"

namespace zorcore {

void* SmallBlockAllocator::Allocate(std::size_t bytes) { return ::operator new(bytes); }

void SmallBlockAllocator::Dispose(void* pointer, std::size_t) { ::operator delete(pointer); }

} // namespace zorcore
