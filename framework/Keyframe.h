#pragma once
// Keyframes of a control curve and their saved form relative to a selection
// (LogicalKeyframe).
#include <cstdint>
#include <set>

namespace kwc {

// One keyframe: the curve's value at a sample position, a hold flag honoured by
// KeyframeContainer::GetValue, and a user flag the container carries but never
// interprets. Fields in their saved order (value first, although the
// constructor takes the time first).
template <typename T>
struct KeyframeBase {
    T value;
    std::int64_t time;
    bool hold;
    bool userFlag;

    KeyframeBase() : value(0), time(0), hold(false), userFlag(false) {}
    KeyframeBase(const KeyframeBase&) = default;
    KeyframeBase(std::int64_t t, T v, bool h, bool flag) : value(v), time(t), hold(h), userFlag(flag) {}
    KeyframeBase& operator=(const KeyframeBase&) = default;

    // Time, value and hold; the user flag takes no part, and a NaN value is never equal.
    friend bool operator==(const KeyframeBase& a, const KeyframeBase& b) {
        return a.time == b.time && a.value == b.value && a.hold == b.hold;
    }
    friend bool operator!=(const KeyframeBase& a, const KeyframeBase& b) { return !(a == b); }
};

// Orders keyframes by time alone, so a KeyframeSet holds at most one keyframe per
// sample position. Transparent, so a set can be searched by a bare time.
struct LessThanKeyframe {
    using is_transparent = void;
    template <typename T>
    bool operator()(const KeyframeBase<T>& a, const KeyframeBase<T>& b) const {
        return a.time < b.time;
    }
    template <typename T>
    bool operator()(const KeyframeBase<T>& a, std::int64_t t) const {
        return a.time < t;
    }
    template <typename T>
    bool operator()(std::int64_t t, const KeyframeBase<T>& b) const {
        return t < b.time;
    }
};

using Keyframe = KeyframeBase<float>;
using KeyframeSet = std::set<KeyframeBase<float>, LessThanKeyframe>;

// A keyframe relative to a selection: position 0 is its first sample, 1 its end.
struct LogicalKeyframe {
    float position;
    float value;

    LogicalKeyframe() : position(0.0f), value(0.0f) {}
    LogicalKeyframe(float p, float v) : position(p), value(v) {}

    friend bool operator==(const LogicalKeyframe& a, const LogicalKeyframe& b) {
        return a.position == b.position && a.value == b.value;
    }
    friend bool operator!=(const LogicalKeyframe& a, const LogicalKeyframe& b) { return !(a == b); }
};
static_assert(sizeof(LogicalKeyframe) == 8, "LogicalKeyframe is two floats in saved settings");

} // namespace kwc
