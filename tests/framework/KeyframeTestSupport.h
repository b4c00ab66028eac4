#pragma once
// Helpers shared by the keyframe container suites.
#include <initializer_list>
#include <ostream>
#include <tuple>

#include "framework/KeyframeContainer.h"

namespace kwc {

inline void PrintTo(const Keyframe& k, std::ostream* os) {
    *os << "{t=" << k.time << " v=" << k.value << (k.hold ? " hold" : "") << (k.userFlag ? " user" : "") << "}";
}

} // namespace kwc

namespace kwc_test {

using kwc::Keyframe;
using kwc::KeyframeContainer;
using kwc::KeyframeSet;

// Exposes the protected spline access for tests.
class ProbeContainer : public KeyframeContainer {
public:
    ProbeContainer() = default;
    ProbeContainer(const ProbeContainer&) = default;
    using KeyframeContainer::AdjustForBezier;
    using KeyframeContainer::GetBezier;
    using KeyframeContainer::SendKeyframesChangedSignal;
};

inline KeyframeContainer::Ptr MakeCurve() { return KeyframeContainer::Ptr(new KeyframeContainer()); }

inline boost::intrusive_ptr<ProbeContainer> MakeProbe() {
    return boost::intrusive_ptr<ProbeContainer>(new ProbeContainer());
}

// A set from (time, value) pairs, flags clear.
inline KeyframeSet Set(std::initializer_list<std::pair<std::int64_t, float>> pairs) {
    KeyframeSet s;
    for (const auto& [t, v] : pairs) s.insert(Keyframe(t, v, false, false));
    return s;
}

inline void Fill(KeyframeContainer& c, std::initializer_list<std::pair<std::int64_t, float>> pairs) {
    for (const auto& [t, v] : pairs) c.InsertKeyframe(t, v, false, false);
}

// The keyframe times in order, read through the iterators.
inline std::vector<std::int64_t> Times(const KeyframeContainer& c) {
    std::vector<std::int64_t> times;
    for (auto it = c.Begin(); it != c.End(); ++it) times.push_back(it->time);
    return times;
}

inline std::vector<float> Values(const KeyframeContainer& c) {
    std::vector<float> values;
    for (auto it = c.Begin(); it != c.End(); ++it) values.push_back(it->value);
    return values;
}

} // namespace kwc_test
