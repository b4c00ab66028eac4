#pragma once
// Graphic Equalizer (20 Bands): half-octave bands from 31 Hz to 22.6 kHz.
#include "components/filters/GraphicEQ.h"

namespace kwc::components {

class GraphicEQ20Bands final : public GraphicEQ<20> {
public:
    GraphicEQ20Bands();
};

} // namespace kwc::components
