#pragma once
// Reference counting of the host core; objects are held by boost::intrusive_ptr.
#include <atomic>
#include <boost/intrusive_ptr.hpp>

namespace zorcore {

class RefCountedInterface {
public:
    virtual void AddRef() const = 0;
    virtual void Release() const = 0;

protected:
    virtual ~RefCountedInterface() = default;
};

class RefCountedObject : public virtual RefCountedInterface {
public:
    RefCountedObject() = default;
    // A copy starts with a count of its own.
    RefCountedObject(const RefCountedObject&) : RefCountedInterface() {}
    RefCountedObject& operator=(const RefCountedObject&) { return *this; }

    void AddRef() const override;
    void Release() const override;
    long UseCount() const { return count_.load(std::memory_order_relaxed); }

protected:
    ~RefCountedObject() override = default;

private:
    mutable std::atomic<long> count_{0};
    mutable std::atomic<bool> destructionBegun_{false};
};

inline void intrusive_ptr_add_ref(const RefCountedInterface* p) { p->AddRef(); }
inline void intrusive_ptr_release(const RefCountedInterface* p) { p->Release(); }

} // namespace zorcore
