#pragma once
// Fractional-sample reading through a table of windowed-sinc kernels, shared by
// the modulation effects (Flanger, Chorus) and the resampling engines (the
// varying-ratio resampler, Pitch Bender, Doppler Shifter).
//
// The kernel is a sinc under a raised-cosine window whose ends stay at
// 0.5001 - 0.4999 rather than 0. A table holds `phases` rows of `taps`
// coefficients, row p giving the kernel for the fraction p / phases; a read
// blends the two rows around the fraction linearly. Without a table, reads
// fall back to a 4-point Catmull-Rom cubic.
#include <cstring>

namespace kwc::components {

// The two constants that tell the two families' tables apart: the sinc's
// argument is scaled by (taps - 1) / widthDivisor per half width, and every
// coefficient is divided by gainDivisor.
struct SincForm {
    double widthDivisor;
    double gainDivisor;
};

// Resampler, Pitch Bender and Doppler Shifter: 4000 phases of 16 x quality taps.
inline constexpr SincForm kResamplingSinc{2.0, 1.0};
inline constexpr int kResamplingSincPhases = 4000;
// Flanger (240 phases) and Chorus (4000 phases), 32 taps.
inline constexpr SincForm kModulationSinc{2.16, 1.08};

// Fills phases x taps floats, row after row.
void BuildSincTable(int phases, int taps, float* table, SincForm form);

// Catmull-Rom through src[-1] .. src[2], between src[0] (t = 0) and src[1] (t = 1).
inline float CatmullRom(float t, const float* src) {
    const float m0 = (src[1] - src[-1]) * 0.5f;
    const float m1 = (src[2] - src[0]) * 0.5f;
    return ((2.0f * (src[0] - src[1]) + m0 + m1) * t + (3.0f * (src[1] - src[0]) - 2.0f * m0 - m1)) * t * t +
           m0 * t + src[0];
}

// The signal between src[0] and src[1] at frac (0 <= frac < 1; a frac that
// rounds up to 1 reads src[1]). With a table, the kernel covers
// src[1 - taps / 2] .. src[taps / 2 + 1]; without one (or with no taps), the
// Catmull-Rom cubic.
float InterpolateSample(float frac, const float* src, const float* table, int phases, int taps);

// InterpolateSample with the tap count fixed when compiling, for the
// per-sample loops of the modulation effects: the readings of the two table
// rows around frac, blended, each summed in sixteen interleaved partial sums
// (four four-lane vectors). kTaps is a multiple of 16.
template <int kTaps>
inline float InterpolateSampleTaps(float frac, const float* src, const float* table, int phases) {
    const float t = frac * static_cast<float>(phases);
    int i = static_cast<int>(t);
    const float d = t - static_cast<float>(i);
    if (i >= phases) {
        i -= phases;
        ++src;
    }
    const float* window = src + 1 - kTaps / 2;
    const float* rowA = table + static_cast<long>(i) * kTaps;
    // Row i + 1 applies to the same samples, or, past the last phase, row 0
    // to the samples one further on.
    const bool last = i + 1 == phases;
    const float* rowB = last ? table : rowA + kTaps;
    const float* windowB = last ? window + 1 : window;
    using Lanes = float __attribute__((vector_size(16)));
    auto load = [](const float* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    static_assert(kTaps % 16 == 0);
    // Four chains per row, so the additions of one chain do not wait on each other.
    Lanes a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
    for (int j = 0; j < kTaps; j += 16) {
        a0 += load(rowA + j) * load(window + j);
        a1 += load(rowA + j + 4) * load(window + j + 4);
        a2 += load(rowA + j + 8) * load(window + j + 8);
        a3 += load(rowA + j + 12) * load(window + j + 12);
        b0 += load(rowB + j) * load(windowB + j);
        b1 += load(rowB + j + 4) * load(windowB + j + 4);
        b2 += load(rowB + j + 8) * load(windowB + j + 8);
        b3 += load(rowB + j + 12) * load(windowB + j + 12);
    }
    const Lanes a = (a0 + a1) + (a2 + a3);
    const Lanes b = (b0 + b1) + (b2 + b3);
    const float sa = (a[0] + a[2]) + (a[1] + a[3]);
    const float sb = (b[0] + b[2]) + (b[1] + b[3]);
    return (1.0f - d) * sa + d * sb;
}

// The kernel InterpolateSample applies at frac, blended from its two table
// rows once, for reading several channels at the same position: taps + 1
// weights for the samples from src[answer] on. At most kMaxBlendedTaps taps.
inline constexpr int kMaxBlendedTaps = 128;
int BlendSincKernel(float frac, const float* table, int phases, int taps, float* weights);

} // namespace kwc::components
