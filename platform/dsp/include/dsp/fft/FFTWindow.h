#pragma once
// Stand-in for the sibling DSP library's FFT windows: the standard tapers of
// harris ("On the use of windows for harmonic analysis with the DFT", 1978)
// and the Kaiser window, written as half windows from the centre outwards.
//
// buffer[k] (k = 0 .. length − 1) is the weight at k samples from the centre
// of a symmetric window of 2·length − 1 taps, so buffer[0] = peak and the
// first weight left out (k = length) would be the window's zero (or its end).
namespace dsp {

enum FFTWindowType : int {
    // Kaiser, its β chosen by Kaiser's formula so that a filter designed
    // with it has `attenuation` dB of stop band (−110 dB side lobes at 140):
    // the deepest stop bands of all nine.
    kWindowKaiser = 0,
    kWindowBlackmanHarris = 1, // four-term, −92 dB side lobes
    kWindowBlackman = 2,       // classic Blackman, −58 dB
    kWindowHann = 3,           // −31 dB, side lobes falling 18 dB per octave
    kWindowHamming = 4,        // −43 dB
    kWindowBartlett = 5,       // triangle, −27 dB
    kWindowWelch = 6,          // parabola, −21 dB
    kWindowSine = 7,           // half a sine period, −23 dB
    kWindowRectangular = 8,    // no taper, −13 dB, the sharpest transition
    kWindowTypeCount = 9,
};

// Flag added to the type: the half window from the centre, the only form
// written.
inline constexpr int kHalfFromCentre = 512;

// Fills buffer[0 .. length) with `peak` times the window of type
// (type & 0xff), see FFTWindowType. `attenuation` (dB) shapes the Kaiser
// window only. False, writing nothing, for a null buffer, length < 1, a
// non-finite peak or attenuation, an unknown type or a type without
// kHalfFromCentre.
bool GetFFTWindow(double* buffer, int length, double peak, int type, double attenuation);

} // namespace dsp
