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
// samples overlap. T is double, or a vector of doubles that runs several
// channels at once (with coefficients of the same type, or shared doubles).
template <typename T>
struct BasicBiquadState {
    T x1{};
    T x2{};
    T y1{};
    T y2{};

    template <typename Coefficients>
    T Process(const Coefficients& c, T x) {
        const T memory = c.b1 * x1 + c.b2 * x2 - c.a2 * y2 - c.a1 * y1;
        const T y = memory + c.b0 * x;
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
    template <typename Coefficients>
    T ProcessFeedbackLast(const Coefficients& c, T x) {
        const T y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a2 * y2 - c.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void Clear() { x1 = x2 = y1 = y2 = T{}; }
};
using BiquadState = BasicBiquadState<double>;

namespace biquad {

// The highest order ButterworthLowPass and ButterworthHighPass design.
inline constexpr int kMaxButterworthOrder = 12;
inline constexpr int kMaxButterworthSections = (kMaxButterworthOrder + 1) / 2;

// A design frequency kept safely inside (0, Nyquist): tan(pi f / rate)
// diverges at Nyquist and a peak on the unit circle would ring forever.
double ClampDesignFrequency(double rate, double hz);

// Peaking band: gainDb at hz exactly, 0 dB far from it.
BiquadCoefficients Peaking(double rate, double hz, double gainDb, double q);
// Second-order shelves; the gain is gainDb beyond the shelf and half of it at
// hz. The shelf slope runs from gentle (towards 0) to 1, the steepest a shelf
// gets without a bump; slopes outside (0, 1] are taken as the nearest inside.
inline constexpr double kSteepestShelfSlope = 1.0;
BiquadCoefficients LowShelf(double rate, double hz, double gainDb, double slope = kSteepestShelfSlope);
BiquadCoefficients HighShelf(double rate, double hz, double gainDb, double slope = kSteepestShelfSlope);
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
