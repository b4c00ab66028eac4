#pragma once
// The record of the sound-removal kernels: their parameters and, per channel,
// the print of the sound to remove.
//
// A channel's print is a set of spectral templates: NumSoundBasis templates of
// FFTSize / 2 + 1 floats each, one after the other (template j holds bins
// [j (FFTSize/2 + 1), (j + 1)(FFTSize/2 + 1)) of the array). Each template is a
// magnitude spectrum raised to SpectralPower and scaled to sum to 1; together
// they are the non-negative basis in which the captured sound is written
// (DNZNoisePrint learns them). The noise length is the floats per channel
// array, so a print of K templates at FFT size F has K (F/2 + 1) of them.
#include <cstdint>

#include "dsp/core/StreamLimits.h"

namespace dsp::dnz {

inline constexpr int kMaxChannels = 32;
inline constexpr int kFileNameSize = 256;

// One channel's floats, owned. A new array has no data, 0 rows and 1 column.
class Array {
public:
    Array() = default;
    ~Array() { Release(); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // Replaces the data by rows x cols zeros (none when that is 0). Throws
    // std::runtime_error("Array::Alloc(): Error allocating memory") when the
    // memory cannot be had or the size is negative; the array then has no data.
    void Alloc();
    void Release();
    // Floats the data holds: rows x cols, or 0 without data.
    std::int64_t Size() const;

    float* data = nullptr;
    std::int32_t rows = 0;
    std::int32_t cols = 1;
};

struct DNZNONOISE {
    char fileName[kFileNameSize] = {};
    std::int32_t FFTSize = 0;
    std::uint8_t OutputNoiseOnly = 0;
    std::int32_t SampleInterval = 0;
    std::int32_t channelCount = 0;
    std::int32_t sampleRate = 0;
    std::int32_t NumSoundBasis = 0;
    std::int32_t SoundIterations = 0;
    std::int32_t NumBasis = 0;
    std::int32_t Iterations = 0;
    std::uint8_t hasNoisePrint = 0;
    std::uint8_t canRecalcNoisePrint = 0;
    float SpectralPower = 0.0f;
    float Emphasis = 0.0f;
    float Sparsity = 0.0f;
    float BinaryMask = 0.0f;
    std::uint8_t Wienerize = 0;
    std::uint8_t Suppression = 0;
    std::int32_t CleanMusicalNoise = 0;
    std::int32_t noiseLength = 0;
    Array channels[kMaxChannels];

    DNZNONOISE() = default;
    DNZNONOISE(const DNZNONOISE&) = delete;
    DNZNONOISE& operator=(const DNZNONOISE&) = delete;
};

// The library's defaults (those of the Sound Remover's default preset):
// FFT size 4096, interval 1024, 10 sound templates learned in 40 iterations,
// 10 free templates and 40 iterations per frame, power 1, emphasis 1, no
// sparsity, no binary mask, Wiener mask on, 44100 Hz, 2 channels, no print.
// The arrays are left as they are.
void SetDefaultParameter(DNZNONOISE& record);

// Copies every field of `source` into `target`. With `deep` the target's
// channel arrays become copies of the source's (an array of the right size is
// reused, any other released first); without it the target keeps its own.
// A failed allocation throws std::runtime_error; the target's fields are then
// copied and its arrays partly so. Copying a record onto itself does nothing.
void CopyNoNoise(const DNZNONOISE& source, DNZNONOISE& target, bool deep);

// Bins of a spectrum at `fftSize` (fftSize / 2 + 1), 0 for sizes below 2.
int BinsOf(int fftSize);

} // namespace dsp::dnz
