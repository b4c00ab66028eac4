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

    float processOneSample(float x) {
        if (!enabled_) return x;
        if (rampCount > 0) Step();
        return static_cast<float>(stateVariable_ ? svfState_.Process(svf_, x) : df1State_.Process(current_, x));
    }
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

protected:
    using Design = BiquadCoefficients (*)(double rate, double hz, double gainDb, double q);
    explicit FilterSection(Design design);

private:
    // The section as a state-variable filter: the cutoff warp g, the damping
    // k and the mix of input, band-pass and low-pass outputs.
    struct SvfCoefficients {
        double a1 = 0.0;
        double a2 = 0.0;
        double a3 = 0.0;
        double m0 = 1.0;
        double m1 = 0.0;
        double m2 = 0.0;
    };
    struct SvfState {
        double ic1 = 0.0;
        double ic2 = 0.0;

        double Process(const SvfCoefficients& c, double v0) {
            const double v3 = v0 - ic2;
            const double v1 = c.a1 * ic1 + c.a2 * v3;
            const double v2 = ic2 + c.a2 * ic1 + c.a3 * v3;
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            return c.m0 * v0 + c.m1 * v1 + c.m2 * v2;
        }
    };

    // The state-variable filter with the transfer function of `c`.
    static SvfCoefficients ToStateVariable(const BiquadCoefficients& c);
    // One sample further along the glide.
    void Step();

    Design design_;
    double rate_ = 0.0;
    double smoothingSeconds_ = 0.0;
    BiquadCoefficients current_;
    BiquadCoefficients target_;
    BiquadCoefficients increment_{0.0, 0.0, 0.0, 0.0, 0.0};
    SvfCoefficients svf_;
    BiquadState df1State_;
    SvfState svfState_;
    bool stateVariable_ = false;
    bool enabled_ = true;
};

} // namespace dsp
