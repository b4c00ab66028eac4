/*
 * Runs cascades of second-order filter sections, each as a direct-form biquad or as a
 * state-variable filter. Setup designs coefficients into the glide's targets, Step moves the
 * coefficients in force one sample towards them and TerminateRamp jumps there; svf_ is derived
 * from current_. RunCascade and RunCascades use block kernels when no enabled section is gliding
 * and all share one form, and otherwise go sample by sample. The kernels work on copies of the
 * signal memory, which go back into the sections at the end of the block.
 */
#include "dsp/filters/FilterSection.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace dsp {
namespace {

constexpr BiquadCoefficients kIdentity{};

// The glide holds the five coefficients in this order.
void Write(const BiquadCoefficients& c, double* to) {
    to[0] = c.b0;
    to[1] = c.b1;
    to[2] = c.b2;
    to[3] = c.a1;
    to[4] = c.a2;
}
BiquadCoefficients Read(const double* from) { return {from[0], from[1], from[2], from[3], from[4]}; }
BiquadCoefficients Target(const LinearRamp<double, 5>& glide) {
    return {glide.Target(0), glide.Target(1), glide.Target(2), glide.Target(3), glide.Target(4)};
}

#if defined(__GNUC__)
// Two channels side by side in one register.
using Pair = double __attribute__((vector_size(16)));
#endif

// Turns NaN and infinities into silence: on the way in so they cannot lodge in the recursive
// memory, on the way out so they do not reach later stages.
float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

// A sample of one channel, or of two side by side, in and out. Store answers
// false when the sample left the float range.
template <class Lane>
struct Samples;
template <>
struct Samples<double> {
    static double Load(const float* const* in, int f) { return Finite(in[0][f]); }
    static bool Store(double x, float* const* out, int f) {
        const float y = static_cast<float>(x);
        out[0][f] = Finite(y);
        return std::isfinite(y);
    }
};
#if defined(__GNUC__)
// Lane 0 is the first channel, lane 1 the second. One channel leaving the float range makes Store
// answer false for both.
template <>
struct Samples<Pair> {
    static Pair Load(const float* const* in, int f) { return Pair{Finite(in[0][f]), Finite(in[1][f])}; }
    static bool Store(Pair x, float* const* out, int f) {
        const float left = static_cast<float>(x[0]);
        const float right = static_cast<float>(x[1]);
        out[0][f] = Finite(left);
        out[1][f] = Finite(right);
        return std::isfinite(left) && std::isfinite(right);
    }
};

// Direct-form coefficients of two sections side by side.
struct PairedBiquad {
    Pair b0, b1, b2, a1, a2;
};
#endif

// The cascade's steady state: N sections of one form whose coefficients and
// memory the compiler can keep in registers across the block, so the
// sections of neighbouring samples overlap instead of waiting on memory.
template <std::size_t N, class Lane, class Coefficients, class State>
void RunSteady(const Coefficients* coefficients, State* states, const float* const* in, float* const* out,
               int frames) {
    std::array<Coefficients, N> c;
    std::array<State, N> s;
    for (std::size_t j = 0; j < N; ++j) {
        c[j] = coefficients[j];
        s[j] = states[j];
    }
    for (int f = 0; f < frames; ++f) {
        Lane x = Samples<Lane>::Load(in, f);
        for (std::size_t j = 0; j < N; ++j) x = s[j].Process(c[j], x);
        // A state that overflowed would keep feeding itself back, so the memory of the whole
        // cascade restarts from zero. In a paired run this clears both channels, even if just one
        // overflowed.
        if (!Samples<Lane>::Store(x, out, f)) s.fill(State{});
    }
    for (std::size_t j = 0; j < N; ++j) states[j] = s[j];
}

// Turns the run-time count into a compile-time one: the table holds a kernel for 0 up to Most
// sections and n picks one, so n must not exceed Most. The kernel for zero sections just copies
// the input through Finite.
template <std::size_t Most, class Lane, class Coefficients, class State>
void RunSteady(std::size_t n, const Coefficients* c, State* s, const float* const* in, float* const* out,
               int frames) {
    using Kernel = void (*)(const Coefficients*, State*, const float* const*, float* const*, int);
    static constexpr auto kKernels = []<std::size_t... N>(std::index_sequence<N...>) {
        return std::array<Kernel, sizeof...(N)>{&RunSteady<N, Lane, Coefficients, State>...};
    }(std::make_index_sequence<Most + 1>());
    kKernels[n](c, s, in, out, frames);
}

// Runs the sections' coefficients and memory (of one form, picked by the two
// members) through RunSteady and hands the memory back.
template <std::size_t Most, class Section, class Coefficients, class State>
void RunSections(Section* const* sections, std::size_t n, Coefficients Section::*coefficients, State Section::*state,
                 const float* const* in, float* const* out, int frames) {
    // The kernel needs contiguous arrays, while the sections are separate objects. It does not
    // change the coefficients, so just the memory is written back.
    Coefficients c[Most];
    State s[Most];
    for (std::size_t j = 0; j < n; ++j) {
        c[j] = sections[j]->*coefficients;
        s[j] = sections[j]->*state;
    }
    RunSteady<Most, double>(n, c, s, in, out, frames);
    for (std::size_t j = 0; j < n; ++j) sections[j]->*state = s[j];
}

} // namespace

