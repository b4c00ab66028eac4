#pragma once
// Parameter values that the host's threads hand to the audio thread for the
// start of its next block: one (value, changed) pair per index. Publishing
// stores the value before it marks the pair (release); the audio thread
// clears the mark before it reads the value (acquire), so it never applies an
// older value than the one whose mark it cleared, and a value published twice
// before a block arrives once, with the later value. A receiver that rebuilds
// from all values at once asks only whether anything changed (TakeChanges)
// and then reads them.
#include <array>
#include <atomic>
#include <cstddef>

namespace kwc::components {

template <std::size_t N>
class PendingParameterChanges {
public:
    static constexpr std::size_t size() { return N; }

    // Host threads. `index` must be below N.
    void Publish(std::size_t index, float value) {
        entries_[index].value.store(value, std::memory_order_relaxed);
        entries_[index].changed.store(true, std::memory_order_release);
        // After the mark: a block that clears this flag finds the mark.
        anyChanged_.store(true, std::memory_order_release);
    }
    // Sets the value without marking it (a value the receiver already has).
    void Keep(std::size_t index, float value) { entries_[index].value.store(value, std::memory_order_relaxed); }
    float Value(std::size_t index) const { return entries_[index].value.load(std::memory_order_relaxed); }

    // Audio thread: `apply(index, value)` for every marked pair, in index order.
    template <class Apply>
    void ApplyMarked(Apply&& apply) {
        if (!TakeAnyChanged()) return;
        for (std::size_t i = 0; i < N; ++i)
            if (entries_[i].changed.exchange(false, std::memory_order_acq_rel))
                apply(i, entries_[i].value.load(std::memory_order_relaxed));
    }
    // Audio thread: clears every mark and answers whether any was set; the
    // values read after it are at least as new as the marks it cleared.
    bool TakeChanges() {
        if (!TakeAnyChanged()) return false;
        bool changed = false;
        // A plain load first: few pairs are marked, and a load costs far less
        // than an exchange.
        for (auto& e : entries_)
            if (e.changed.load(std::memory_order_relaxed))
                changed = e.changed.exchange(false, std::memory_order_acq_rel) || changed;
        return changed;
    }
    // Whether any pair is marked now (the marks stay).
    bool AnyMarked() const {
        for (const auto& e : entries_)
            if (e.changed.load(std::memory_order_acquire)) return true;
        return false;
    }
    // Clears every mark; the values stay.
    void Unmark() {
        for (auto& e : entries_) e.changed.store(false, std::memory_order_release);
    }

private:
    // One flag over all pairs, so that the usual block, with nothing
    // published, looks at one value instead of N. Cleared before the pairs
    // are read: a value published meanwhile sets it again for the next block.
    bool TakeAnyChanged() {
        return anyChanged_.load(std::memory_order_relaxed) &&
               anyChanged_.exchange(false, std::memory_order_acq_rel);
    }

    struct Entry {
        std::atomic<bool> changed{false};
        std::atomic<float> value{0.0f};
    };
    std::array<Entry, N> entries_;
    std::atomic<bool> anyChanged_{false};
};

} // namespace kwc::components
