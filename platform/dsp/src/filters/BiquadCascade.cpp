#include "dsp/filters/BiquadCascade.h"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dsp {

namespace {

// One step of the skewed cascade: section j works on sample t - j, so every
// section of a step takes what the section before it produced in the step
// before (its last output, y1). Sections run from the last to the first, so
// that each still reads the previous step's output. Sections whose sample lies
// outside the block sit the step out.
void ScalarStep(const BiquadCoefficients* c, BiquadState* s, int count, const float* in, float* out, int frames,
                double gain, int t) {
    for (int j = count - 1; j >= 0; --j) {
        const int sample = t - j;
        if (sample < 0 || sample >= frames) continue;
        const double x = j == 0 ? static_cast<double>(in[sample]) : s[j - 1].y1;
        const double y = s[j].Process(c[j], x);
        if (j == count - 1) out[sample] = static_cast<float>(y * gain);
    }
}

void ScalarCascade(const BiquadCoefficients* c, BiquadState* s, int count, const float* in, float* out, int frames,
                   double gain) {
    for (int t = 0; t < frames + count - 1; ++t) ScalarStep(c, s, count, in, out, frames, gain, t);
}

#if defined(__SSE2__)

// The steps in which every section has a sample, with two neighbouring
// sections in the two lanes of each register: the sections of a step do not
// depend on one another, so pairs of them go through each instruction
// together. kPairs pairs hold the count sections (an odd count leaves the
// last lane to a plain wire whose output nobody reads).
template <int kPairs>
void PairedSteps(const BiquadCoefficients* c, BiquadState* s, int count, const float* in, float* out, int firstStep,
                 int endStep, double gain) {
    __m128d b0[kPairs], b1[kPairs], b2[kPairs], a1[kPairs], a2[kPairs];
    __m128d x1[kPairs], x2[kPairs], y1[kPairs], y2[kPairs];
    const BiquadCoefficients wire;
    const BiquadState silent;
    for (int p = 0; p < kPairs; ++p) {
        const int j = 2 * p;
        const BiquadCoefficients& lo = c[j];
        const BiquadCoefficients& hi = j + 1 < count ? c[j + 1] : wire;
        const BiquadState& slo = s[j];
        const BiquadState& shi = j + 1 < count ? s[j + 1] : silent;
        b0[p] = _mm_set_pd(hi.b0, lo.b0);
        b1[p] = _mm_set_pd(hi.b1, lo.b1);
        b2[p] = _mm_set_pd(hi.b2, lo.b2);
        a1[p] = _mm_set_pd(hi.a1, lo.a1);
        a2[p] = _mm_set_pd(hi.a2, lo.a2);
        x1[p] = _mm_set_pd(shi.x1, slo.x1);
        x2[p] = _mm_set_pd(shi.x2, slo.x2);
        y1[p] = _mm_set_pd(shi.y1, slo.y1);
        y2[p] = _mm_set_pd(shi.y2, slo.y2);
    }
    const int last = count - 1;
    const int lastPair = last / 2;
    const bool lastHigh = (last & 1) != 0;
    for (int t = firstStep; t < endStep; ++t) {
        // Inputs from the previous step's outputs, before any output moves.
        __m128d x[kPairs];
        x[0] = _mm_unpacklo_pd(_mm_set_sd(static_cast<double>(in[t])), y1[0]);
        for (int p = 1; p < kPairs; ++p) x[p] = _mm_shuffle_pd(y1[p - 1], y1[p], 1);
        for (int p = 0; p < kPairs; ++p) {
            const __m128d memory =
                _mm_sub_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(b1[p], x1[p]), _mm_mul_pd(b2[p], x2[p])),
                                      _mm_mul_pd(a2[p], y2[p])),
                           _mm_mul_pd(a1[p], y1[p]));
            const __m128d y = _mm_add_pd(memory, _mm_mul_pd(b0[p], x[p]));
            x2[p] = x1[p];
            x1[p] = x[p];
            y2[p] = y1[p];
            y1[p] = y;
        }
        const __m128d result = y1[lastPair];
        const double y = lastHigh ? _mm_cvtsd_f64(_mm_unpackhi_pd(result, result)) : _mm_cvtsd_f64(result);
        out[t - last] = static_cast<float>(y * gain);
    }
    for (int p = 0; p < kPairs; ++p) {
        const int j = 2 * p;
        double v[2];
        const auto put = [&](__m128d r, double BiquadState::*field) {
            _mm_storeu_pd(v, r);
            s[j].*field = v[0];
            if (j + 1 < count) s[j + 1].*field = v[1];
        };
        put(x1[p], &BiquadState::x1);
        put(x2[p], &BiquadState::x2);
        put(y1[p], &BiquadState::y1);
        put(y2[p], &BiquadState::y2);
    }
}

using PairedRunner = void (*)(const BiquadCoefficients*, BiquadState*, int, const float*, float*, int, int, double);

template <int... P>
constexpr std::array<PairedRunner, sizeof...(P)> PairedRunners(std::integer_sequence<int, P...>) {
    return {&PairedSteps<P + 1>...};
}

// Up to ten sections (five bands, two shelves and a pass filter) run paired.
constexpr int kMostPairs = 5;
constexpr auto kPairedRunners = PairedRunners(std::make_integer_sequence<int, kMostPairs>());

#endif

} // namespace

void RunBiquadCascade(const BiquadCoefficients* c, BiquadState* s, int count, const float* in, float* out, int frames,
                      double gain) {
    if (frames <= 0 || count <= 0) return;
#if defined(__SSE2__)
    const int pairs = (count + 1) / 2;
    // Steps count - 1 .. frames - 1 have every section busy; the steps before
    // fill the cascade and the steps after drain it.
    if (count >= 2 && pairs <= kMostPairs && frames >= count) {
        for (int t = 0; t < count - 1; ++t) ScalarStep(c, s, count, in, out, frames, gain, t);
        kPairedRunners[static_cast<std::size_t>(pairs - 1)](c, s, count, in, out, count - 1, frames, gain);
        for (int t = frames; t < frames + count - 1; ++t) ScalarStep(c, s, count, in, out, frames, gain, t);
        return;
    }
#endif
    ScalarCascade(c, s, count, in, out, frames, gain);
}

} // namespace dsp
