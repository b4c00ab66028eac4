/*
 * Scores each offset by expanding the squared distance into reference energy plus window energy
 * minus twice their correlation. FindBestOffset chooses the gain and the range from what the
 * previous call left behind, SearchOffsets scores that range, and the outcome becomes the state
 * for the next call. Calls on one object must therefore follow the order of the splices. The work
 * buffers are shared by the searches too, so two searches must not run on one object at once.
 */
#include "components/pitch/SpliceCorrelator.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/StreamLimits.h"
#include "vec/Vector.h"

namespace kwc::components {

namespace {

// A search whose largest distance stays below this (squared 0.61 x 1000,
// level below 2^-11) saw next to silence: the next one explores at random.
constexpr float kQuietLevel = 0.0006103515625f;
// Half the width of the search around the predicted offset.
constexpr std::int32_t kNear = 125;
// The random exploration covers this many offsets, kept clear of the span's end.
constexpr std::int32_t kExploreWidth = 200;
constexpr std::int32_t kExploreKeepOff = 210;

} // namespace

// Sizes of 256 and 257 give 256 and 512. n must not exceed 2^30, since the next power does not fit
// the 32-bit result.
std::int32_t NextPowerOfTwo(std::int64_t n) {
    if (n < 256) return 256;
    std::int64_t p = 256;
    while (p < n) p *= 2;
    return static_cast<std::int32_t>(p);
}

SpliceCorrelator::SpliceCorrelator(std::int32_t span, std::int32_t overlap, std::int32_t channels)
    : channelCount(channels), spanCapacity(std::max(span, 0)), overlapCapacity(std::max(overlap, 0)) {
    // The transform is shorter than the full convolution, but the wrapped part lands only below
    // index overlap - 1, where reading starts. With span 6000 and overlap 2000 the size is 8192;
    // the convolution ends at index 9998, which wraps to 1806, below 1999.
    fftSize = NextPowerOfTwo(std::int64_t(spanCapacity) + overlapCapacity);
    const auto size = static_cast<std::size_t>(fftSize);
    cumulativeEnergy.assign(static_cast<std::size_t>(spanCapacity + overlapCapacity + 1), 0.0f);
    candidateReal.assign(size, 0.0f);
    candidateImag.assign(size, 0.0f);
    referenceReal.assign(size, 0.0f);
    referenceImag.assign(size, 0.0f);
    correlation.assign(static_cast<std::size_t>(spanCapacity), 0.0f);
    // The channel limit matters because FindBestOffset keeps its shifted pointers in an array of
    // kMaxChannels entries.
    ready = channels > 0 && channels <= dsp::kMaxChannels && fft.Init(fftSize);
}

std::int32_t SpliceCorrelator::NextRandom() {
    // Unsigned arithmetic makes the overflow wrap in a defined way. From the starting state 1 the
    // first answer is 16838, and a new object repeats the same sequence.
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<std::int32_t>((randomState / 65536u) % 32768u);
}

std::int32_t SpliceCorrelator::FindBestOffset(const float* const* window, const float* const* reference,
                                              std::int32_t span, std::int32_t overlap, double weight) {
    // How far apart the levels may be: the window is scaled when it is the
    // quieter one (a shortening stretch), the reference otherwise.
    float w = 1.0f;
    bool candidateScaled = true;
    if (weight != 1.0) {
        if (weight >= 1.0) {
            // A weight of 2 gives about 2.4; the cap of 4 takes hold from a weight of about 5.5.
            w = static_cast<float>(std::min(1.7 * std::sqrt(weight), 4.0));
            candidateScaled = false;
        } else {
            // A weight of 0.5 gives about 8.49, just below the cap, so stronger shortening hardly
            // raises the gain further.
            w = static_cast<float>(std::min(1.5 * std::pow(1.0 / weight, 2.5), 8.5));
        }
    }

    // Assumes that the offset moves by the same step again: answers of 300 and then 340 predict
    // 380, which narrows the search to 255 up to but not including 505. Near either end of the
    // span the whole span is searched instead.
    const std::int32_t predicted = previousBest + previousDelta;
    std::int32_t lo = 0, hi = span;
    if (predicted <= span - kNear && predicted >= kNear) {
        lo = predicted - kNear;
        hi = predicted + kNear;
    }
    bool random = false;
    // The level starts at 0, so the first search explores as well if the span allows. A span of
    // 251 leaves 41 possible starts, and hi stays at least 11 below the span.
    if (level < kQuietLevel && span >= 251) {
        lo = NextRandom() % (span - kExploreKeepOff);
        hi = lo + kExploreWidth;
        random = true;
    }

    const float* shifted[dsp::kMaxChannels];
    // SearchOffsets counts from the shifted pointers, so lo has to be added back to its answer.
    for (std::int32_t c = 0; c < channelCount; ++c) shifted[c] = window[c] + lo;
    float smallest = 0.0f, largest = 0.0f;
    std::int32_t best = lo + SearchOffsets(shifted, reference, hi - lo, overlap, w, candidateScaled, smallest, largest);
    // A narrow search that does worse than the last one may have lost the track.
    if (!random && lo != 0 && hi != span && smallest > 1.01f * previousScore)
        best = SearchOffsets(window, reference, span, overlap, w, candidateScaled, smallest, largest);

    level = std::sqrt(largest) / 1000.0f;
    previousScore = smallest;
    // The step must be taken before previousBest is overwritten, or it would always be 0.
    previousDelta = best - previousBest;
    previousBest = best;
    return best;
}

std::int32_t SpliceCorrelator::SearchOffsets(const float* const* window, const float* const* reference,
                                             std::int32_t span, std::int32_t overlap, float w, bool candidateScaled,
                                             float& smallest, float& largest) {
    smallest = 1e18f;
    largest = 0.0f;
    if (!ready || span <= 0 || overlap <= 0 || span > spanCapacity || overlap > overlapCapacity ||
        span + overlap > fftSize)
        return 0;
    const std::int32_t n = span, lx = overlap, size = fftSize;
    const float energyScale = candidateScaled ? w * w : 1.0f;
    vec::Zero(cumulativeEnergy.data(), n + lx + 1);
    vec::Zero(correlation.data(), n);
    double referenceEnergy = 0.0;
    for (std::int32_t c = 0; c < channelCount; ++c) {
        const float* b = window[c];
        const float* r = reference[c];
        double running = 0.0;
        for (std::int32_t j = 0; j < n + lx; ++j) {
            // The sum runs in double so that rounding errors do not build up along the window;
            // only the stored entries are narrowed to float.
            running += double(b[j]) * b[j];
            // Entry j + 1 holds the energy of the first j + 1 samples, added up over the channels.
            // For samples 1, 2, 3 unscaled, the entries are 0, 1, 5, 14, and an overlap of 2 at
            // offset 1 has energy 14 - 1 = 13.
            cumulativeEnergy[static_cast<std::size_t>(j) + 1] += static_cast<float>(running) * energyScale;
        }
        vec::Copy(b, candidateReal.data(), n + lx);
        // The buffers still hold the last transform's results, so everything beyond the new
        // samples has to be cleared.
        vec::Zero(candidateReal.data() + n + lx, size - n - lx);
        vec::Zero(candidateImag.data(), size);
        // Multiplying spectra convolves; reversing the reference turns that into a correlation.
        vec::Reverse(r, referenceReal.data(), lx);
        vec::Zero(referenceReal.data() + lx, size - lx);
        vec::Zero(referenceImag.data(), size);
        referenceEnergy += vec::DotProduct(r, r, lx);

        fft.FFT(candidateReal.data(), candidateImag.data(), dsp::IppFFT32::kForward);
        fft.FFT(referenceReal.data(), referenceImag.data(), dsp::IppFFT32::kForward);
        for (std::int32_t k = 0; k < size; ++k) {
            const float ar = candidateReal[k], ai = candidateImag[k];
            const float br = referenceReal[k], bi = referenceImag[k];
            candidateReal[k] = ar * br - ai * bi;
            candidateImag[k] = ar * bi + ai * br;
        }
        fft.FFT(candidateReal.data(), candidateImag.data(), dsp::IppFFT32::kInverse);
        // Full overlap of the reversed reference with the window from offset j on.
        vec::Add(correlation.data(), candidateReal.data() + lx - 1, correlation.data(), n);
    }

    // Only the scaled side's energy carries w squared, while the cross term carries 2w whichever
    // side is scaled.
    const float reference2 = static_cast<float>(candidateScaled ? referenceEnergy : double(w) * w * referenceEnergy);
    // The inverse transform is unscaled: the correlation comes out fftSize times too large.
    const float k = 2.0f * w / static_cast<float>(size);
    std::int32_t best = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const float d = reference2 + cumulativeEnergy[static_cast<std::size_t>(j + lx)] -
                        cumulativeEnergy[static_cast<std::size_t>(j)] - k * correlation[static_cast<std::size_t>(j)];
        // The strict comparison keeps the earlier of two equal offsets, and a NaN distance is
        // never chosen.
        if (d < smallest) {
            smallest = d;
            best = j;
        }
        largest = std::max(largest, d);
    }
    return best;
}

} // namespace kwc::components
