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

// The kernel InterpolateSample applies at frac, blended from its two table
// rows once, for reading several channels at the same position: taps + 1
// weights for the samples from src[answer] on. At most kMaxBlendedTaps taps.
inline constexpr int kMaxBlendedTaps = 128;
int BlendSincKernel(float frac, const float* table, int phases, int taps, float* weights);

} // namespace kwc::components
