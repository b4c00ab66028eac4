/*
 * Turns a component's display data into x and y points. FrequencyDisplayCurve looks the class name
 * up in a table that yields an axis, then pairs each value from GetCurveData with a log-spaced
 * frequency. TransferDisplayCurve sets its values one dB apart, and WaveShapeDisplay computes a
 * wave from two settings instead. Settings and sample rate are read at the time of the call, so
 * they must be in place before a curve is asked for.
 */
#include "DisplayCurves.h"

#include <cmath>
#include <map>

#include "components/generators/WaveShape.h"

namespace kwchost {

namespace {

// A frequency display's axis: points i of n sit at lo * (hi / lo)^(i / n).
struct Axis {
    double lo, hi;
};

// Without parameter info there is no scale to convert by, so the normalized value comes back
// unchanged.
float OwnValue(const kwc::AudioFilter& component, int index) {
    const auto info = component.GetParameterInfo(index);
    const float normalized = component.GetParameter(index);
    return info ? info->FromNormalized(normalized) : normalized;
}

Axis FullBand(const kwc::AudioFilter& component) { return {20.0, component.GetSampleRate() / 2.0}; }

// The Notch Filter's display spans its horizontal range settings.
Axis NotchRange(const kwc::AudioFilter& component) {
    constexpr int kRangeStart = 27, kRangeEnd = 28;
    const double nyquist = component.GetSampleRate() / 2.0;
    // A range setting of 0 Hz becomes 20, which keeps the ratio hi / lo of the log axis finite.
    const auto clamp = [nyquist](double hz) { return std::fmin(std::fmax(hz, 20.0), nyquist); };
    return {clamp(OwnValue(component, kRangeStart)), clamp(OwnValue(component, kRangeEnd))};
}

using AxisOf = Axis (*)(const kwc::AudioFilter&);

const std::map<std::string, AxisOf>& FrequencyDisplays() {
    static const std::map<std::string, AxisOf> displays = {
        {"ParametricEQ", FullBand},
        {"Notch", NotchRange},
        {"FullReverb", FullBand},
    };
    return displays;
}

} // namespace

std::optional<Curve> FrequencyDisplayCurve(kwc::AudioFilter& component, const std::string& className) {
    const auto found = FrequencyDisplays().find(className);
    if (found == FrequencyDisplays().end()) return std::nullopt;
    const Axis axis = found->second(component);
    std::vector<float> values;
    // Some components answer the number of points, others 0 with the points delivered.
    const std::uint64_t answered = component.GetCurveData(0, kDisplayPoints, values);
    const std::uint64_t n = answered > 0 ? answered : values.size();
    Curve curve;
    for (std::uint64_t i = 0; i < n && i < values.size(); ++i) {
        // The exponent divides by n, not n - 1, so the last point stays just short of hi. On a 20
        // to 24000 Hz axis with n = 512, point 256 sits at 20 * sqrt(1200), about 693 Hz.
        curve.x.push_back(axis.lo * std::pow(axis.hi / axis.lo, static_cast<double>(i) / static_cast<double>(n)));
        curve.y.push_back(values[i]);
    }
    return curve;
}

Curve TransferDisplayCurve(kwc::AudioFilter& component) {
    constexpr int kPoints = 101; // one per dB from -100 to 0
    std::vector<float> values;
    const std::uint64_t n = component.GetCurveData(0, kPoints, values);
    Curve curve;
    for (std::uint64_t i = 0; i < n && i < values.size(); ++i) {
        // Value 0 belongs to -100 dB, value 40 to -60 dB and value 100 to 0 dB.
        curve.x.push_back(-100.0 + static_cast<double>(i));
        curve.y.push_back(values[i]);
    }
    return curve;
}

Curve WaveShapeDisplay(kwc::AudioFilter& component, int rate) {
    constexpr int kFlavor = 0, kSubFlavor = 7;
    constexpr std::uint32_t kPoints = 1000;
    std::vector<float> wave(kPoints);
    kwc::utility::GetWaveShape(wave.data(), kPoints, OwnValue(component, kFlavor), OwnValue(component, kSubFlavor),
                               static_cast<std::uint32_t>(rate));
    Curve curve;
    for (std::uint32_t i = 0; i < kPoints; ++i) {
        // Point 500 of 1000 sits at 1.0, where the second period starts.
        curve.x.push_back(2.0 * i / kPoints);
        curve.y.push_back(wave[i]);
    }
    return curve;
}

} // namespace kwchost
