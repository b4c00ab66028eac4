/*
 * Converts keyframes between three forms: the flat saved list, pairs with positions relative to a
 * selection, and a set in absolute samples. Reading a list also cleans it, while AbsoluteKeyframes
 * does no cleaning and relies on its caller for usable positions. Both steps depend on the order
 * of the list, so it must not be sorted in between.
 */
#include "framework/LogicalKeyframes.h"

#include <algorithm>
#include <cmath>

namespace kwc {

std::vector<float> FlattenLogicalKeyframes(const std::vector<LogicalKeyframe>& keyframes) {
    std::vector<float> list;
    list.reserve(keyframes.size() * 2);
    for (const LogicalKeyframe& k : keyframes) {
        list.push_back(k.position);
        list.push_back(k.value);
    }
    return list;
}

std::vector<LogicalKeyframe> ReadLogicalKeyframes(const std::vector<float>& list, const LogicalValueCheck& usable) {
    std::vector<LogicalKeyframe> keyframes;
    keyframes.reserve(list.size() / 2);
    // Testing i + 1 against the size, not i against size - 1, keeps an empty list from wrapping
    // the unsigned count.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) keyframes.emplace_back(list[i], list[i + 1]);
    CleanLogicalKeyframes(keyframes, usable);
    return keyframes;
}

void CleanLogicalKeyframes(std::vector<LogicalKeyframe>& keyframes, const LogicalValueCheck& usable) {
    // This has to come before the clamping: a NaN position compares false with both edges and
    // would survive them.
    std::erase_if(keyframes, [&](const LogicalKeyframe& k) {
        return !std::isfinite(k.position) || !std::isfinite(k.value) || (usable && !usable(k.value));
    });

    // Outside the selection only the keyframe nearest to it shapes the curve
    // within; it moves onto the edge, the ones farther out go. The order of the
    // keyframes is kept: where two land on one sample it decides which moves on.
    const auto clampSide = [&keyframes](auto outside, auto nearer, float edge) {
        // Positions -0.5, -0.2 and 0.3 become 0 and 0.3; with a keyframe already at 0, both
        // negative ones go. The pointer must be used before the erase, which shifts the elements.
        LogicalKeyframe* nearest = nullptr;
        bool onEdge = false;
        for (LogicalKeyframe& k : keyframes) {
            if (k.position == edge) onEdge = true;
            if (outside(k.position) && (!nearest || nearer(k.position, nearest->position))) nearest = &k;
        }
        if (!nearest) return;
        if (!onEdge) nearest->position = edge;
        std::erase_if(keyframes, [&](const LogicalKeyframe& k) { return outside(k.position); });
    };
    clampSide([](float p) { return p < 0.0f; }, [](float a, float b) { return a > b; }, 0.0f);
    clampSide([](float p) { return p > 1.0f; }, [](float a, float b) { return a < b; }, 1.0f);
}

std::int64_t LogicalSample(double samples) {
    // std::clamp would pass NaN through to the cast, so it is caught first.
    if (std::isnan(samples)) return 0;
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(samples, -kLimit, kLimit));
}

KeyframeSet AbsoluteKeyframes(const std::vector<LogicalKeyframe>& keyframes, double start, double duration,
                              const std::function<float(float)>& toCurveValue) {
    KeyframeSet absolute;
    std::vector<Keyframe> collided;
    for (const LogicalKeyframe& k : keyframes) {
        // The offset within the selection is rounded half up before the start is added, and the
        // sum is then truncated. Position 0.25 of 10 samples from 100.7 gives 3 + 100.7, so sample
        // 103.
        const std::int64_t time = LogicalSample(std::floor(static_cast<double>(k.position) * duration + 0.5) + start);
        const float value = toCurveValue ? toCurveValue(k.value) : k.value;
        if (!absolute.emplace(time, value, false, false).second) collided.emplace_back(time + 1, value, false, false);
    }
    // Moved keyframes go in last, so they never displace one that belongs on that sample. Times
    // 100, 100, 101 leave the first and third; the second finds 101 taken.
    for (const Keyframe& k : collided) absolute.insert(k);
    return absolute;
}

} // namespace kwc
