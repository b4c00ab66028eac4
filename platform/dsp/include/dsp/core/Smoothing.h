#pragma once
// Parameter smoothing: a linear ramp of values towards new targets over a
// number of frames, and a crossfade between two settings. Both count their
// frames on one clock, so a glide ends exactly on the frame it was asked to,
// and a ramp lands on its targets themselves rather than on a sum of steps.
//
// Nothing here allocates; everything runs on the audio thread.
#include <algorithm>
#include <array>
#include <cstddef>

namespace dsp {

// The frames a glide of fixed length has left.
class RampClock {
public:
    // Starts a glide of `length` frames (at least 1).
    void Start(long long length) {
        length_ = std::max(length, 1LL);
        remaining_ = length_;
    }
    void Stop() { remaining_ = 0; }
    bool Running() const { return remaining_ > 0; }
    long long Remaining() const { return remaining_; }
    long long Length() const { return length_; }
    // How many of the coming `frames` lie inside the glide.
    int Within(int frames) const { return static_cast<int>(std::min<long long>(frames, remaining_)); }
    // Whether the glide ends within the coming `frames`.
    bool EndsWithin(long long frames) const { return remaining_ > 0 && frames >= remaining_; }
    void Advance(long long frames) { remaining_ = std::max(0LL, remaining_ - std::max(frames, 0LL)); }

private:
    long long length_ = 1;
    long long remaining_ = 0;
};

// N values that glide linearly, all on one clock. Targets are written first
// (Targets() or SetTarget), then Start sets the glide off from the values
// reached so far.
template <typename T, std::size_t N>
class LinearRamp {
public:
    LinearRamp() {
        values_.fill(T{});
        increments_.fill(T{});
        targets_.fill(T{});
    }

    T* Values() { return values_.data(); }
    const T* Values() const { return values_.data(); }
    T Value(std::size_t i) const { return values_[i]; }
    T* Targets() { return targets_.data(); }
    T Target(std::size_t i) const { return targets_[i]; }
    void SetTarget(std::size_t i, T target) { targets_[i] = target; }

    // Every value jumps to its target; no glide runs.
    void Jump() {
        values_ = targets_;
        increments_.fill(T{});
        clock_.Stop();
    }

    // Every value glides from where it is to its target over `length`
    // frames. A glide in progress starts again from the values it reached.
    // With `onlyIfMoving`, a ramp whose values all sit on their targets
    // leaves the clock as it is. Answers whether any value moves.
    bool Start(long long length, bool onlyIfMoving = false) {
        const long long frames = std::max(length, 1LL);
        bool moving = false;
        for (std::size_t i = 0; i < N; ++i) {
            increments_[i] = (targets_[i] - values_[i]) / static_cast<T>(frames);
            moving = moving || values_[i] != targets_[i];
        }
        if (moving || !onlyIfMoving) clock_.Start(frames);
        return moving;
    }

    bool Running() const { return clock_.Running(); }
    long long Remaining() const { return clock_.Remaining(); }
    int Within(int frames) const { return clock_.Within(frames); }

    // Runs value i through the coming `frames`, one step a frame, calling
    // frame(f, value) for each frame f inside the glide; the value lands on
    // its target when the glide ends within them. The clock stays where it
    // is until Advance: run every value first.
    template <class Frame>
    void Run(std::size_t i, int frames, Frame&& frame) {
        const int ramped = clock_.Within(frames);
        T value = values_[i];
        const T increment = increments_[i];
        for (int f = 0; f < ramped; ++f) {
            frame(f, value);
            value += increment;
        }
        values_[i] = clock_.EndsWithin(frames) ? targets_[i] : value;
    }

    // Runs all values together through the coming `frames`: frame(f, values)
    // for each frame f inside the glide, one step a frame, landing on the
    // targets when the glide ends within them; moves the clock on. Answers
    // the frames that were inside the glide.
    template <class Frame>
    int RunAll(int frames, Frame&& frame) {
        const int ramped = clock_.Within(frames);
        for (int f = 0; f < ramped; ++f) {
            frame(f, static_cast<const T*>(values_.data()));
            for (std::size_t i = 0; i < N; ++i) values_[i] += increments_[i];
        }
        if (clock_.EndsWithin(frames)) values_ = targets_;
        clock_.Advance(frames);
        return ramped;
    }

    // Moves the clock on after every value has Run through `frames`.
    void Advance(int frames) { clock_.Advance(frames); }

    // Moves every value and the clock `frames` frames on at once.
    void Skip(long long frames) {
        if (!clock_.Running() || frames <= 0) return;
        if (clock_.EndsWithin(frames)) {
            values_ = targets_;
        } else {
            const long long steps = std::min(frames, clock_.Remaining());
            for (std::size_t i = 0; i < N; ++i) values_[i] += static_cast<T>(steps) * increments_[i];
        }
        clock_.Advance(frames);
    }

    // Moves value i alone `frames` frames on, as Run would without the calls.
    void SkipValue(std::size_t i, int frames) {
        const int ramped = clock_.Within(frames);
        values_[i] = clock_.EndsWithin(frames) ? targets_[i] : values_[i] + increments_[i] * static_cast<T>(ramped);
    }

private:
    std::array<T, N> values_;
    std::array<T, N> increments_;
    std::array<T, N> targets_;
    RampClock clock_;
};

// A crossfade from the setting in force to a new one. Frame f of the coming
// frames hears the old setting at FromWeight(f) and the new one at 1 minus
// that: the old weight falls from 1 on the crossfade's first frame to
// 1/length on its last, and the new setting is heard alone after it.
template <typename T>
class Crossfade {
public:
    void Start(long long length) { clock_.Start(length); }
    void Stop() { clock_.Stop(); }
    bool Running() const { return clock_.Running(); }
    long long Remaining() const { return clock_.Remaining(); }
    long long Length() const { return clock_.Length(); }
    int Within(int frames) const { return clock_.Within(frames); }

    T FromWeight(long long f) const { return static_cast<T>(clock_.Remaining() - f) / static_cast<T>(clock_.Length()); }

    // Moves on; answers whether the crossfade ended within these frames.
    bool Advance(int frames) {
        const bool ends = clock_.EndsWithin(frames);
        clock_.Advance(frames);
        return ends;
    }

private:
    RampClock clock_;
};

} // namespace dsp
