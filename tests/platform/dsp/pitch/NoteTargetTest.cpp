/*
 * Checks the search for the note nearest to a pitch, given a reference A, a key and a scale. Each
 * case passes a detuned frequency to NearestNote and compares the returned frequency in cents, so
 * that one tolerance fits low and high notes. A returned frequency of 0 means that there is no
 * note.
 */
#include "dsp/pitch/NoteTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Key numbers do not count semitones upwards: C lies three semitones above A, yet its number is
// nine higher.
constexpr int kKeyC = 11;
constexpr int kKeyA = 2;
constexpr int kMajor = 0;
constexpr int kMinor = 1;
constexpr int kChromatic = 2;

double Shifted(double hz, double cents) { return hz * std::exp2(cents / 1200.0); }

TEST(NoteTarget, APitchGoesToTheNearestNoteOfKeyAndScale) {
    struct Case {
        double hz;
        int key;
        int scale;
        double expectedHz;
    };
    const Case cases[] = {
        {Shifted(440.0, 30.0), kKeyC, kMajor, 440.0},           // A is in C major
        {Shifted(440.0, -45.0), kKeyC, kMajor, 440.0},
        {Shifted(466.16, 0.0), kKeyC, kMajor, 440.0},           // A sharp is not: down to A (a tie goes low)
        {Shifted(466.16, 20.0), kKeyC, kMajor, 493.88},          // nearer B
        {Shifted(277.18, 10.0), kKeyC, kMajor, 293.66},          // C sharp 10 cents sharp: D
        {Shifted(261.63, 10.0), kKeyA, kMinor, 261.63},          // C is in A minor
        {Shifted(277.18, 40.0), kKeyA, kMinor, 293.66},
        {Shifted(466.16, 40.0), kKeyC, kChromatic, 466.16},       // any semitone
        {Shifted(466.16, -49.0), kKeyC, kChromatic, 466.16},
        {Shifted(55.0, 20.0), kKeyC, kChromatic, 55.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, key " << c.key << ", scale " << c.scale);
        const dsp::NoteTarget target = dsp::NearestNote(c.hz, 440.0, c.key, c.scale);
        // The table's frequencies are rounded to two decimals, hence the 0.1 cent of slack.
        EXPECT_NEAR(1200.0 * std::log2(target.hz / c.expectedHz), 0.0, 0.1);
        // The correction is signed from input to note: a tone 30 cents sharp gives -30.
        EXPECT_NEAR(target.cents, 1200.0 * std::log2(target.hz / c.hz), 1e-6);
    }
}

TEST(NoteTarget, FollowsTheReferenceA) {
    // On a 440 Hz grid this input of about 438.3 Hz would go to 440.
    const dsp::NoteTarget target = dsp::NearestNote(Shifted(432.0, 25.0), 432.0, kKeyC, kMajor);
    EXPECT_NEAR(target.hz, 432.0, 1e-9);
}

TEST(NoteTarget, NoPitchNoNote) {
    for (double hz : {0.0, -100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(dsp::NearestNote(hz, 440.0, kKeyC, kMajor).hz, 0.0) << hz;
    EXPECT_EQ(dsp::NearestNote(440.0, 0.0, kKeyC, kMajor).hz, 0.0);
    // Keys and scales beyond their ranges are still answered.
    EXPECT_GT(dsp::NearestNote(440.0, 440.0, -7, 99).hz, 0.0);
}

} // namespace
