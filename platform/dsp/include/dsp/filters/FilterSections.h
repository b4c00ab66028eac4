#pragma once
// The four filter sections the components set up: a notch, a peaking band and
// two shelves. Each is a FilterSection with its own design; the setup takes
// (rate, frequency, gain in dB, Q or shelf slope, and two values not used).
#include "dsp/filters/FilterSection.h"

namespace dsp {

// A notch (or, with a positive gain, a narrow peak) of gainDb at its
// frequency whose poles keep a bandwidth of frequency / Q at every depth, so a
// deep notch stays as narrow as a shallow one and a tone an octave away is
// left alone. Built as a cookbook peaking band with its Q scaled by the gain.
class fNotch : public FilterSection {
public:
    fNotch();
    // The notch's name for Setup.
    void SetupCoefficients(float rate, float hz, float gainDb, float q, float unused1, float unused2) {
        Setup(rate, hz, gainDb, q, unused1, unused2);
    }
};

// The cookbook peaking band: gainDb at its frequency, half of it (in dB) at
// the edges of its bandwidth frequency / Q.
class fPARA : public FilterSection {
public:
    fPARA();
};

// Cookbook shelves; the Q argument is the shelf slope.
class fLOSHELVE : public FilterSection {
public:
    fLOSHELVE();
};

class fHISHELVE : public FilterSection {
public:
    fHISHELVE();
};

} // namespace dsp
