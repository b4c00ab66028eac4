#pragma once
// Analogue low-pass prototypes, normalized so that the attenuation reaches
// the pass ripple exactly at 1 rad/s.
#include <complex>
#include <vector>

#include "dsp/filters/ScientificDesign.h"

namespace dsp::scientific {

struct Prototype {
    // Poles in the left half plane and finite zeros on the imaginary axis,
    // each complex pair given once (imaginary part above 0); real poles as
    // they are.
    std::vector<std::complex<double>> poles;
    std::vector<std::complex<double>> zeros;
    int order = 0;
    // The response at 0 rad/s: 1, or 1/sqrt(1 + eps^2) for an equiripple pass
    // band of even order.
    double dcGain = 1.0;
};

// False when the numbers do not give a usable prototype.
bool MakePrototype(Type type, int order, double rippleDb, double stopDb, Prototype& prototype);

// Magnitude of the prototype at `omega` rad/s.
double PrototypeMagnitude(const Prototype& prototype, double omega);

// Lowest order meeting `stopDb` at `selectivity` by the closed forms (not for
// Bessel), before any clamping; a real number so that callers can round.
double ClosedFormOrder(Type type, double rippleDb, double stopDb, double selectivity);

} // namespace dsp::scientific
