/*
 * Manages the noise reduction record and the float arrays that hold its channels' prints. An Array
 * owns its buffer: the dimensions are set first, Alloc then sizes the buffer from them, and Size
 * reports zero while there is none. CopyNoNoise copies the settings and, when asked for a deep
 * copy, each channel's array too.
 */
#include "dsp/restoration/DynamicNoise.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace dsp::dnz {

// Drops the old contents and returns a zeroed buffer. A zero dimension is no error and leaves data
// null.
void Array::Alloc() {
    Release();
    // Widened before multiplying: 70000 by 70000 is 4,900,000,000, which does not fit in 32 bits.
    const std::int64_t count = static_cast<std::int64_t>(rows) * static_cast<std::int64_t>(cols);
    if (count < 0) throw std::runtime_error("Array::Alloc(): Error allocating memory");
    if (count == 0) return;
    data = new (std::nothrow) float[static_cast<std::size_t>(count)]();
    if (!data) throw std::runtime_error("Array::Alloc(): Error allocating memory");
}

// Leaves rows and cols as they are, which is why Size has to look at data as well.
void Array::Release() {
    delete[] data;
    data = nullptr;
}

std::int64_t Array::Size() const {
    return data ? static_cast<std::int64_t>(rows) * static_cast<std::int64_t>(cols) : 0;
}

// Does not touch the channel arrays; it only marks the print as absent.
void SetDefaultParameter(DNZNONOISE& r) {
    r.fileName[0] = '\0';
    r.FFTSize = 4096;
    r.OutputNoiseOnly = 0;
    r.SpectralPower = 1.0f;
    r.SampleInterval = 1024;
    r.NumSoundBasis = 10;
    r.SoundIterations = 40;
    r.NumBasis = 10;
    r.Iterations = 40;
    r.Emphasis = 1.0f;
    r.Sparsity = 0.0f;
    r.BinaryMask = 0.0f;
    r.Wienerize = 1;
    r.Suppression = 0;
    r.CleanMusicalNoise = 0;
    r.channelCount = 2;
    r.sampleRate = 44100;
    r.hasNoisePrint = 0;
    r.canRecalcNoisePrint = 0;
    r.noiseLength = 0;
}

// A shallow copy takes over noiseLength and the print flags but leaves the target's arrays
// unchanged.
void CopyNoNoise(const DNZNONOISE& s, DNZNONOISE& t, bool deep) {
    if (&s == &t) return;
    std::memcpy(t.fileName, s.fileName, sizeof t.fileName);
    t.fileName[kFileNameSize - 1] = '\0';
    t.FFTSize = s.FFTSize;
    t.OutputNoiseOnly = s.OutputNoiseOnly;
    t.SampleInterval = s.SampleInterval;
    t.channelCount = s.channelCount;
    t.sampleRate = s.sampleRate;
    t.NumSoundBasis = s.NumSoundBasis;
    t.SoundIterations = s.SoundIterations;
    t.NumBasis = s.NumBasis;
    t.Iterations = s.Iterations;
    t.hasNoisePrint = s.hasNoisePrint;
    t.canRecalcNoisePrint = s.canRecalcNoisePrint;
    t.SpectralPower = s.SpectralPower;
    t.Emphasis = s.Emphasis;
    t.Sparsity = s.Sparsity;
    t.BinaryMask = s.BinaryMask;
    t.Wienerize = s.Wienerize;
    t.Suppression = s.Suppression;
    t.CleanMusicalNoise = s.CleanMusicalNoise;
    t.noiseLength = s.noiseLength;
    if (!deep) return;
    for (int c = 0; c < kMaxChannels; ++c) {
        const Array& from = s.channels[c];
        Array& to = t.channels[c];
        if (!from.data) {
            to.Release();
            to.rows = from.rows;
            to.cols = from.cols;
            continue;
        }
        // A buffer with the same element count is reused even if its shape differs, such as 2 by 6
        // for 3 by 4; the dimensions are therefore set again below.
        if (to.Size() != from.Size() || !to.data) {
            to.rows = from.rows;
            to.cols = from.cols;
            to.Alloc();
        }
        to.rows = from.rows;
        to.cols = from.cols;
        std::copy(from.data, from.data + from.Size(), to.data);
    }
}

// The bins from zero up to half the rate: 4096 gives 2049. Sizes below 2 give 0.
int BinsOf(int fftSize) { return fftSize >= 2 ? fftSize / 2 + 1 : 0; }

} // namespace dsp::dnz
