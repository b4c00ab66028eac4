#pragma once
// Second-order sections in double precision: the audio-EQ cookbook designs
// (peaking, shelving, pass filters), first-order shelves and pass filters, and
// Butterworth cascades built from them. Every equalizer kernel of the library
// designs its sections here, so a displayed response and the processed sound
// come from the same coefficients.
namespace dsp {

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). A first-order
// section leaves b2 and a2 at zero.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool IsIdentity() const { return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0; }
    // |H| at `hz` for a section running at `rate`.
    double Magnitude(double hz, double rate) const;
};

// Direct form I: the state is the last two inputs and outputs, so the output
// stays continuous when the coefficients change while the section runs. The
// new input enters last: in a cascade each section then waits on the one
// before it for a single multiply-add, and the sections of neighbouring
// samples overlap.
struct BiquadState {
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    double Process(const BiquadCoefficients& c, double x) {
        const double memory = c.b1 * x1 + c.b2 * x2 - c.a2 * y2 - c.a1 * y1;
        const double y = memory + c.b0 * x;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    // The same section with its own feedback entering last: from one output
    // to the next is a single multiply and subtraction, the shortest loop
    // when several independent sections (channels) run side by side rather
    // than one after another.
    double ProcessFeedbackLast(const BiquadCoefficients& c, double x) {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a2 * y2 - c.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void Clear() { x1 = x2 = y1 = y2 = 0.0; }
};

namespace biquad {

// The highest order ButterworthLowPass and ButterworthHighPass design.
inline constexpr int kMaxButterworthOrder = 12;
inline constexpr int kMaxButterworthSections = (kMaxButterworthOrder + 1) / 2;

// A design frequency kept safely inside (0, Nyquist): tan(pi f / rate)
// diverges at Nyquist and a peak on the unit circle would ring forever.
double ClampDesignFrequency(double rate, double hz);

// Peaking band: gainDb at hz exactly, 0 dB far from it.
BiquadCoefficients Peaking(double rate, double hz, double gainDb, double q);
// Second-order shelves with a shelf slope of 1 (maximally steep without a
// bump); the gain is gainDb beyond the shelf and half of it at hz.
BiquadCoefficients LowShelf(double rate, double hz, double gainDb);
BiquadCoefficients HighShelf(double rate, double hz, double gainDb);
// First-order shelves, half the gain (in dB) at hz as well.
BiquadCoefficients FirstOrderLowShelf(double rate, double hz, double gainDb);
BiquadCoefficients FirstOrderHighShelf(double rate, double hz, double gainDb);
BiquadCoefficients LowPass(double rate, double hz, double q);
BiquadCoefficients HighPass(double rate, double hz, double q);
BiquadCoefficients FirstOrderLowPass(double rate, double hz);
BiquadCoefficients FirstOrderHighPass(double rate, double hz);

// Butterworth filters of `order` (clamped to 1..kMaxButterworthOrder): -3 dB
// at hz and 6 dB per octave per order beyond. Writes (order + 1) / 2 sections
// and returns their count.
int ButterworthLowPass(double rate, double hz, int order, BiquadCoefficients* sections);
int ButterworthHighPass(double rate, double hz, int order, BiquadCoefficients* sections);

} // namespace biquad
} // namespace dsp
