/*
 * Estimates the pitch of one frame with the YIN method: it compares the frame with itself at
 * growing lags and takes the first lag where the normalized difference dips below a threshold.
 * Configure must succeed first, as it sets the lag range and the buffer Estimate works in.
 */
#include "dsp/pitch/YinPitch.h"

#include <algorithm>
#include <cmath>

namespace dsp {

bool YinPitch::Configure(int rate, int window, double lowestHz, double highestHz) {
    // The negated comparisons also reject NaN. A refused call leaves the earlier configuration in
    // force.
    if (rate < 1 || window < 8 || !(lowestHz > 0.0) || !(highestHz > lowestHz)) return false;
    // At 48000 Hz, a range of 50 to 1000 Hz gives lags 48 to 960. The minimum of 2 keeps the left
    // neighbour used in Estimate off the placeholder at lag 0.
    const int minLag = std::max(2, static_cast<int>(std::floor(rate / highestHz)));
    const int maxLag = static_cast<int>(std::ceil(rate / lowestHz));
    if (maxLag <= minLag + 1 || maxLag > 1 << 20) return false;
    rate_ = rate;
    window_ = window;
    minLag_ = minLag;
    maxLag_ = maxLag;
    difference_.assign(static_cast<std::size_t>(maxLag) + 2, 0.0);
    return true;
}

// Reads window_ + maxLag_ samples from frame.
YinPitch::Result YinPitch::Estimate(const float* frame, double threshold) {
    Result result;
    if (!frame || rate_ < 1) return result;
    double energy = 0.0;
    for (int j = 0; j < window_; ++j) energy += static_cast<double>(frame[j]) * frame[j];
    if (!(energy > 1e-12 * window_)) return result; // silence has no period
    // Cumulative mean normalized difference, from lag 1 on.
    double running = 0.0;
    difference_[0] = 1.0;
    for (int lag = 1; lag <= maxLag_; ++lag) {
        double d = 0.0;
        for (int j = 0; j < window_; ++j) {
            const double e = static_cast<double>(frame[j]) - frame[j + lag];
            d += e * e;
        }
        running += d;
        difference_[static_cast<std::size_t>(lag)] = running > 0.0 ? d * lag / running : 1.0;
    }
    int best = -1;
    for (int lag = minLag_; lag < maxLag_; ++lag) {
        if (difference_[static_cast<std::size_t>(lag)] < threshold) {
            // Walks down to the bottom of the first dip; a deeper one later may be a multiple of
            // the period.
            while (lag + 1 < maxLag_ &&
                   difference_[static_cast<std::size_t>(lag) + 1] < difference_[static_cast<std::size_t>(lag)])
                ++lag;
            best = lag;
            break;
        }
    }
    if (best < 0) return result;
    const double a = difference_[static_cast<std::size_t>(best) - 1];
    const double b = difference_[static_cast<std::size_t>(best)];
    const double c = difference_[static_cast<std::size_t>(best) + 1];
    const double curvature = a - 2.0 * b + c;
    // A parabola through three points: 0.2, 0.1 and 0.15 around lag 100 shift it by 0.167.
    double shift = curvature > 0.0 ? 0.5 * (a - c) / curvature : 0.0;
    if (!(std::fabs(shift) <= 1.0)) shift = 0.0;
    result.hz = rate_ / (best + shift);
    result.aperiodicity = b;
    return result;
}

} // namespace dsp
