#include "components/pitch/PitchCorrectParameterInfo.h"

#include <cmath>

namespace kwc::components {
namespace {

constexpr const char* kNotesAboveA[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
constexpr int kLastKey = 11;

// x truncated to an unsigned integer as the display reads it: NaN and
// negative values (which wrap when converted) and values beyond `last` give
// `last`.
int Truncated(float x, int last) {
    if (!(x >= 0.0f) || x >= static_cast<float>(last)) return last;
    return static_cast<int>(x);
}

} // namespace

UTF16String NoteName(int semitonesAboveA) {
    return AsciiToUTF16String(kNotesAboveA[((semitonesAboveA % 12) + 12) % 12]);
}

UTF16String KeyParameterInfo::GetParameterString(float normalized) const {
    const int k = Truncated(normalized * 11.0f + 0.5f, kLastKey);
    return NoteName((14 - k) % 12);
}

UTF16String ScaleParameterInfo::GetParameterString(float normalized) const {
    switch (Truncated(normalized * 3.0f, 2)) {
    case 0: return LocalizeString("$$$/Effects/PitchCorrect/ScaleParamMajor=Major");
    case 1: return LocalizeString("$$$/Effects/PitchCorrect/ScaleParamMinor=Minor");
    default: return LocalizeString("$$$/Effects/PitchCorrect/ScaleParamChromatic=Chromatic");
    }
}

} // namespace kwc::components
