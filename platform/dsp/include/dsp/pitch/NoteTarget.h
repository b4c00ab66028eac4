#pragma once
// The note a detected pitch is pulled towards: the nearest note of a key and
// scale, in equal temperament around a reference A4.
//
// Keys are counted as the pitch correction displays them, downward from B:
// key 0 is B, 2 is A, 11 is C (the root lies (14 - key) mod 12 semitones
// above A). Scales: 0 major, 1 natural minor, 2 chromatic.
namespace dsp {

struct NoteTarget {
    double hz = 0.0;      // the note's frequency; 0 without a pitch
    double cents = 0.0;   // from the pitch to the note: positive when the note is higher
};

// The nearest note of `key` and `scale` to `hz` (a non-positive or
// non-finite pitch has none). Keys and scales out of range are wrapped and
// clamped.
NoteTarget NearestNote(double hz, double a4Hz, int key, int scale);

} // namespace dsp
