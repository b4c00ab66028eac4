#pragma once
// The sound half of the race: THD+N of a sine, an equalizer's measured
// magnitude against the response its settings describe, and a convolver's
// impulse response against the impulse it was given.
#include <cstddef>
#include <vector>

namespace kwcrace {

// THD+N in dB: the fundamental at `hz` (with any DC) is fitted by least
// squares over the whole window and removed; what is left, harmonics and
// noise, against the fundamental. Phase and gain do not matter, so latency
// and make-up gain do not count against a processor.
double ThdN(const float* y, std::size_t n, double hz, double rate);

// |H(hz)| in dB of an impulse response that was excited by an impulse of
// height `height`.
double ResponseDb(const float* h, std::size_t n, double hz, double rate, double height);

// One section of an equalizer as the user dials it: the analog prototypes of
// the audio-EQ cookbook (shelves with a slope of 1), the response a
// digital design approximates. A notch has its poles at Q and the gain as
// its depth: (s^2 + s g / Q + 1) / (s^2 + s / Q + 1), g = 10^(gain / 20).
struct Section {
    enum Kind { kBell, kLowShelf, kHighShelf, kNotch } kind;
    double hz;
    double gainDb;
    double q; // bells and notches only
};
double DesignedDb(const std::vector<Section>& sections, double hz);

struct ResponseError {
    double maxDb = 0.0; // largest |measured - designed|
    double rmsDb = 0.0;
};
// Over 20 Hz .. 20 kHz at twelve points per octave.
ResponseError CompareResponse(const float* h, std::size_t n, double rate, double height,
                              const std::vector<Section>& sections);

// A convolver's response `y` to a click of height `height` (from the click's
// frame plus the latency on) against the impulse `h` it convolves with: the
// magnitudes at twelve points per octave from 20 Hz to 20 kHz, and what is
// left when the scaled impulse is subtracted from the response, over the
// whole of `y`, against the scaled impulse's energy (a wrong latency, gain
// or a missing part of the tail shows there).
struct ImpulseError {
    double maxDb = 0.0;
    double rmsDb = 0.0;
    double residualDb = 0.0;
};
ImpulseError CompareImpulse(const float* y, std::size_t n, const float* h, std::size_t hn, double rate, double height);

} // namespace kwcrace
