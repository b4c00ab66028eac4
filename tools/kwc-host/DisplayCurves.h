#pragma once
// The curves the editor draws from a component's display data, read the way
// the editor reads them: which curve a component offers, on which axis.
#include <optional>
#include <string>
#include <vector>

#include "framework/Types.h"

namespace kwchost {

struct Curve {
    std::vector<double> x, y;
};

// Points the editor asks a frequency display for.
constexpr int kDisplayPoints = 512;

// The frequency display curve (x in Hz, y in dB) of the components that draw
// one, by class name; nothing for the others.
std::optional<Curve> FrequencyDisplayCurve(kwc::AudioFilter& component, const std::string& className);

// Dynamics Processing's transfer curve: output dB at every input dB from
// -100 to 0.
Curve TransferDisplayCurve(kwc::AudioFilter& component);

// Generate Tones' preview: two periods of the wave its flavor settings make,
// x in periods.
Curve WaveShapeDisplay(kwc::AudioFilter& component, int rate);

} // namespace kwchost
