/*
 * Reads a signal between samples through a precomputed kernel table. BuildSincTable fills it
 * first, and later reads must pass the same phases and taps, since rows are found by multiplying
 * by taps. A read splits frac * phases into a row number and a remainder d, which weights the
 * following row against that one.
 */
#include "components/common/WindowedSinc.h"

#include <cmath>
#include <numbers>

#include "vec/Vector.h"

namespace kwc::components {

void BuildSincTable(int phases, int taps, float* table, SincForm form) {
    if (phases <= 0 || taps <= 0 || !table) return;
    const int h = (taps - 1) / 2;
    // A single tap has no half width: it is the identity.
    if (h == 0) {
        for (int p = 0; p < phases; ++p) table[p] = static_cast<float>(1.0 / form.gainDivisor);
        return;
    }
    const double pi = std::numbers::pi;
    const double half = static_cast<double>(h);
    const double width = pi * static_cast<double>(taps - 1) / form.widthDivisor;
    for (int p = 0; p < phases; ++p) {
        for (int k = 0; k < taps; ++k) {
            // The peak falls at k = h + p / phases: with 16 taps, h is 7, so phase 0 peaks on tap
            // 7, which a start of -7 puts on src[0].
            const double d = static_cast<double>(k) - static_cast<double>(p) / static_cast<double>(phases);
            const double x = (d - half) / half * width;
            const double s = x == 0.0 ? 1.0 : std::sin(x) / x;
            const double w = 0.5001 - 0.4999 * std::cos((2.0 * half - d) / half * pi);
            table[static_cast<long>(p) * taps + k] = static_cast<float>(w * s / form.gainDivisor);
        }
    }
}

int BlendSincKernel(float frac, const float* table, int phases, int taps, float* weights) {
    const float f = frac * static_cast<float>(phases);
    int i = static_cast<int>(f);
    const float d = f - static_cast<float>(i);
    int start = 1 - taps / 2;
    // A frac just below 1 can round up to phases in the product; row 0 one sample on is the same
    // position.
    if (i >= phases) {
        i -= phases;
        ++start;
    }
    const float* a = table + static_cast<long>(i) * taps;
    const float e = 1.0f - d;
    // Row i + 1 applies to the same samples, or, past the last phase, row 0
    // to the samples one further on.
    if (i + 1 < phases) {
        vec::WeightedSum(a, e, a + taps, d, weights, taps);
        // Fills the extra slot, so callers can sum taps + 1 products in either case.
        weights[taps] = 0.0f;
    } else {
        // With 4 phases, frac 0.875 gives i = 3 and d = 0.5: row 3 and row 0 overlap shifted by
        // one tap, so each end weight comes from one row alone.
        weights[0] = e * a[0];
        vec::WeightedSum(a + 1, e, table, d, weights + 1, taps - 1);
        weights[taps] = d * table[taps - 1];
    }
    return start;
}

float InterpolateSample(float frac, const float* src, const float* table, int phases, int taps) {
    if (!table || taps <= 0) return CatmullRom(frac, src);
    if (taps <= kMaxBlendedTaps) {
        float weights[kMaxBlendedTaps + 1];
        const int start = BlendSincKernel(frac, table, phases, taps, weights);
        return vec::DotProductSingle(weights, src + start, taps + 1);
    }
    // Longer kernels than any family uses: the two rows' readings, blended.
    const float f = frac * static_cast<float>(phases);
    int i = static_cast<int>(f);
    const float d = f - static_cast<float>(i);
    if (i >= phases) {
        i -= phases;
        ++src;
    }
    // Blending two sums equals summing blended weights, apart from rounding, and needs no buffer
    // that limits taps.
    const float* window = src + 1 - taps / 2;
    const float a = vec::DotProductSingle(table + static_cast<long>(i) * taps, window, taps);
    const float b = i + 1 == phases ? vec::DotProductSingle(table, window + 1, taps)
                                    : vec::DotProductSingle(table + static_cast<long>(i + 1) * taps, window, taps);
    return (1.0f - d) * a + d * b;
}

} // namespace kwc::components
