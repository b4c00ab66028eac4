#pragma once
// What Automatic and Manual Pitch Correction share about their engine: the
// descriptions of its first parameters, and the selection and play position
// it learns from the host.
#include <cstdint>

#include "dsp/pitch/PitchCorrectDSP.h"
#include "framework/ParameterInfo.h"
#include "framework/Types.h"

namespace kwc::components {

struct PitchCorrectRow {
    const char* key;
    const char* unit;
    int unitKind;
    bool automatable;
};

// Reference Channel, FFT Size and Preview Mode, described alike by both.
inline constexpr int kSharedPitchCorrectRows = 3;
extern const PitchCorrectRow kSharedPitchCorrectRow[kSharedPitchCorrectRows];

// The engine's bounds of a parameter, except Preview Mode: -0.5 to 1.5.
void PitchCorrectBounds(const dsp::PitchCorrectDSP& engine, int index, float& lo, float& hi);

// A linear description of an engine parameter (display arguments 1 and 6).
template <typename Info = GenericParameterInfo>
boost::intrusive_ptr<GenericParameterInfo> MakePitchCorrectInfo(const dsp::PitchCorrectDSP& engine, int index,
                                                                const PitchCorrectRow& row) {
    float lo = 0.0f, hi = 0.0f;
    PitchCorrectBounds(engine, index, lo, hi);
    return new Info(LocalizeString(row.key), AsciiToUTF16String(row.unit), AudioFilterParameterInfoUnit(row.unitKind),
                    index, lo, hi, row.automatable, false, 1, 6);
}

// A host position or length in whole samples, truncated; 0 when it is not a
// finite number within the 64-bit range.
std::int64_t WholeSamples(double samples);

// On the host's Resume: the selection's start and length, Initialize (false,
// automatic), then the engine's Resume.
void ResumePitchCorrectEngine(const AudioFilter& host, dsp::PitchCorrectDSP& engine, bool automatic);

// On the host's Suspend: the engine's Suspend, and Preview Mode left at 1.
void SuspendPitchCorrectEngine(AudioFilter& host, dsp::PitchCorrectDSP& engine);

// SetSampleRate of a component and its engine: nothing for the current rate.
void SetPitchCorrectRate(AudioFilter& host, dsp::PitchCorrectDSP& engine, float rate);

} // namespace kwc::components
