/*
 * Turns a hand-written table of notch settings in hertz and decibels into the flat rows of 29
 * normalized values that a preset is stored as. Each entry of kNotchPresets names its key and a
 * Setting; Row() converts the units and puts each number in its parameter's slot, adding the
 * values that are the same for all presets. The slot order in Row() is the contract: a value in
 * the wrong slot still compiles but sets another parameter.
 */
#include "components/filters/NotchPresets.h"

namespace kwc::components {
namespace {

// The rows are written in hertz and decibels at the rate they were made at,
// 44.1 kHz, and stored as the normalized values the parameters take there:
// frequencies over 0.5 Hz .. 22050 Hz, gains over -96 .. 96 dB.
constexpr float kPresetNyquist = 22050.0f;
constexpr float kLowestFrequency = 0.5f;
constexpr float kGainRange = 96.0f;

// Linear map onto 0..1: 0.5 Hz gives 0, 22050 Hz gives 1, and 60 Hz gives 59.5 / 22049.5, about
// 0.0027. Nothing is clamped, so a frequency outside that span would land outside 0..1.
constexpr float Hz(float hz) { return (hz - kLowestFrequency) / (kPresetNyquist - kLowestFrequency); }
// Linear map with 0 dB in the middle: -96 dB gives 0, 0 dB gives 0.5, 24 dB gives 120 / 192 =
// 0.625.
constexpr float Db(float db) { return (db + kGainRange) / (2.0f * kGainRange); }

// DTMF Lower and Upper Attenuation (30 dB) and the original rate, 44100 Hz
// as a fraction of 192 kHz.
constexpr float kDtmfAttenuation = 0.65625f;
// Has to name the same rate as kPresetNyquist, since the fractions from Hz() only mean their hertz
// at that rate.
constexpr float kOriginalRate = 0.2296875f;
// The display range most rows store; row 0 and the two timecode rows keep
// their own.
constexpr float kRangeStart = 0.000907029f;
constexpr float kRangeEnd = 1.0f;

// One preset in readable units. The table fills it by position, so reordering these members
// silently changes what the numbers in the rows mean. The two range members have defaults and may
// be left off the end.
struct Setting {
    float hz[6];
    float db[6];
    // Enable 1..6 as digits, notch 1 first.
    const char* enabled;
    // Stored in every row, also where amplifyAll is off.
    float fixedGainDb;
    // A choice of 0, 1 or 2, which Row() spreads over 0, 0.5 and 1.
    int width;
    // In the rows that turn this on, all six entries of db equal fixedGainDb.
    bool amplifyAll;
    bool ultraQuiet;
    float rangeStart = kRangeStart;
    float rangeEnd = kRangeEnd;
};

// Builds one complete row. The slots run 0-5 frequencies, 6-11 gains, 12-17 enables, then the
// single values from 18 to 28; a change to kNotchParameterCount needs matching assignments here,
// because a slot left out stays 0.
constexpr PresetRow<kNotchParameterCount> Row(const char* key, const Setting& s) {
    PresetRow<kNotchParameterCount> row{key, {}};
    for (int k = 0; k < 6; ++k) {
        row.values[k] = Hz(s.hz[k]);
        row.values[6 + k] = Db(s.db[k]);
        // Reads six characters without checking the length, so the string must have a digit for
        // each notch. Any character but '1' means off. A notch that is off still stores its
        // frequency and gain: "111100" keeps the numbers of notches 5 and 6.
        row.values[12 + k] = s.enabled[k] == '1' ? 1.0f : 0.0f;
    }
    row.values[18] = Db(s.fixedGainDb);
    row.values[19] = kDtmfAttenuation;
    row.values[20] = kDtmfAttenuation;
    row.values[21] = static_cast<float>(s.width) / 2.0f;
    row.values[22] = s.amplifyAll ? 1.0f : 0.0f;
    // This slot and the next are 0 in all presets; Setting has no member for them.
    row.values[23] = 0.0f;
    row.values[24] = 0.0f;
    row.values[25] = s.ultraQuiet ? 1.0f : 0.0f;
    // Stored beside the frequencies so that a row carries the rate its fractions were made at.
    row.values[26] = kOriginalRate;
    row.values[27] = s.rangeStart;
    row.values[28] = s.rangeEnd;
    return row;
}

// Short names for the two neighbouring bools at the end of a row: amplifyAll comes first,
// ultraQuiet second.
constexpr bool kOn = true;
constexpr bool kOff = false;

} // namespace

// The order of the rows is the order of the presets, and their number must agree with
// kNotchPresetCount: one too many does not compile. After the key come frequencies, gains, enable
// digits, fixed gain, width and the two switches. For the 100 Hz row that gives gain slots of 0
// (-96 dB) and five times 0.5 (0 dB), with only the first notch enabled.
const std::array<PresetRow<kNotchParameterCount>, kNotchPresetCount> kNotchPresets = {{
    Row("$$$/AudioComponents/DefaultPresetName=(Default)",
        {{60, 180, 300, 420, 540, 660}, {-25, -18, -12, -8, -3, -2}, "111111", 30, 0, kOff, kOff, 0.000884354f,
         0.999977f}),
    Row("$$$/AudioComponents/NotchPresets/100hz=100 Hz Elimination",
        {{100, 180, 300, 420, 540, 660}, {-96, 0, 0, 0, 0, 0}, "100000", 30, 2, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/200hzAndHarmonics=200 Hz and Harmonics (Heavy)",
        {{200, 400, 600, 800, 1000, 1200}, {-40, -32, -24, -16, -8, -4}, "111111", 30, 1, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/200hzAndOctaves=200 Hz and Octaves",
        {{200, 400, 800, 1600, 3200, 6400}, {-40, -32, -24, -20, -16, -12}, "111111", 30, 0, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/400hzAndHarmonics=400 Hz and Harmonics (Heavy)",
        {{400, 800, 1200, 1600, 2000, 2400}, {-40, -32, -24, -16, -8, -4}, "111111", 30, 1, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/400hzAndOctaves=400 Hz and Octaves",
        {{400, 800, 1600, 3200, 6400, 12800}, {-40, -32, -24, -20, -16, -12}, "111111", 30, 0, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/50hzAndHarmonics=50 Hz and Harmonics (Heavy)",
        {{50, 150, 250, 350, 450, 550}, {-40, -32, -24, -16, -8, -4}, "111111", 30, 2, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/50hzAndHarmonicsRemoval=50 Hz and Harmonics Removal",
        {{50, 150, 250, 350, 450, 550}, {-25, -18, -12, -8, -3, -2}, "111111", 30, 1, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/50hzAndLowerHarmonics=50 Hz and Lower Harmonics",
        {{50, 100, 150, 200, 250, 300}, {-40, -32, -24, -20, -16, -12}, "111111", 30, 1, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/50hzAndOctaves=50 Hz and Octaves",
        {{50, 100, 200, 400, 800, 1600}, {-40, -32, -24, -20, -16, -12}, "111111", 30, 0, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/60hzAndHarmonics=60 Hz and Harmonics (Heavy)",
        {{60, 180, 300, 420, 540, 660}, {-40, -32, -24, -16, -8, -4}, "111111", 30, 2, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/60hzAndHarmonicsRemoval=60 Hz and Harmonics Removal",
        {{60, 180, 300, 420, 540, 660}, {-25, -18, -12, -8, -3, -2}, "111111", 30, 1, kOff, kOff}),
    Row("$$$/AudioComponents/NotchPresets/60hzAndLowerHarmonics=60 Hz and Lower Harmonics",
        {{60, 120, 180, 240, 300, 360}, {-40, -32, -24, -20, -16, -12}, "111111", 30, 1, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/60hzAndOctaves=60 Hz and Octaves",
        {{60, 120, 240, 480, 960, 1920}, {-40, -32, -24, -20, -16, -12}, "111111", 30, 0, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/AandE=A's and E's",
        {{220, 329.6f, 440, 659.2f, 880, 1318.4f}, {24, 24, 24, 24, 24, 24}, "111111", 24, 0, kOn, kOn}),
    Row("$$$/AudioComponents/NotchPresets/Cmajor=C Major Chord",
        {{130.81f, 329.63f, 392, 523.25f, 659.26f, 783.99f}, {24, 24, 24, 24, 24, 24}, "111111", 24, 0, kOn, kOn}),
    Row("$$$/AudioComponents/NotchPresets/DTMFLower=DTMF Lower Tones Removal",
        {{697, 770, 852, 941, 1209, 1336}, {-24, -24, -24, -24, -24, -24}, "111100", -24, 1, kOn, kOn}),
    Row("$$$/AudioComponents/NotchPresets/DTMFUpper=DTMF Upper Tones Removal",
        {{852, 941, 1209, 1336, 1477, 1633}, {-24, -24, -24, -24, -24, -24}, "001111", -24, 1, kOn, kOn}),
    Row("$$$/AudioComponents/NotchPresets/Dreamy=Dreamy",
        {{261.63f, 293.66f, 329.63f, 369.99f, 415.3f, 466.16f}, {24, 24, 24, 24, 24, 24}, "111111", 24, 0, kOn,
         kOn}),
    Row("$$$/AudioComponents/NotchPresets/Eminor=E Minor Chord",
        {{164.81f, 392, 493.88f, 659.26f, 783.99f, 987.77f}, {24, 24, 24, 24, 24, 24}, "111111", 24, 0, kOn, kOn}),
    Row("$$$/AudioComponents/NotchPresets/IceCreamTruck=Ice Cream Truck",
        {{1000, 1333, 1500, 2000, 2666, 3000}, {25, 25, 25, 25, 25, 25}, "111111", 25, 2, kOn, kOff}),
    Row("$$$/AudioComponents/NotchPresets/CminorThirds=Minor Thirds from C",
        {{261.63f, 311.13f, 369.99f, 440, 523.25f, 622.25f}, {24, 24, 24, 24, 24, 24}, "111111", 24, 0, kOn, kOn}),
    Row("$$$/AudioComponents/NotchPresets/ReduceHighBleed=Reduce High Freq Timecode Bleed",
        {{11000, 12000, 13000, 15800, 16800, 17800}, {-40, -40, -40, -40, -40, -40}, "111111", -40, 0, kOn, kOn,
         0.0008125f, 0.999979f}),
    Row("$$$/AudioComponents/NotchPresets/ReduceLowBleed=Reduce Low Freq Timecode Bleed",
        {{1400, 2400, 3400, 6200, 7200, 8200}, {-40, -40, -40, -40, -40, -40}, "111111", -40, 0, kOn, kOn,
         0.0008125f, 0.999979f}),
    Row("$$$/AudioComponents/NotchPresets/Sibilance=Sibilance Softener (DeEsser)",
        {{5800, 6000, 6300, 6500, 7000, 8000}, {-30, -30, -30, -15, -15, -15}, "111100", -25, 0, kOff, kOn}),
    Row("$$$/AudioComponents/NotchPresets/WeaponizedDissonance=Weaponized Dissonance",
        {{80, 300, 500, 1000, 3000, 6000}, {40, 40, 40, 40, 40, 40}, "111111", 40, 0, kOn, kOn}),
    Row("$$$/AudioComponents/NotchPresets/CtoneScale=Whole Tone Scale from C",
        {{261.63f, 293.66f, 329.63f, 369.99f, 415.3f, 466.16f}, {24, 24, 24, 24, 24, 24}, "111111", 24, 0, kOn,
         kOn}),
    Row("$$$/AudioComponents/NotchPresets/CsharpToneScale=Whole Tone Scale from C Sharp",
        {{277.18f, 311.13f, 349.23f, 392, 440, 493.88f}, {24, 24, 24, 24, 24, 24}, "111111", 24, 0, kOn, kOn}),
}};

} // namespace kwc::components