FilterSection::FilterSection(Design design) : design_(design) { ClearCoefficients(); }

// A direct-form biquad is the bilinear transform of
//   (n2 s^2 + n1 s + n0) / (s^2 + k s + 1)   with s = (1 - z^-1) / (g (1 + z^-1)),
// which the state-variable filter realises as n2 high-pass + n1 band-pass +
// n0 low-pass. Sums of the coefficients at z = 1 and z = -1 give g, k and the
// n's back: 1 + a1 + a2 = 4 g^2 / D, 1 - a1 + a2 = 4 / D and 1 - a2 = 2 g k / D,
// with D = 1 + g k + g^2.
FilterSection::SvfCoefficients FilterSection::ToStateVariable(const BiquadCoefficients& c) {
    // For a stable filter both sums are positive, so g is real and the divisions are defined. With
    // b0 = 1 and the rest 0 both sums are 1, giving g = 1, k = 2, n0 = 1, n1 = 2 and n2 = 1, hence
    // a1 = a2 = a3 = 0.25, m0 = 1 and m1 = m2 = 0: the output is the input.
    const double atDc = 1.0 + c.a1 + c.a2;
    const double atNyquist = 1.0 - c.a1 + c.a2;
    const double g = std::sqrt(atDc / atNyquist);
    const double k = 2.0 * (1.0 - c.a2) / (atNyquist * g);
    const double n0 = (c.b0 + c.b1 + c.b2) / atDc;
    const double n1 = 2.0 * (c.b0 - c.b2) / (atNyquist * g);
    const double n2 = (c.b0 - c.b1 + c.b2) / atNyquist;
    SvfCoefficients s;
    s.a1 = 1.0 / (1.0 + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    // High-pass = v0 - k v1 - v2.
    s.m0 = n2;
    s.m1 = n1 - k * n2;
    s.m2 = n0 - n2;
    return s;
}

// An unusable rate leaves the section as it was. A gain that is not finite counts as 0 dB, and a
// NaN q fails the comparison and becomes kWidestQ. The two unnamed parameters are ignored.
void FilterSection::Setup(float rate, float hz, float gainDb, float q, float, float) {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    const double gain = std::isfinite(gainDb) ? std::clamp<double>(gainDb, -kLargestGainDb, kLargestGainDb) : 0.0;
    const double quality = q > kWidestQ ? std::min<double>(q, kSharpestQ) : kWidestQ;
    rate_ = rate;
    Write(design_(rate_, biquad::ClampDesignFrequency(rate_, hz), gain, quality), glide_.Targets());
    // A smoothing time of 0.01 s at 48000 Hz gives 480 steps; the cap keeps the cast to int in
    // range for very long times. Below one step there is nothing to glide, so the targets apply at
    // once.
    const double steps = std::min(std::round(smoothingSeconds_ * rate_), static_cast<double>(INT_MAX));
    if (steps >= 1.0) {
        glide_.Start(static_cast<long long>(steps));
        rampCount = static_cast<int>(steps);
    } else {
        TerminateRamp();
    }
}

// Counts from the next Setup on; a glide under way keeps its length. Negative and NaN times become
// 0.
void FilterSection::setSmoothingTime(float seconds) { smoothingSeconds_ = seconds > 0.0f ? seconds : 0.0; }

// The targets are written first because TerminateRamp puts whatever they hold into force.
void FilterSection::ClearCoefficients() {
    Write(kIdentity, glide_.Targets());
    TerminateRamp();
    ClearState();
}

// Takes over the other section's coefficients and any glide in progress, while the signal memory,
// the form and the enabled flag stay this section's own. svf_ is derived afresh because the
// other's may lag behind its current_ when it glides in direct form.
void FilterSection::CopyCoefficients(const FilterSection& other) {
    rate_ = other.rate_;
    glide_ = other.glide_;
    current_ = other.current_;
    rampCount = other.rampCount;
    svf_ = ToStateVariable(current_);
}

void FilterSection::Step() {
    glide_.Skip(1);
    current_ = Read(glide_.Values());
    rampCount = static_cast<int>(glide_.Remaining());
    // The conversion costs a square root and several divisions per sample, so direct form skips
    // it; setStateVariable and TerminateRamp bring svf_ up to date.
    if (stateVariable_) svf_ = ToStateVariable(current_);
}

// Works from the targets, so a curve shows where a glide will end. The gain passed in is
// multiplied on, so calls can be chained over a cascade, with a disabled section handing it
// through.
float FilterSection::computeResponse(float hz, float gain) const {
    if (!enabled_ || rate_ <= 0.0) return gain;
    return static_cast<float>(gain * Target(glide_).Magnitude(hz, rate_));
}

// The two forms remember different quantities, so the memory cannot carry over and is cleared.
// Setting the form already in use keeps it.
void FilterSection::setStateVariable(bool on) {
    if (on == stateVariable_) return;
    stateVariable_ = on;
    if (on) svf_ = ToStateVariable(current_);
    ClearState();
}

void FilterSection::TerminateRamp() {
    glide_.Jump();
    current_ = Read(glide_.Values());
    rampCount = 0;
    svf_ = ToStateVariable(current_);
}

void FilterSection::ClearState() {
    df1State_.Clear();
    svfState_ = SvfState{};
}

// Collects the enabled sections in order and answers whether one kernel can run them. active needs
// room for every enabled section. After false, active and n are incomplete and must not be used,
// but no section has been changed, so a caller can take another path.
bool FilterSection::SteadyRun(FilterSection* const* sections, std::size_t count, FilterSection** active,
                              std::size_t& n) {
    // Disabled sections pass sound unchanged: the run leaves them out.
    n = 0;
    for (std::size_t j = 0; j < count; ++j) {
        FilterSection* section = sections[j];
        if (!section->enabled_) continue;
        if (section->rampCount > 0 || (n > 0 && section->stateVariable_ != active[0]->stateVariable_)) return false;
        active[n++] = section;
    }
    return true;
}

void FilterSection::RunCascade(FilterSection* const* sections, std::size_t count, const float* in, float* out,
                               int frames) {
    FilterSection* active[kMostFastSections];
    std::size_t n = 0;
    const float* const ins[1] = {in};
    float* const outs[1] = {out};
    if (!SteadyRun(sections, count, active, n)) {
        // Glides and mixed forms go sample by sample.
        return ProcessSlowly([sections](std::size_t j) -> FilterSection& { return *sections[j]; }, count, in, out,
                             frames);
    }
    // All active sections share a form here, so the first one speaks for them. With none enabled,
    // the direct-form branch copies the sound through.
    if (n > 0 && active[0]->stateVariable_)
        RunSections<kMostFastSections>(active, n, &FilterSection::svf_, &FilterSection::svfState_, ins, outs, frames);
    else
        RunSections<kMostFastSections>(active, n, &FilterSection::current_, &FilterSection::df1State_, ins, outs,
                                       frames);
}

void FilterSection::RunCascades(FilterSection* const* left, FilterSection* const* right, std::size_t count,
                                const float* const in[2], float* const out[2], int frames) {
#if defined(__GNUC__)
    FilterSection* l[kMostFastSections];
    FilterSection* r[kMostFastSections];
    std::size_t nl = 0, nr = 0;
    // The lanes run in step, so both channels need the same number of active sections and the same
    // form: 3 on the left against 2 on the right go separately below.
    if (SteadyRun(left, count, l, nl) && SteadyRun(right, count, r, nr) && nl == nr &&
        (nl == 0 || l[0]->stateVariable_ == r[0]->stateVariable_)) {
        const std::size_t n = nl;
        if (n > 0 && l[0]->stateVariable_) {
            BasicSvfCoefficients<Pair> c[kMostFastSections];
            BasicSvfState<Pair> s[kMostFastSections];
            for (std::size_t j = 0; j < n; ++j) {
                const SvfCoefficients& a = l[j]->svf_;
                const SvfCoefficients& b = r[j]->svf_;
                c[j] = {Pair{a.a1, b.a1}, Pair{a.a2, b.a2}, Pair{a.a3, b.a3},
                        Pair{a.m0, b.m0}, Pair{a.m1, b.m1}, Pair{a.m2, b.m2}};
                s[j] = {Pair{l[j]->svfState_.ic1, r[j]->svfState_.ic1}, Pair{l[j]->svfState_.ic2, r[j]->svfState_.ic2}};
            }
            RunSteady<kMostFastSections, Pair>(n, c, s, in, out, frames);
            for (std::size_t j = 0; j < n; ++j) {
                // Lane 0 goes back to the left section, lane 1 to the right one.
                l[j]->svfState_ = {s[j].ic1[0], s[j].ic2[0]};
                r[j]->svfState_ = {s[j].ic1[1], s[j].ic2[1]};
            }
        } else {
            PairedBiquad c[kMostFastSections];
            BasicBiquadState<Pair> s[kMostFastSections];
            for (std::size_t j = 0; j < n; ++j) {
                const BiquadCoefficients& a = l[j]->current_;
                const BiquadCoefficients& b = r[j]->current_;
                c[j] = {Pair{a.b0, b.b0}, Pair{a.b1, b.b1}, Pair{a.b2, b.b2}, Pair{a.a1, b.a1}, Pair{a.a2, b.a2}};
                const BiquadState& x = l[j]->df1State_;
                const BiquadState& y = r[j]->df1State_;
                s[j] = {Pair{x.x1, y.x1}, Pair{x.x2, y.x2}, Pair{x.y1, y.y1}, Pair{x.y2, y.y2}};
            }
            RunSteady<kMostFastSections, Pair>(n, c, s, in, out, frames);
            for (std::size_t j = 0; j < n; ++j) {
                l[j]->df1State_ = {s[j].x1[0], s[j].x2[0], s[j].y1[0], s[j].y2[0]};
                r[j]->df1State_ = {s[j].x1[1], s[j].x2[1], s[j].y1[1], s[j].y2[1]};
            }
        }
        return;
    }
#endif
    // Reached without vector support or when the channels do not match; no sound has been
    // processed yet, so each channel starts from its untouched memory.
    RunCascade(left, count, in[0], out[0], frames);
    RunCascade(right, count, in[1], out[1], frames);
}

} // namespace dsp
