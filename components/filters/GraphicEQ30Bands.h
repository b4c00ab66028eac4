#pragma once
// Graphic Equalizer (30 Bands): third-octave bands from 25 Hz to 20 kHz.
#include "components/filters/GraphicEQ.h"

namespace kwc::components {

class GraphicEQ30Bands final : public GraphicEQ<30> {
public:
    GraphicEQ30Bands();
};

} // namespace kwc::components
