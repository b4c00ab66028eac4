#include "dsp/fft/FFTWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {
namespace {

// Zeroth-order modified Bessel function of the first kind, by its power
// series; the terms fall fast enough for every β a window needs.
double BesselI0(double x) {
    const double q = x * x * 0.25;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

// Kaiser's empirical β for a side-lobe attenuation in dB.
double KaiserBeta(double attenuation) {
    if (attenuation > 50.0) return 0.1102 * (attenuation - 8.7);
    if (attenuation >= 21.0) return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    return 0.0;
}

// Sum of cosines a0 + a1·cos(πu) + a2·cos(2πu) + a3·cos(3πu): the centred
// form of the generalized cosine windows, 1 at u = 0 when the terms add to 1.
double Cosines(double u, double a0, double a1, double a2, double a3) {
    const double p = std::numbers::pi * u;
    return a0 + a1 * std::cos(p) + a2 * std::cos(2.0 * p) + a3 * std::cos(3.0 * p);
}

// The window at u = distance from the centre over the half width (0 .. 1,
// 1 being the first point outside the taps).
double Weight(int type, double u, double beta, double i0Beta) {
    switch (type) {
    case kWindowKaiser: return BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0Beta;
    case kWindowBlackmanHarris: return Cosines(u, 0.35875, 0.48829, 0.14128, 0.01168);
    case kWindowBlackman: return Cosines(u, 0.42, 0.5, 0.08, 0.0);
    case kWindowHann: return Cosines(u, 0.5, 0.5, 0.0, 0.0);
    case kWindowHamming: return Cosines(u, 0.54, 0.46, 0.0, 0.0);
    case kWindowBartlett: return 1.0 - u;
    case kWindowWelch: return 1.0 - u * u;
    case kWindowSine: return std::cos(0.5 * std::numbers::pi * u);
    default: return 1.0;
    }
}

} // namespace

bool GetFFTWindow(double* buffer, int length, double peak, int type, double attenuation) {
    const int shape = type & 0xff;
    if (!buffer || length < 1 || !std::isfinite(peak) || !std::isfinite(attenuation) || shape >= kWindowTypeCount ||
        (type & kHalfFromCentre) == 0)
        return false;
    const double beta = KaiserBeta(attenuation);
    const double i0Beta = BesselI0(beta);
    for (int k = 0; k < length; ++k)
        buffer[k] = peak * Weight(shape, static_cast<double>(k) / static_cast<double>(length), beta, i0Beta);
    return true;
}

} // namespace dsp
