#pragma once
// The noise record of the noise-print reduction kernels: parameters, the
// captured noise print of every channel and the reduction curve sampled per
// frequency bin.
//
// The noise print of a channel is three tables of FFT-size doubles, each a
// magnitude per bin in amplitude-spectrum units (a sine of amplitude a centred
// on bin k reads a there, so 20 log10 gives dBFS; bin k and bin N - k hold the
// same value):
//   A - the noise's level: the root-mean-square magnitude of the bin over the
//       captured frames;
//   B - the quiet edge of the noise: A lowered by the spread (one standard
//       deviation) of the bin's level in dB;
//   C - the loud edge: A raised by the same spread.
// A print captured by CaptureNoisePrint fills them; a loaded profile may bring
// any values.
//
// Arrays are owned by the record and made by AllocateArrays for the sizes the
// record holds at that moment; the sizes they were made for are kept beside
// them, so that later changes of the size fields (a loaded profile stores the
// snapshot count without reallocating) never make FreeArrays or a copy walk
// past an array.
#include <cstdint>

#include "dsp/core/StreamLimits.h"

namespace dsp::nonoise {

inline constexpr int kFileNameSize = 256;

struct NONOISE {
    double curveOffset = 0.0; // added to the curve value to give the threshold position
    char fileName[kFileNameSize] = {};
    std::int16_t fftSize = 0;
    std::int32_t snapshots = 0;
    std::int16_t parameter3 = 0;
    std::int32_t sampleRate = 0;
    std::int16_t channelCount = 0;
    std::uint16_t headerWord1 = 0;
    std::uint16_t headerWord2 = 0;

    // One value per channel each: the frames that went into the channel's
    // print, and the print's broadband level (root-mean-square amplitude).
    double* capturedFrames = nullptr;
    double* printLevel = nullptr;

    // Per channel, fftSize doubles each (see the top of this file).
    double** tableA = nullptr;
    double** tableB = nullptr;
    double** tableC = nullptr;

    double parameter6 = 0.0;
    double parameter5 = 0.0;
    std::int16_t outputMode = 1; // 1 passes the reduced signal, 2 the noise only
    std::uint8_t logPlot = 0;
    double parameter8 = 0.0;
    double parameter2 = 0.0;
    std::uint8_t hasNoisePrint = 0;

    // The reduction curve per bin, at least fftSize / 2 + 1 entries.
    float* curveTable = nullptr;

    // What the arrays above were made for (0 when there are none).
    int allocatedFFTSize = 0;
    int allocatedChannels = 0;
    int allocatedSnapshots = 0;
};

// The stored form of the parameters and the curve: 576 bytes, little-endian,
// no padding; the layout of a noise profile's settings block.
struct NRPROFILEDATA2 {
    static constexpr int kMaxPoints = 64;
    static constexpr double kPositionScale = 16384.0;
    static constexpr double kLevelScale = 2000.0;

    double parameter3;
    double parameter5;
    double parameter6;
    double curveOffset;
    std::uint8_t logPlot;
    std::uint8_t reserved1[3];
    std::int32_t snapshots;
    std::int32_t pointCount;
    std::int32_t points[kMaxPoints][2]; // position x 16384, level x 2000
    std::int32_t reserved2;
    double parameter8;
    double parameter2;
};
static_assert(sizeof(NRPROFILEDATA2) == 576);
// The older 560-byte block ends before parameter 8.
inline constexpr int kProfileBlockSize = 576;
inline constexpr int kShortProfileBlockSize = 560;

// The defaults: FFT size 4096, output mode 1, parameter 2 = 65, parameter 3 =
// 7, 4000 snapshots, parameter 5 = 1, parameter 6 = 0, curve offset 1,
// parameter 8 = 40, linear plot, 44100 Hz, 2 channels. Arrays and the
// noise-print flag are left alone.
void SetDefaultParameter(NONOISE& record);

// Releases whatever the record owns, then makes zero-filled arrays for its
// FFT size and channel count (a size below 1 counts as 1, channels above
// kMaxChannels as kMaxChannels). Throws std::bad_alloc when memory runs out;
// the record then owns no arrays.
void AllocateArrays(NONOISE& record);
// Releases the arrays; the record then owns none. Safe to repeat.
void FreeArrays(NONOISE& record);

// Forgets the record's arrays without releasing them, for a record whose
// arrays another one has taken over.
void DetachArrays(NONOISE& record);

// Copies every field of src into dst. With deep true dst gets arrays of its
// own holding the same values; they are built before dst's previous arrays
// are released, so on std::bad_alloc dst is left as it was. With deep false
// dst shares src's arrays (and must not free them). Copying a record onto
// itself does nothing.
void CopyNoNoise(const NONOISE& src, NONOISE& dst, bool deep);

} // namespace dsp::nonoise
