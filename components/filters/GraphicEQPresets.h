#pragma once
// Factory presets of the graphic equalizers: a name key and the normalized
// Accuracy, Gain, Range, Reset and band values of each row.
#include <array>

#include "components/filters/GraphicEQ.h"

namespace kwc::components {

extern const std::array<GraphicEQTraits<10>::Preset, 15> kGraphicEQ10Presets;
extern const std::array<GraphicEQTraits<20>::Preset, 15> kGraphicEQ20Presets;
extern const std::array<GraphicEQTraits<30>::Preset, 22> kGraphicEQ30Presets;

} // namespace kwc::components
