#pragma once
// The record of the hiss-reduction kernels: their parameters and, per channel,
// the measured noise floor and the gain table (the threshold) they gate by.
//
// Both arrays hold FFT size / 2 + 1 entries per channel, in amplitude units (a
// sine of amplitude a on a bin reads a, so 20 log10 gives dBFS):
//   noise spectra - doubles, the noise floor each kernel measures in its
//                   channel and keeps up to date (written while it plays:
//                   read and write them through std::atomic_ref);
//   gain tables   - floats, the level per bin below which a kernel reduces.
// AllocateArrays makes them, zero-filled, for the sizes the record holds and
// remembers those sizes, so that FreeArrays and every reader walk exactly what
// was made whatever the size fields say later.
#include <cstdint>

namespace dsp::nohiss {

struct NOHISS {
    float gainOffset = 0.0f; // dB added to every gain-table entry
    std::int32_t fftSize = 0;
    std::int16_t parameter3 = 0; // smoothing: bins each side and frames (see NoHissProcess.h)
    std::int32_t sampleRate = 0;
    std::int32_t channelCount = 0;
    float parameter4 = 0.0f;       // transition width above the threshold, dB
    std::int32_t outputMode = 1;   // 1 the reduced signal, 2 the hiss only
    float parameter6 = 0.0f;       // depth of the reduction, dB
    float parameter2 = 0.0f;       // amount of the depth applied, percent
    std::int32_t bandCount = 0;

    double** noiseSpectra = nullptr;
    float** gainTables = nullptr;
    std::int32_t allocatedFFTSize = 0;
    std::int32_t allocatedChannels = 0;

    NOHISS() = default;
    NOHISS(const NOHISS&) = delete;
    NOHISS& operator=(const NOHISS&) = delete;
};

// Defaults (those of the Hiss Reduction default preset): FFT size 4096, mode
// 1, 65 %, smoothing 5, transition 7 dB, offset 8 dB, depth 24 dB, 44100 Hz,
// 2 channels, 14 bands. The arrays are left as they are.
void SetDefaultParameter(NOHISS& record);
// Frees the arrays, then makes them for the record's FFT size and channel
// count (none for a size below 1 or a count outside 1..32). Throws
// std::bad_alloc, leaving the record without arrays.
void AllocateArrays(NOHISS& record);
void FreeArrays(NOHISS& record);
// Entries per channel of the arrays as made (0 without arrays).
int AllocatedBins(const NOHISS& record);

} // namespace dsp::nohiss
