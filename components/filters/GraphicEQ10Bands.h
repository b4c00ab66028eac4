#pragma once
// Graphic Equalizer (10 Bands): octave bands from 31 Hz to 16 kHz.
#include "components/filters/GraphicEQ.h"

namespace kwc::components {

class GraphicEQ10Bands final : public GraphicEQ<10> {
public:
    GraphicEQ10Bands();
};

} // namespace kwc::components
