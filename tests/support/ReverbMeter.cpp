/*
 * Turns an impulse response into a decay time by integrating its energy backwards and fitting a
 * straight line to the resulting curve in dB. Both public functions end in the same template; the
 * band version filters the whole response first, so `from` skips samples of the filtered signal.
 */
#include "support/ReverbMeter.h"

#include <cmath>

#include "support/NoiseBands.h"

namespace kwctest {
namespace {

template <typename T>
double SchroederDecayTime(const std::vector<T>& response, double sampleRate, std::size_t from) {
    if (from >= response.size()) return 0.0;
    // Energy still to come from each sample on.
    std::vector<double> remaining(response.size() - from);
    double sum = 0.0;
    // Testing before decrementing lets the unsigned index stop at `from` without wrapping: size 5
    // and from 3 visit 4, then 3.
    for (std::size_t i = response.size(); i-- > from;) {
        sum += static_cast<double>(response[i]) * static_cast<double>(response[i]);
        remaining[i - from] = sum;
    }
    if (sum <= 0.0) return 0.0;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < remaining.size(); ++i) {
        const double db = 10.0 * std::log10(remaining[i] / sum);
        // The curve never rises, so the samples fitted form one unbroken run.
        if (db > -5.0) continue;
        if (db < -35.0) break;
        const double t = static_cast<double>(i) / sampleRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++n;
    }
    if (n < 2 || 10.0 * std::log10(remaining.back() / sum) > -35.0) return 0.0;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    // A slope of -30 dB per second gives 2 seconds.
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

} // namespace

double DecayTime(const std::vector<float>& response, double sampleRate, std::size_t from) {
    return SchroederDecayTime(response, sampleRate, from);
}

double BandDecayTime(const std::vector<float>& response, double sampleRate, double centreHz, std::size_t from) {
    return SchroederDecayTime(OctaveBand(response, sampleRate, centreHz), sampleRate, from);
}

} // namespace kwctest
