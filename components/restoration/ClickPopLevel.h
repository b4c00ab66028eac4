#pragma once
// The click/pop detector's own signal and level: a first-order filter that
// brings out the steep parts of the audio, and a level follower in dB of it
// with separate attack and release times. The detection and the level scans
// share them.
#include <cmath>

namespace kwc::components::clickpop {

inline constexpr double kLevelFloor = 3.0517578e-15;
inline constexpr double kLevelOffset = 2.56;

// Level in dB of a magnitude, as the follower measures it.
inline double LevelOf(double magnitude) { return 20.0 * std::log10(magnitude + kLevelFloor) + kLevelOffset; }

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
    double Step(double y) {
        envelope_ = (1.0 - kSmoothing) * std::fabs(y) + kSmoothing * envelope_;
        const double d = LevelOf(envelope_);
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
