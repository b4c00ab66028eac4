#pragma once
// The two descriptions of the pitch correction that show a word rather than
// a number: the key as a note name and the scale by name. Everything else is
// GenericParameterInfo's.
#include "framework/ParameterInfo.h"

namespace kwc::components {

// The name of the note `semitones` above A (A, A#, B, C ... G#); any integer
// is taken modulo 12.
UTF16String NoteName(int semitonesAboveA);

class KeyParameterInfo : public GenericParameterInfo {
public:
    using GenericParameterInfo::GenericParameterInfo;
    ~KeyParameterInfo() override = default;
    // k = normalized x 11 + 0.5 truncated (negative values and above 11 as
    // 11); the key runs downward from B (k = 0) through A (k = 2) to C (k = 11).
    UTF16String GetParameterString(float normalized) const override;
};

class ScaleParameterInfo : public GenericParameterInfo {
public:
    using GenericParameterInfo::GenericParameterInfo;
    ~ScaleParameterInfo() override = default;
    // Major below one third, Minor below two thirds, Chromatic from there on.
    UTF16String GetParameterString(float normalized) const override;
};

} // namespace kwc::components
