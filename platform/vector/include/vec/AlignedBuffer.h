/*
 * Pairs one array with its size and keeps the two in step: size 0 goes with a null pointer. Resize
 * is the one method that allocates, and the sizing and copy constructors reach memory through it.
 * Moves and copy assignment trade arrays through Swap, so an array has one owner at a time, whose
 * destructor frees it.
 */
#pragma once
// An owned, zero-initialised, aligned array of float or double. Sizing
// allocates; everything else (indexing, Zero) is safe on the audio thread.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "vec/Allocation.h"
#include "vec/Vector.h"

namespace vec {

template <class T>
class AlignedBuffer {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double only");

public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) { Resize(size); }
    ~AlignedBuffer() { Free(data_); }

    // The delegated constructor has set size_ and zeroed the array before the copy; from an empty
    // source the length is 0 and Copy touches nothing.
    AlignedBuffer(const AlignedBuffer& other) : AlignedBuffer(other.size_) {
        Copy(other.data_, data_, static_cast<Length>(size_));
    }
    AlignedBuffer& operator=(const AlignedBuffer& other) {
        if (this != &other) {
            // If this allocation throws, the target is unchanged; afterwards copy's destructor
            // frees the old array.
            AlignedBuffer copy(other);
            Swap(copy);
        }
        return *this;
    }
    AlignedBuffer(AlignedBuffer&& other) noexcept { Swap(other); }
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
        // The source ends up with the old array, not empty, and frees it when it is resized or
        // destroyed.
        Swap(other);
        return *this;
    }

    // Discards the contents: the new array is all zeros. Throws std::bad_alloc
    // when the memory cannot be had.
    void Resize(std::size_t size) {
        // Filled before the old array is freed, so a failed allocation keeps the contents; both
        // arrays exist for a moment.
        T* fresh = nullptr;
        if (size > 0) {
            fresh = Allocate(size);
            if (!fresh) throw std::bad_alloc();
            vec::Zero(fresh, static_cast<Length>(size));
        }
        Free(data_);
        data_ = fresh;
        size_ = size;
    }
    void Zero() { vec::Zero(data_, static_cast<Length>(size_)); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    void Swap(AlignedBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

private:
    static T* Allocate(std::size_t size) {
        if constexpr (std::is_same_v<T, float>)
            return AllocateFloat(size);
        else
            return AllocateDouble(size);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

using AlignedFloatBuffer = AlignedBuffer<float>;
using AlignedDoubleBuffer = AlignedBuffer<double>;

} // namespace vec
