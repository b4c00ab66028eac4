#include "zorcore/RefCounted.h"

namespace zorcore {

void RefCountedObject::AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }

void RefCountedObject::Release() const {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // A destructor that takes and drops a reference of its own must not delete twice.
    bool expected = false;
    if (destructionBegun_.compare_exchange_strong(expected, true)) delete this;
}

} // namespace zorcore
