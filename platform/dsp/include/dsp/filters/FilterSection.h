#pragma once
// One second-order filter section run a sample at a time: a cookbook design
// from dsp/filters/Biquad.h, realised either in direct form I or, on request,
// as a trapezoidal state-variable filter (Simper's form) with the very same
// response. The state-variable form keeps its two integrator states well
// scaled, so it stays quiet when its coefficients move and at very low
// frequencies.
//
// Setup glides to a new design over the smoothing time (0, a jump, unless
// setSmoothingTime says otherwise); the glide moves the direct-form
// coefficients in a straight line, which keeps every step stable. A disabled
// section passes its input unchanged.
//
// The shared operations live here; fNotch, fPARA, fLOSHELVE and fHISHELVE
// (dsp/filters/FilterSections.h) differ only in their design.
#include <cmath>
#include <cstddef>

#include "dsp/core/Smoothing.h"
#include "dsp/filters/Biquad.h"

namespace dsp {

class FilterSection {
public:
    // Q values outside [kWidestQ, kSharpestQ] are taken as the nearest inside.
    // A sharper section would take longer than a sixth of a second to settle
    // at mains-hum frequencies and would lose most of its depth when the tone
    // it sits on drifts by a tenth of a hertz.
    static constexpr double kWidestQ = 0.1;
    static constexpr double kSharpestQ = 30.0;
    // Gains beyond this many dB either way are taken as the limit, so the
    // coefficients stay finite.
    static constexpr double kLargestGainDb = 200.0;

    // Designs the section for `rate` Hz: the section's frequency in Hz (kept
    // inside (0, Nyquist)), its gain in dB and its Q (a shelf's slope, 0..1).
    // The last two values are accepted for callers that pass them and not
    // used. A rate that is not above 0 leaves the section as it was.
    void Setup(float rate, float hz, float gainDb, float q, float unused1, float unused2);
    // Seconds over which the next designs are glided to; 0 or less jumps.
    void setSmoothingTime(float seconds);
    // Forgets the design and the memory: the section passes sound unchanged
    // until its next Setup, which glides from there.
    void ClearCoefficients();
    // Takes over `other`'s design and the glide it is in, keeping this
    // section's memory, form, switch and smoothing time.
    void CopyCoefficients(const FilterSection& other);

    float processOneSample(float x) { return static_cast<float>(Tick(x)); }
    // The direct-form design the last sample was filtered with (a glide's
    // current point while one runs).
    const BiquadCoefficients& DirectForm() const { return current_; }
    // `gain` times the section's magnitude at `hz`, for the design the
    // section is heading to; `gain` unchanged while disabled.
    float computeResponse(float hz, float gain) const;

    // Chooses the state-variable form. A change of form starts the new form
    // from silence.
    void setStateVariable(bool on);
    bool isStateVariable() const { return stateVariable_; }
    void enable() { enabled_ = true; }
    void disable() { enabled_ = false; }
    bool isEnabled() const { return enabled_; }
    // Jumps to the end of a glide in progress.
    void TerminateRamp();
    // Forgets the memory: the next sample is filtered as if after silence.
    void ClearState();

    // Samples left in the glide to the latest design.
    int rampCount = 0;

