#pragma once
// What the dynamics signal path is built from: every parameter in its own
// unit (ms, dB, Hz, count, 0 or 1), the sample rate and the channels.
#include <algorithm>
#include <array>

#include "dsp/core/StreamLimits.h"

namespace kwc::components {

namespace dynamics {

enum Index : int {
    kLevelAttack = 0, // ms; smooths the linear gain while it falls
    kLevelRelease = 1, // ms; ... while it rises
    kGainAttack = 2, // ms; smooths the detected level while it rises
    kGainRelease = 3, // ms; ... while it falls
    kLookahead = 4, // ms
    kInputGain = 5, // dB
    kOutputGain = 6, // dB
    kLowCutoff = 7, // Hz
    kHighCutoff = 8, // Hz
    kLockFilter = 9,
    kPointCount = 10,
    kLinkChannels = 11,
    kPeakRMS = 12, // 1 = RMS
    kEnvelopeOnly = 13,
    kSplineCurves = 14,
    kNoiseGating = 15,
    kCurrentTab = 16,
    kFirstPoint = 17, // X of point 1, then Y of point 1, X of point 2 ..
    kMakeupGain = 31, // dB
    kParameterCount = 32,
};

inline constexpr int kMaxPoints = 7;
inline constexpr int kMaxMainChannels = dsp::kMaxChannels;
inline constexpr int kMaxSideChainChannels = 2;
inline constexpr int kMaxChannels = kMaxMainChannels + kMaxSideChainChannels;

} // namespace dynamics

struct DynamicsSettings {
    std::array<float, dynamics::kParameterCount> values{};
    float sampleRate = 0.0f;
    int mainChannels = 0;
    int sideChainChannels = 0;

    float operator[](int index) const { return values[static_cast<std::size_t>(index)]; }
    bool On(int index) const { return values[static_cast<std::size_t>(index)] >= 0.5f; }
    // The number of points in use: the stored count may lie outside 0..7.
    int PointCount() const {
        return std::clamp(static_cast<int>(values[dynamics::kPointCount]), 0, dynamics::kMaxPoints);
    }
};

} // namespace kwc::components
