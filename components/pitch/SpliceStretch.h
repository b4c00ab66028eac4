#pragma once
// Splice stretching: the library's own time-domain change of duration at an
// unchanged pitch. The input is cut into short pieces that are laid out again
// at new places of the output, repeating material to lengthen it and dropping
// material to shorten it, with a crossfade at every joint.
//
// Low precision lays fixed segments of a splice period at fixed places with
// fixed-point crossfades. High precision places overlapping windows along the
// stretch law and searches, by an FFT cross-correlation (SpliceCorrelator),
// the input offset at which each window continues the one before it best.
//
// Both read through the engine's reader and write through its writer, or meet
// the varying-ratio resampler, which the pitch methods (PitchSplice.h) put in
// front of them or behind them. They stop between blocks once the run stops.
#include <cstdint>

#include "components/pitch/RESAMP.h"
#include "components/pitch/ResamplerEngine.h"
#include "components/pitch/VaryingSpeed.h"

namespace kwc::components {

// The engine's values the splice methods read, beyond those of varying speed.
struct SpliceSettings : VaryingSpeedSettings {
    bool preservePitch = true;       // stretch by the stretch amounts; off: by the pitch shifts' ratios
    double splicingFrequency = 52.0; // Hz, splices per second
    double overlapping = 34.0;       // percent of a splice spent crossfading
    double pitchShift = 0.0;         // semitones
    double finalPitchShift = 0.0;    // semitones, reached at the end when gliding
    std::int32_t sampleRate = 44100;
};

// The answer of a high-precision method that cannot run: fewer than two
// windows fit the selection, or a window would be too long.
inline constexpr int kSpliceRefused = 1;

// Frequency ratio of a shift by `semitones`: 2^(semitones / 12), narrowed to float.
double PitchRatio(double semitones);

// The stretch factors at the start and the end of a pass from `first`:
// percent / 100 with Preserve Pitch on, the pitch ratios otherwise; the end's
// equals the start's without gliding, and a pass that starts inside a gliding
// selection starts at the factor reached there.
struct StretchFactors {
    double initial = 1.0;
    double final = 1.0;
};
StretchFactors SpliceFactors(const SpliceSettings& settings, std::int64_t first);

// Output frames for `inputFrames` input frames stretched from factor r0 to r1:
// trunc(T x (r0 + r1) / 2 + 0.5).
std::int64_t SplicedLength(const StretchFactors& factors, std::int64_t inputFrames);

// How a splice stretcher meets the resampler: with none it reads the reader
// and writes the writer; with one and `pull` clear it pushes its output
// through the resampler (and flushes it with the input from `last`); with
// `pull` set it reads the resampler's output frames as its input.
struct SpliceRoute {
    RESAMP* resampler = nullptr;
    bool pull = false;
};

// Low precision over input frames [first, last]: writes `outputLength`
// frames, or SplicedLength when 0. Answers 0.
int SpliceStretch(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first, std::int64_t last,
                  std::int64_t outputLength, SpliceRoute route = {});

// High precision, the same; answers kSpliceRefused, having written nothing,
// for a selection too short for two windows or a window too long.
int SpliceStretchPrecise(ResamplerEngine& engine, const SpliceSettings& settings, std::int64_t first,
                         std::int64_t last, std::int64_t outputLength, SpliceRoute route = {});

} // namespace kwc::components
