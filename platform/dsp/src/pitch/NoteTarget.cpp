/*
 * Finds the scale note nearest to a pitch, counting semitones from A4 and looking each candidate
 * up in a table turned to the key's root.
 */
#include "dsp/pitch/NoteTarget.h"

#include <algorithm>
#include <cmath>

namespace dsp {
namespace {

// Semitones above the root that each scale holds.
constexpr bool kInScale[3][12] = {
    {true, false, true, false, true, true, false, true, false, true, false, true}, // major
    {true, false, true, true, false, true, false, true, true, false, true, false}, // natural minor
    {true, true, true, true, true, true, true, true, true, true, true, true},       // chromatic
};

int Wrap12(long n) { return static_cast<int>(((n % 12) + 12) % 12); }

} // namespace

NoteTarget NearestNote(double hz, double a4Hz, int key, int scale) {
    NoteTarget target;
    // The negated comparisons also catch NaN; such input returns the target as it was constructed.
    if (!(hz > 0.0) || !std::isfinite(hz) || !(a4Hz > 0.0) || !std::isfinite(a4Hz)) return target;
    const double semitones = 12.0 * std::log2(hz / a4Hz);
    if (!std::isfinite(semitones) || std::fabs(semitones) > 1200.0) return target;
    // Keys count down in semitones: key 11 gives root 3, the C three semitones above A, and key 0
    // gives 2, B.
    const int root = Wrap12(14 - Wrap12(key));
    const bool* allowed = kInScale[std::clamp(scale, 0, 2)];
    const long below = static_cast<long>(std::floor(semitones));
    double best = 0.0;
    double bestDistance = 1e9;
    // Every scale has a note within two semitones of any pitch.
    for (long n = below - 2; n <= below + 3; ++n) {
        if (!allowed[Wrap12(n - root)]) continue;
        const double distance = std::fabs(static_cast<double>(n) - semitones);
        // On a tie the lower note stays, since n rises and the test is strict.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<double>(n);
        }
    }
    target.hz = a4Hz * std::exp2(best / 12.0);
    target.cents = 100.0 * (best - semitones);
    return target;
}

} // namespace dsp
