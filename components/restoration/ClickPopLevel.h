#pragma once
// The click/pop detector's own signal and level: a first-order filter that
// brings out the steep parts of the audio, and a level follower in dB of it
// with separate attack and release times. The detection and the level scans
// share them.
#include <bit>
#include <cmath>
#include <cstdint>

namespace kwc::components::clickpop {

inline constexpr double kLevelFloor = 3.0517578e-15;
inline constexpr double kLevelOffset = 2.56;

// Level in dB of a magnitude, as the follower measures it.
inline double LevelOf(double magnitude) { return 20.0 * std::log10(magnitude + kLevelFloor) + kLevelOffset; }

// LevelOf of n magnitudes in place, to within 1e-4 dB (2e-7 of levels beyond
// 500 dB; an infinite magnitude gives a finite level), in a loop the compiler vectorizes: the exponent is
// split off and the logarithm of the mantissa, brought into [2/3, 4/3), is an
// odd series in (m - 1) / (m + 1).
inline void LevelsOf(float* magnitudes, int n) {
    constexpr float kLn2 = 0.693147180559945f;
    constexpr float kDbPerNeper = 8.68588963806504f; // 20 / ln 10
    for (int i = 0; i < n; ++i) {
        const float x = magnitudes[i] + static_cast<float>(kLevelFloor);
        const std::int32_t shifted = std::bit_cast<std::int32_t>(x) - 0x3f2aaaab;
        const std::int32_t exponent = shifted >> 23;
        const float f = std::bit_cast<float>((shifted & 0x007fffff) + 0x3f2aaaab) - 1.0f;
        const float s = f / (2.0f + f);
        const float s2 = s * s;
        const float ln = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
        magnitudes[i] = (static_cast<float>(exponent) * kLn2 + ln) * kDbPerNeper + static_cast<float>(kLevelOffset);
    }
}

class DetectorFilter {
public:
    double Step(double x) {
        const double previous = s_;
        s_ = x + 0.82500388582304 * previous;
        return 0.91285027895088 * s_ - 0.91215360687215 * previous;
    }
    void Reset() { s_ = 0.0; }

private:
    double s_ = 0.0;
};

class LevelFollower {
public:
    LevelFollower(double attackMs, double releaseMs, int rate)
        : attack_(std::pow(0.01, 1.0 / (attackMs / 1000.0 * rate))),
          release_(std::pow(0.01, 1.0 / (releaseMs / 1000.0 * rate))) {}

    void Start(double level) { level_ = level; }
    double Step(double y) { return Follow(LevelOf(Envelope(y))); }
    // The two halves of a step, for a caller that takes the logarithms of a
    // block of envelopes at once: the smoothed magnitude, then the level
    // following its value d in dB.
    double Envelope(double y) {
        envelope_ = (1.0 - kSmoothing) * std::fabs(y) + kSmoothing * envelope_;
        return envelope_;
    }
    double Follow(double d) {
        level_ += (d - level_) * (1.0 - (d > level_ ? attack_ : release_));
        return level_;
    }

private:
    static constexpr double kSmoothing = 0.85;
    double attack_, release_;
    double level_ = -96.0;
    double envelope_ = 0.0;
};

} // namespace kwc::components::clickpop