    // Runs `frames` samples through sections[0] .. sections[count - 1] in
    // turn, as processOneSample of each would, but with the signal kept in
    // double precision between them; `out` may be `in`. A sample that is not
    // a number is taken as silence, and a cascade driven past the float range
    // starts again from silence rather than ringing on with infinities.
    template <class Section>
    static void ProcessCascade(Section* sections, std::size_t count, const float* in, float* out, int frames) {
        if (count > kMostFastSections) return ProcessSlowly(Contiguous(sections), count, in, out, frames);
        FilterSection* list[kMostFastSections];
        for (std::size_t j = 0; j < count; ++j) list[j] = &sections[j];
        RunCascade(list, count, in, out, frames);
    }
    // The same for two channels at once, each with its own cascade of
    // `count` sections; two cascades set up alike run side by side in one
    // pass, and then both start again when either is driven past the float
    // range.
    template <class Section>
    static void ProcessCascades(Section* left, Section* right, std::size_t count, const float* const in[2],
                                float* const out[2], int frames) {
        if (count > kMostFastSections) {
            ProcessSlowly(Contiguous(left), count, in[0], out[0], frames);
            return ProcessSlowly(Contiguous(right), count, in[1], out[1], frames);
        }
        FilterSection* lists[2][kMostFastSections];
        for (std::size_t j = 0; j < count; ++j) {
            lists[0][j] = &left[j];
            lists[1][j] = &right[j];
        }
        RunCascades(lists[0], lists[1], count, in, out, frames);
    }

protected:
    using Design = BiquadCoefficients (*)(double rate, double hz, double gainDb, double q);
    explicit FilterSection(Design design);

private:
    // Cascades up to this long (the widest notch filter's) run with their
    // sections' coefficients and memory held locally.
    static constexpr std::size_t kMostFastSections = 18;

    double Tick(double x) {
        if (!enabled_) return x;
        if (rampCount > 0) Step();
        return stateVariable_ ? svfState_.Process(svf_, x) : df1State_.Process(current_, x);
    }
    // Sample by sample through every section, at(0) first; `count` may be
    // any length.
    template <class At>
    static void ProcessSlowly(At at, std::size_t count, const float* in, float* out, int frames) {
        for (int f = 0; f < frames; ++f) {
            double x = std::isfinite(in[f]) ? in[f] : 0.0;
            for (std::size_t j = 0; j < count; ++j) x = at(j).Tick(x);
            const float y = static_cast<float>(x);
            if (!std::isfinite(y))
                for (std::size_t j = 0; j < count; ++j) at(j).ClearState();
            out[f] = std::isfinite(y) ? y : 0.0f;
        }
    }
    template <class Section>
    static auto Contiguous(Section* sections) {
        return [sections](std::size_t j) -> FilterSection& { return sections[j]; };
    }
    static void RunCascade(FilterSection* const* sections, std::size_t count, const float* in, float* out,
                           int frames);
    static void RunCascades(FilterSection* const* left, FilterSection* const* right, std::size_t count,
                            const float* const in[2], float* const out[2], int frames);

    // The section as a state-variable filter: the cutoff warp g, the damping
    // k and the mix of input, band-pass and low-pass outputs. T as in
    // BasicBiquadState.
    template <typename T>
    struct BasicSvfCoefficients {
        T a1{};
        T a2{};
        T a3{};
        T m0{};
        T m1{};
        T m2{};
    };
    using SvfCoefficients = BasicSvfCoefficients<double>;
    template <typename T>
    struct BasicSvfState {
        T ic1{};
        T ic2{};

        template <typename Coefficients>
        T Process(const Coefficients& c, T v0) {
            const T v3 = v0 - ic2;
            const T v1 = c.a1 * ic1 + c.a2 * v3;
            const T v2 = ic2 + c.a2 * ic1 + c.a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            return c.m0 * v0 + c.m1 * v1 + c.m2 * v2;
        }
    };
    using SvfState = BasicSvfState<double>;
    // The run of the enabled sections of a cascade, or false when one of
    // them glides or the forms differ.
    static bool SteadyRun(FilterSection* const* sections, std::size_t count, FilterSection** active, std::size_t& n);

    // The state-variable filter with the transfer function of `c`.
    static SvfCoefficients ToStateVariable(const BiquadCoefficients& c);
    // One sample further along the glide.
    void Step();

    Design design_;
    double rate_ = 0.0;
    double smoothingSeconds_ = 0.0;
    // The design in force and, while a glide runs, its way to the latest
    // design (b0, b1, b2, a1, a2).
    BiquadCoefficients current_;
    LinearRamp<double, 5> glide_;
    SvfCoefficients svf_;
    BiquadState df1State_;
    SvfState svfState_;
    bool stateVariable_ = false;
    bool enabled_ = true;
};

} // namespace dsp
