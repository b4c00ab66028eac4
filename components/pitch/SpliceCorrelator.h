#pragma once
// Correlation search of the high-precision splice stretcher: finds the offset
// within a span of a candidate window at which its first `overlap` samples
// match a reference (the tail of the window laid before it) best, by the
// smallest squared distance after gain compensation. The cross-correlation
// for every offset comes from FFTs (reversed reference times candidate), the
// candidate energies from running sums, so a search of n offsets costs three
// transforms per channel instead of n dot products.
//
// The search remembers its last answer: it looks first around the offset the
// last two answers predict, widens to the whole span only when that does
// worse than last time, and after a near-silent search it explores a random
// stretch of the span.
#include <cstdint>
#include <vector>

#include "dsp/fft/IppFFT.h"

namespace kwc::components {

// The smallest power of two not below n, and 256 for n below 256.
std::int32_t NextPowerOfTwo(std::int64_t n);

class SpliceCorrelator {
public:
    // For searches over at most `span` offsets with overlaps of at most
    // `overlap` samples on `channels` channels. Throws std::bad_alloc when
    // memory fails; IsReady tells whether the transform could be planned.
    SpliceCorrelator(std::int32_t span, std::int32_t overlap, std::int32_t channels);

    bool IsReady() const { return ready; }
    std::int32_t GetFFTSize() const { return fftSize; }

    // The offset in [0, span) of the window channels at which they continue
    // the reference channels best. `weight` tells how the two are expected to
    // differ in level (the mean stretch factor at the finest precision, else
    // 1) and sets the gain compensation.
    std::int32_t FindBestOffset(const float* const* window, const float* const* reference, std::int32_t span,
                                std::int32_t overlap, double weight);

    // The first offset in [0, span) with the smallest distance between the
    // reference and the window from there on, one of them scaled by w (the
    // window when candidateScaled). Reports the smallest and the largest
    // distance. A request beyond the sizes given at construction answers 0
    // with a smallest distance of 1e18.
    std::int32_t SearchOffsets(const float* const* window, const float* const* reference, std::int32_t span,
                               std::int32_t overlap, float w, bool candidateScaled, float& smallest, float& largest);

private:
    // 0 .. 32767, the C library's classic generator, the same on every platform.
    std::int32_t NextRandom();

    std::vector<float> cumulativeEnergy;
    std::vector<float> candidateReal, candidateImag;
    std::vector<float> referenceReal, referenceImag;
    std::vector<float> correlation;
    std::int32_t fftSize = 0;
    std::int32_t channelCount = 0;
    std::int32_t previousBest = 0;
    std::int32_t previousDelta = 0;
    float previousScore = 0.0f;
    float level = 0.0f;
    dsp::IppFFT32 fft;

    std::int32_t spanCapacity = 0;
    std::int32_t overlapCapacity = 0;
    std::uint32_t randomState = 1;
    bool ready = false;
};

} // namespace kwc::components
