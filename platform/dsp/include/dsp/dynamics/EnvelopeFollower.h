#pragma once
// A one-pole follower with separate attack and release times (the time to
// cover 1 - 1/e of a step), for level detectors and gain smoothing. A time of
// 0 follows at once.
#include <cmath>

namespace dsp {

class EnvelopeFollower {
public:
    // `steps` per second: the sample rate, or the rate of whatever feeds it.
    void SetTimes(double attackMs, double releaseMs, double stepsPerSecond) {
        attack_ = Coefficient(attackMs, stepsPerSecond);
        release_ = Coefficient(releaseMs, stepsPerSecond);
    }
    void Reset(double value) { value_ = value; }
    // Rising inputs move by the attack, falling ones by the release.
    double Next(double input) {
        value_ += (input > value_ ? attack_ : release_) * (input - value_);
        return value_;
    }
    double Value() const { return value_; }

private:
    static double Coefficient(double ms, double stepsPerSecond) {
        const double steps = ms / 1000.0 * stepsPerSecond;
        return steps > 0.0 ? 1.0 - std::exp(-1.0 / steps) : 1.0;
    }

    double attack_ = 1.0;
    double release_ = 1.0;
    double value_ = 0.0;
};

} // namespace dsp
