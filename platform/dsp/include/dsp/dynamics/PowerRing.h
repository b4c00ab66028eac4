#pragma once
// The mean of the last few powers: a sliding RMS over whole windows.
#include <algorithm>
#include <array>

namespace dsp {

class PowerRing {
public:
    static constexpr int kMaxSize = 64;

    // 1 to kMaxSize powers are kept; clears the ring.
    void SetSize(int size) {
        size_ = std::clamp(size, 1, kMaxSize);
        Clear();
    }
    void Clear() {
        count_ = next_ = 0;
        sum_ = 0.0;
    }
    void Add(double power) {
        if (count_ == size_) sum_ -= powers_[static_cast<std::size_t>(next_)];
        powers_[static_cast<std::size_t>(next_)] = power;
        sum_ += power;
        next_ = (next_ + 1) % size_;
        count_ = std::min(count_ + 1, size_);
        // Summed afresh once per turn, so that rounding never builds up.
        if (next_ == 0) {
            sum_ = 0.0;
            for (int i = 0; i < count_; ++i) sum_ += powers_[static_cast<std::size_t>(i)];
        }
    }
    int Count() const { return count_; }
    int Size() const { return size_; }
    // 0 while empty.
    double Mean() const { return count_ > 0 ? std::max(sum_, 0.0) / count_ : 0.0; }

private:
    std::array<double, kMaxSize> powers_{};
    double sum_ = 0.0;
    int size_ = 1;
    int count_ = 0;
    int next_ = 0;
};

} // namespace dsp
