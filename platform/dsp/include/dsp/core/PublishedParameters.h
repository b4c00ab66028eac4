#pragma once
// A kernel's parameters in its own units: bounded values that the host's
// threads set and the audio thread picks up when it next looks. Setting
// publishes the value before the change mark (release), and the audio thread
// reads the mark first (acquire), so it never sees a mark without its value.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace dsp {

struct ParameterBounds {
    float lo;
    float hi;
    float initial;
};

template <std::size_t N>
class PublishedParameters {
public:
    explicit PublishedParameters(const std::array<ParameterBounds, N>& bounds) : bounds_(bounds) {
        for (std::size_t i = 0; i < N; ++i) values_[i].store(bounds_[i].initial, std::memory_order_relaxed);
    }

    // Clamped to the bounds. NaN and unknown indices change nothing (false).
    bool Set(long index, float value) {
        if (!Known(index) || std::isnan(value)) return false;
        const ParameterBounds& b = bounds_[static_cast<std::size_t>(index)];
        values_[static_cast<std::size_t>(index)].store(std::clamp(value, b.lo, b.hi), std::memory_order_relaxed);
        published_.fetch_add(1, std::memory_order_release);
        return true;
    }

    // 0 for an unknown index.
    float Get(long index) const {
        return Known(index) ? values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed) : 0.0f;
    }

    // 0 to 0 for an unknown index.
    void GetBounds(long index, float& lo, float& hi) const {
        lo = Known(index) ? bounds_[static_cast<std::size_t>(index)].lo : 0.0f;
        hi = Known(index) ? bounds_[static_cast<std::size_t>(index)].hi : 0.0f;
    }

    // Audio thread: whether anything was set since the last Acknowledge.
    bool Changed() const { return published_.load(std::memory_order_acquire) != seen_; }
    // Audio thread: call before reading the values that a change brought.
    void Acknowledge() { seen_ = published_.load(std::memory_order_acquire); }

private:
    static bool Known(long index) { return index >= 0 && static_cast<std::size_t>(index) < N; }

    std::array<ParameterBounds, N> bounds_;
    std::array<std::atomic<float>, N> values_;
    std::atomic<std::uint32_t> published_{1};
    std::uint32_t seen_ = 0;
};

} // namespace dsp
