#include "dsp/filters/FilterSections.h"

#include <cmath>

namespace dsp {
namespace {

// The cookbook peaking band puts its poles at Q * A (A = 10^(gain / 40));
// dividing Q by A pins them at Q, and only the zeros move with the depth.
BiquadCoefficients NotchDesign(double rate, double hz, double gainDb, double q) {
    return biquad::Peaking(rate, hz, gainDb, q / std::pow(10.0, gainDb / 40.0));
}

BiquadCoefficients PeakDesign(double rate, double hz, double gainDb, double q) {
    return biquad::Peaking(rate, hz, gainDb, q);
}

BiquadCoefficients LowShelfDesign(double rate, double hz, double gainDb, double slope) {
    return biquad::LowShelf(rate, hz, gainDb, slope);
}

BiquadCoefficients HighShelfDesign(double rate, double hz, double gainDb, double slope) {
    return biquad::HighShelf(rate, hz, gainDb, slope);
}

} // namespace

fNotch::fNotch() : FilterSection(&NotchDesign) {}
fPARA::fPARA() : FilterSection(&PeakDesign) {}
fLOSHELVE::fLOSHELVE() : FilterSection(&LowShelfDesign) {}
fHISHELVE::fHISHELVE() : FilterSection(&HighShelfDesign) {}

} // namespace dsp
