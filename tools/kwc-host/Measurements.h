#pragma once
// What `kwc-host plot` measures on a component's real output, to draw beside
// what its display says.
#include <vector>

#include "framework/Types.h"

namespace kwchost {

// The magnitude response in dB at each of `hz`: an impulse in every channel
// through Process at the component's rate, the reported latency taken off,
// read on channel 0. The component must have its buses and settings.
std::vector<double> MeasureMagnitudeResponse(kwc::AudioFilter& component, int rate, const std::vector<double>& hz);

// The static curve: steady 1 kHz sines at each of `levelsDb` (peak dBFS),
// and the level of the 1 kHz tone coming out once the gain has settled.
std::vector<double> MeasureStaticCurve(kwc::AudioFilter& component, int rate, const std::vector<double>& levelsDb);

// The spectrum of `signal` in dB (a full-scale sine reads 0 dB, Hann window):
// the highest bin of each band around the frequencies `hz`, which rise
// evenly on a log scale, so no tone falls between two points.
std::vector<double> SpectrumDb(const std::vector<float>& signal, int rate, const std::vector<double>& hz);

// `count` frequencies from `lo` to `hi`, evenly on a log scale, both ends in.
std::vector<double> LogSpacedFrequencies(double lo, double hi, int count);

double ToDecibels(double magnitude);

} // namespace kwchost
