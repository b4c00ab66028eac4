/*
 * Builds the table of Generate Tones factory presets at load time. Row 0 is written out as a
 * complete set of normalized values, and the other thirteen rows are short lists of the parameters
 * that differ from it. BuildPresets copies row 0 into each preset and then lays that preset's list
 * over the copy, so an edit to row 0 reaches every preset that does not override the value. The
 * position in the row list decides the preset number, and the result is read-only afterwards.
 */
#include "components/generators/TonesPresets.h"

#include <span>

namespace kwc::components {

namespace {

// Row 0 in full, normalized for 48000 Hz (index 43), with a value below the
// preview switch at index 44.
constexpr std::array<float, kTonesParameterCount> kDefaultRow = {{
    0.0f, 0.018332925f, 0.018332925f, 0.0f, 0.0f, 0.00041666668f,
    0.00041666668f, 0.01f, 0.01f, 0.849485f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.849485f, 0.0f, 0.0f, 0.0f,
    0.0f, 1.0f, 0.8333333f, 1.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.00083333335f, 0.0016666667f, 0.0025f, 0.0033333334f,
    0.0041666664f, 0.00083333335f, 0.0016666667f, 0.0025f, 0.0033333334f, 0.0041666664f,
    0.75f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f,
    0.0f, 0.25f, 0.2296875f
}};

struct Difference {
    int index;
    float value;
};

// Every other row as its differences from row 0; each is normalized for
// 44100 Hz and leaves the preview off.
constexpr Difference kOneSecondPulses[] = {
    {0, 0.6666667f}, {1, 4.489798e-05f}, {2, 0.019954205f}, {5, 0.0f}, {6, 0.00045351475f}, {7, 0.5f}, {8, 0.5f},
    {9, 0.95f}, {43, 0.2296875f}, {44, 0.0f}
};
// Indices 7 and 8 have no entry, so this preset keeps row 0's 0.01 there.
constexpr Difference kBell[] = {
    {1, 0.009976875f}, {2, 0.019954205f}, {3, 9.0702946e-05f}, {5, 6.802721e-05f}, {6, 0.00045351475f}, {9, 0.95f},
    {10, 0.75f}, {11, 0.71315265f}, {12, 0.76124233f}, {13, 0.8802163f}, {23, 0.041666668f}, {27, 0.00085f},
    {28, 0.0008166667f}, {30, 0.005833333f}, {36, 1.0f}, {37, 1.0f}, {38, 1.0f}, {39, 1.0f}, {40, 1.0f},
    {43, 0.2296875f}, {44, 0.0f}
};
constexpr Difference kChord[] = {
    {1, 0.009976875f}, {2, 0.019954205f}, {5, 4.5351473e-05f}, {6, 0.00045351475f}, {9, 0.93333334f}, {10, 0.75f},
    {11, 0.8333333f}, {12, 0.8666667f}, {13, 0.9f}, {23, 0.09166667f}, {24, 4.5351473e-05f}, {27, 0.0010416666f},
    {28, 0.0012416667f}, {29, 0.0016666667f}, {30, 0.0021f}, {36, 1.0f}, {37, 1.0f}, {38, 1.0f}, {39, 1.0f},
    {40, 1.0f}, {43, 0.2296875f}, {44, 0.0f}
};
// Entries 27 to 29 equal those of Major Chord; change them together if the two are to stay alike.
constexpr Difference kChurchOrgan[] = {
    {0, 1.0f}, {1, 0.014965539f}, {2, 0.019954205f}, {5, 0.00045351475f}, {6, 0.00045351475f}, {9, 0.9f},
    {10, 0.9f}, {11, 0.9f}, {12, 0.9f}, {23, 0.25f}, {24, 4.5351473e-05f}, {27, 0.0010492424f}, {28, 0.0012484848f},
    {29, 0.0016666667f}, {37, 1.0f}, {38, 1.0f}, {39, 1.0f}, {43, 0.2296875f}, {44, 0.0f}
};
constexpr Difference kLinearSweep[] = {
    {1, 0.00090657634f}, {2, 0.90702945f}, {5, 0.00045351475f}, {6, 0.00045351475f}, {9, 0.9483334f}, {14, 0.95f},
    {19, 0.0f}, {43, 0.2296875f}, {44, 0.0f}
};
// The linear sweep plus one entry: index 42 goes from 0 to 1, and the rest is the same.
constexpr Difference kLogSweep[] = {
    {1, 0.00090657634f}, {2, 0.90702945f}, {5, 0.00045351475f}, {6, 0.00045351475f}, {9, 0.9483334f}, {14, 0.95f},
    {19, 0.0f}, {42, 1.0f}, {43, 0.2296875f}, {44, 0.0f}
};
constexpr Difference kMajorChord[] = {
    {1, 0.009976875f}, {2, 0.019954205f}, {5, 0.00045351475f}, {6, 0.00045351475f}, {9, 0.9f}, {10, 0.9f},
    {11, 0.9f}, {12, 0.9f}, {27, 0.0010492424f}, {28, 0.0012484848f}, {29, 0.0016666667f}, {37, 1.0f}, {38, 1.0f},
    {39, 1.0f}, {43, 0.2296875f}, {44, 0.0f}
};
// Differs from Major Chord only at index 27, with 0.0009908334 in place of 0.0010492424.
constexpr Difference kMinorChord[] = {
    {1, 0.009976875f}, {2, 0.019954205f}, {5, 0.00045351475f}, {6, 0.00045351475f}, {9, 0.9f}, {10, 0.9f},
    {11, 0.9f}, {12, 0.9f}, {27, 0.0009908334f}, {28, 0.0012484848f}, {29, 0.0016666667f}, {37, 1.0f}, {38, 1.0f},
    {39, 1.0f}, {43, 0.2296875f}, {44, 0.0f}
};
// Index 27 holds the value of Minor Chord and index 32 that of Major Chord, while 28 and 33, and
// likewise 29 and 34, are equal. Only the value that tells the two chords apart and the one at 30
// and 35 change between the sets.
constexpr Difference kMinorToMajor[] = {
    {0, 0.6666667f}, {1, 0.009976875f}, {2, 0.009976875f}, {5, 0.00045351475f}, {6, 0.00045351475f}, {7, 0.06f},
    {8, 0.5f}, {9, 0.9f}, {10, 0.9f}, {11, 0.9f}, {12, 0.9f}, {13, 0.58693784f}, {14, 0.9f}, {15, 0.9f}, {16, 0.9f},
    {17, 0.9f}, {18, 0.8011386f}, {19, 0.0f}, {21, 0.975f}, {23, 0.055555556f}, {27, 0.0009908334f},
    {28, 0.0012484848f}, {29, 0.0016666667f}, {30, 0.0018241666f}, {32, 0.0010492424f}, {33, 0.0012484848f},
    {34, 0.0016666667f}, {35, 0.0018825001f}, {37, 1.0f}, {38, 1.0f}, {39, 1.0f}, {40, 1.0f}, {42, 1.0f},
    {43, 0.2296875f}, {44, 0.0f}
};
constexpr Difference kModulateExistingAudio[] = {
    {1, 9.024947e-05f}, {2, 0.019954205f}, {5, 0.0f}, {6, 0.00045351475f}, {9, 0.98333335f}, {25, 0.33333334f},
    {43, 0.2296875f}, {44, 0.0f}
};
// Entries 27 to 30 lie within about half a percent of row 0's value at index 26, which this preset
// keeps.
constexpr Difference kNoteDeep[] = {
    {1, 0.0054417257f}, {2, 0.0054417257f}, {5, 0.00045351475f}, {6, 0.00045351475f}, {9, 0.9f}, {10, 0.8666667f},
    {11, 0.8333333f}, {12, 0.8333333f}, {13, 0.8333333f}, {14, 0.9f}, {15, 0.8666667f}, {16, 0.8333333f},
    {17, 0.8333333f}, {18, 0.9f}, {19, 0.0f}, {23, 0.25f}, {24, 0.00013605443f}, {27, 0.0008341667f},
    {28, 0.0008358333f}, {29, 0.00083750003f}, {30, 0.00083499996f}, {32, 0.00125f}, {33, 0.0019441666f},
    {34, 0.0020833332f}, {35, 0.002775f}, {37, 1.0f}, {38, 1.0f}, {39, 1.0f}, {40, 1.0f}, {42, 1.0f},
    {43, 0.2296875f}, {44, 0.0f}
};
constexpr Difference kOutOfControl[] = {
    {1, 0.019954205f}, {2, 0.019954205f}, {3, 4.5351473e-05f}, {4, 0.0045351475f}, {5, 4.5351473e-05f},
    {6, 0.00045351475f}, {9, 0.9741667f}, {10, 0.2f}, {11, 0.2f}, {12, 0.2f}, {13, 0.2f}, {14, 0.9741667f},
    {15, 0.8f}, {16, 0.8f}, {17, 0.8f}, {18, 0.8f}, {19, 0.0f}, {23, 0.18055555f}, {24, 9.0702946e-05f},
    {27, 0.00083333335f}, {28, 0.00083333335f}, {29, 0.00083333335f}, {30, 0.00083333335f}, {32, 0.0008583333f},
    {33, 0.006666667f}, {34, 0.008333333f}, {35, 0.001f}, {37, 1.0f}, {38, 1.0f}, {39, 1.0f}, {40, 1.0f},
    {43, 0.2296875f}, {44, 0.0f}
};
// The same as Modulate Existing Audio except for index 1.
constexpr Difference kTremolo[] = {
    {1, 0.00040770991f}, {2, 0.019954205f}, {5, 0.0f}, {6, 0.00045351475f}, {9, 0.98333335f}, {25, 0.33333334f},
    {43, 0.2296875f}, {44, 0.0f}
};

// The span only points at one of the constant arrays above, so a row must not be given a temporary
// list.
struct Row {
    const char* nameKey;
    std::span<const Difference> differences;
};

// Element i becomes preset i + 1, because row 0 is not listed here. Moving a row therefore
// renumbers the presets. A missing row would still compile and leave a null name key with no
// differences.
const Row kRows[kTonesPresetCount - 1] = {
    {"$$$/AudioComponents/GenerateTonesPresets/1SecondPulses=1 Second Pulses", kOneSecondPulses},
    {"$$$/AudioComponents/GenerateTonesPresets/Bell=Bell", kBell},
    {"$$$/AudioComponents/GenerateTonesPresets/Chord=Chord", kChord},
    {"$$$/AudioComponents/GenerateTonesPresets/ChurchOrgan=Church Organ", kChurchOrgan},
    {"$$$/AudioComponents/GenerateTonesPresets/LinearSweep=Linear Sweep (20 Hz-20 kHz)", kLinearSweep},
    {"$$$/AudioComponents/GenerateTonesPresets/LogSweep=Log Sweep (20 Hz-20 kHz)", kLogSweep},
    {"$$$/AudioComponents/GenerateTonesPresets/MajorChord=Major Chord", kMajorChord},
    {"$$$/AudioComponents/GenerateTonesPresets/MinorChord=Minor Chord", kMinorChord},
    {"$$$/AudioComponents/GenerateTonesPresets/MinorToMajor=Minor to Major", kMinorToMajor},
    {"$$$/AudioComponents/GenerateTonesPresets/ModulateExistingAudio=Modulate Existing Audio", kModulateExistingAudio},
    {"$$$/AudioComponents/GenerateTonesPresets/NoteDeep=Note Deep", kNoteDeep},
    {"$$$/AudioComponents/GenerateTonesPresets/OutOfControl=Out Of Control", kOutOfControl},
    {"$$$/AudioComponents/GenerateTonesPresets/Tremolo=Tremolo", kTremolo},
};

// Returns the finished table by value, so nothing can see it half filled through this function.
std::array<PresetRow<kTonesParameterCount>, kTonesPresetCount> BuildPresets() {
    std::array<PresetRow<kTonesParameterCount>, kTonesPresetCount> presets{};
    presets[0] = {"$$$/AudioComponents/DefaultPresetName=(Default)", kDefaultRow};
    // Starts at 1 because the default is already in place: r = 2 takes kRows[1], which is Bell.
    for (std::size_t r = 1; r < kTonesPresetCount; ++r) {
        presets[r] = {kRows[r - 1].nameKey, kDefaultRow};
        // Must follow the copy of row 0, which would otherwise wipe out the differences. If a list
        // named an index twice, the later entry would win.
        for (const Difference& d : kRows[r - 1].differences)
            presets[r].values[static_cast<std::size_t>(d.index)] = d.value;
    }
    return presets;
}

} // namespace

// Filled during static initialization, so code that runs before main in another source file must
// not rely on it. The extern declaration in the header gives this const object external linkage.
const std::array<PresetRow<kTonesParameterCount>, kTonesPresetCount> kTonesPresets = BuildPresets();

} // namespace kwc::components
