#pragma once
// The sound half of the race: THD+N of a sine, and an equalizer's measured
// magnitude against the response its settings describe.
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
// digital design approximates.
struct Section {
    enum Kind { kBell, kLowShelf, kHighShelf } kind;
    double hz;
    double gainDb;
    double q; // bells only
};
double DesignedDb(const std::vector<Section>& sections, double hz);

struct ResponseError {
    double maxDb = 0.0; // largest |measured - designed|
    double rmsDb = 0.0;
};
// Over 20 Hz .. 20 kHz at twelve points per octave.
ResponseError CompareResponse(const float* h, std::size_t n, double rate, double height,
                              const std::vector<Section>& sections);

} // namespace kwcrace
