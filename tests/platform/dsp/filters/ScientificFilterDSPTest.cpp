// The scientific filter engine, measured on its output: every design in every
// mode meets the ripple at its pass edges and the attenuation at its stop
// edges at the order it chooses (and one order less would not), cutoffs sit
// 3 dB down, Bessel filters keep their shape in time, long designs stay
// stable, and edges or levels that cannot be met still give a stable filter.
#include "dsp/filters/ScientificFilterDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using dsp::ScientificFilterDSP;
using dsp::scientific::Mode;
using dsp::scientific::Type;
using P = ScientificFilterDSP::Parameter;

// One constant serves as the rate in Hz and as a count of samples: kRate samples are one second,
// kRate / 2 half a second. Half of it, 24000 Hz, is also the Nyquist limit that the bad-edge cases
// reach and pass.
constexpr int kRate = 48000;

// The enumerator's value is the index, so the names have to stay in the order of Type.
const char* TypeName(Type t) {
    static const char* names[] = {"Butterworth", "Chebyshev I", "Bessel", "Chebyshev II", "elliptic"};
    return names[static_cast<int>(t)];
}

// What an edge means depends on the mode. With all four given, a band-pass stops up to e1, passes
// from e2 to e3 and stops from e4, while a band-stop is the reverse. Low-pass and high-pass use e1
// and e2 alone. When the order is given, just the pass edges count and the others are left at 0.
struct Edges {
    float e1, e2, e3, e4;
};

// Sets what both ways of designing share and commits nothing: the caller adds its order or ripple
// settings, then calls ParamsHaveBeenUpdated. Master gain is held at 0 dB so that measured levels
// are the filter's own.
void Configure(ScientificFilterDSP& f, Type type, Mode mode, Edges e) {
    f.SetSampleRate(kRate);
    f.SetChannels(1);
    f.SetParameter(P::kFilterType, static_cast<float>(type));
    f.SetParameter(P::kFilterMode, static_cast<float>(mode));
    f.SetParameter(P::kEdge1, e.e1);
    f.SetParameter(P::kEdge2, e.e2);
    f.SetParameter(P::kEdge3, e.e3);
    f.SetParameter(P::kEdge4, e.e4);
    f.SetParameter(P::kMasterGain, 0.0f);
}

// With kOrderEnabled off, the engine works out the order from the edges, the pass ripple and the
// stop attenuation. Both levels are positive decibels.
void FromEdges(ScientificFilterDSP& f, Type type, Mode mode, Edges e, float rippleDb, float stopDb) {
    Configure(f, type, mode, e);
    f.SetParameter(P::kOrderEnabled, 0.0f);
    f.SetParameter(P::kPassRipple, rippleDb);
    f.SetParameter(P::kStopAttenuation, stopDb);
    // Comes after the last SetParameter, so that the design is made from the complete set of
    // values.
    f.ParamsHaveBeenUpdated();
    f.Resume();
}

// Here the order is fixed and the ripple is read from kActualRipple, not kPassRipple. Tests that
// use this helper count on its 0.5 dB of ripple and 40 dB of attenuation.
void FromOrder(ScientificFilterDSP& f, Type type, Mode mode, Edges e, int order) {
    Configure(f, type, mode, e);
    f.SetParameter(P::kOrderEnabled, 1.0f);
    f.SetParameter(P::kOrderValue, static_cast<float>(order));
    f.SetParameter(P::kActualRipple, 0.5f);
    f.SetParameter(P::kStopAttenuation, 40.0f);
    f.ParamsHaveBeenUpdated();
    f.Resume();
}

// Runs the signal through in blocks, the last one shorter if need be: 48000 samples make 46 blocks
// of 1024 and one of 896. The filter is not reset here, so a second call carries on from the state
// the first one left; callers that need a filter at rest call Resume first.
std::vector<float> Filtered(ScientificFilterDSP& f, const std::vector<float>& in, int block = 1024) {
    std::vector<float> out(in.size());
    for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - at));
        // The cast only fits the pointer type of the array; the output goes to a buffer of its
        // own.
        float* ins[] = {const_cast<float*>(in.data()) + at};
        float* outs[] = {out.data() + at};
        f.Process(ins, outs, n);
    }
    return out;
}

// Gain of a steady tone after the filter has settled, from rest.
double GainDb(ScientificFilterDSP& f, double hz) {
    f.Resume();
    // One second is thrown away for the transient to die out, and the level is taken over the half
    // second after it.
    const std::size_t settle = kRate, measure = kRate / 2;
    const std::vector<float> in = kwctest::Sine(hz, kRate, settle + measure, 0.25f);
    return kwctest::ToneGainDb(in, Filtered(f, in), hz, kRate, settle, measure);
}

// Works the level out from the design itself, with no audio run, so it can judge a design that no
// engine has loaded.
double DesignDb(const dsp::scientific::Design& d, double hz) {
    return 20.0 * std::log10(std::abs(dsp::scientific::Response(d, hz, kRate)));
}

struct Case {
    Type type;
    Mode mode;
    Edges edges;
    float rippleDb;
    float stopDb;
};

// Pass and stop edges of each mode, in the order the engine takes them.
std::vector<float> PassEdges(const Case& c) {
    // For the band-pass {600, 800, 2000, 3000} this gives 800 and 2000; for the band-stop with the
    // same edges, 600 and 3000. The lower edge comes first, which the minimum-order test needs
    // when it takes front() and back().
    switch (c.mode) {
    case Mode::kLowPass: return {c.edges.e1};
    case Mode::kHighPass: return {c.edges.e2};
    case Mode::kBandPass: return {c.edges.e2, c.edges.e3};
    case Mode::kBandStop: return {c.edges.e1, c.edges.e4};
    }
    return {};
}
// The edges that PassEdges leaves out, again with the lower one first.
std::vector<float> StopEdges(const Case& c) {
    switch (c.mode) {
    case Mode::kLowPass: return {c.edges.e2};
    case Mode::kHighPass: return {c.edges.e1};
    case Mode::kBandPass: return {c.edges.e1, c.edges.e4};
    case Mode::kBandStop: return {c.edges.e2, c.edges.e3};
    }
    return {};
}
// Frequencies well inside the pass band.
std::vector<float> InsidePassBand(const Case& c) {
    switch (c.mode) {
    case Mode::kLowPass: return {100.0f, 0.5f * c.edges.e1, 0.9f * c.edges.e1};
    case Mode::kHighPass: return {1.1f * c.edges.e2, 2.0f * c.edges.e2, 15000.0f};
    // The middle frequency is the geometric mean of the pass edges, the centre on a logarithmic
    // scale: for 800 and 2000 Hz it is about 1265 Hz.
    case Mode::kBandPass: return {1.05f * c.edges.e2, std::sqrt(c.edges.e2 * c.edges.e3), 0.95f * c.edges.e3};
    case Mode::kBandStop: return {50.0f, 0.9f * c.edges.e1, 1.1f * c.edges.e4, 15000.0f};
    }
    return {};
}

std::vector<Case> DesignTable() {
    std::vector<Case> cases;
    // Bessel is kept out of this loop because its cases need wider gaps between pass and stop
    // edges, 1000 to 4000 Hz rather than 1000 to 1500.
    for (Type t : {Type::kButterworth, Type::kChebyshevI, Type::kChebyshevII, Type::kElliptic}) {
        cases.push_back({t, Mode::kLowPass, {1000, 1500, 0, 0}, 0.5f, 40.0f});
        cases.push_back({t, Mode::kHighPass, {1000, 1500, 0, 0}, 0.5f, 40.0f});
        cases.push_back({t, Mode::kBandPass, {600, 800, 2000, 3000}, 0.5f, 40.0f});
        cases.push_back({t, Mode::kBandStop, {600, 800, 2000, 3000}, 0.5f, 40.0f});
        // A second low-pass with a tighter ripple and a narrower transition, a ratio of 1.4
        // instead of 1.5, so that the choice of order is tried on a harder request.
        cases.push_back({t, Mode::kLowPass, {5000, 7000, 0, 0}, 0.1f, 40.0f});
    }
    // Bessel filters trade selectivity for their shape in time.
    cases.push_back({Type::kBessel, Mode::kLowPass, {1000, 4000, 0, 0}, 1.0f, 20.0f});
    cases.push_back({Type::kBessel, Mode::kHighPass, {1000, 4000, 0, 0}, 1.0f, 20.0f});
    cases.push_back({Type::kBessel, Mode::kBandPass, {300, 1000, 2000, 6000}, 1.0f, 20.0f});
    cases.push_back({Type::kBessel, Mode::kBandStop, {300, 1000, 2000, 6000}, 1.0f, 20.0f});
    return cases;
}

// The first edge is part of the text because each type in the main loop has two low-pass cases,
// told apart by 1000 and 5000 Hz.
std::string Describe(const Case& c) {
    static const char* modes[] = {"low-pass", "high-pass", "band-pass", "band-stop"};
    return std::string(TypeName(c.type)) + " " + modes[static_cast<int>(c.mode)] + " " +
           std::to_string(c.edges.e1) + " Hz";
}

TEST(ScientificFilterDSP, EachDesignMeetsItsRippleAndStopAttenuationAtItsEdges) {
    for (const Case& c : DesignTable()) {
        SCOPED_TRACE(Describe(c));
        ScientificFilterDSP f;
        FromEdges(f, c.type, c.mode, c.edges, c.rippleDb, c.stopDb);
        // Checked from both sides: the pass edge has to sit at the ripple itself, not merely above
        // it. For 0.5 dB the gain must lie between -0.6 and -0.4 dB.
        for (float hz : PassEdges(c)) EXPECT_NEAR(GainDb(f, hz), -c.rippleDb, 0.1) << hz << " Hz";
        for (float hz : InsidePassBand(c)) {
            const double db = GainDb(f, hz);
            EXPECT_LE(db, 0.1) << hz << " Hz";
            EXPECT_GE(db, -c.rippleDb - 0.1) << hz << " Hz";
        }
        // Checked from one side only, since an order rounded up to a whole number may attenuate
        // more than was asked.
        for (float hz : StopEdges(c)) EXPECT_LE(GainDb(f, hz), -c.stopDb + 0.1) << hz << " Hz";
        EXPECT_NEAR(f.QueryActualRipple(), c.rippleDb, 0.1);
    }
}

// Takes the order the engine chose, then designs the same request one order lower through the
// design functions and expects it to fail at a stop edge.
TEST(ScientificFilterDSP, TheOrderChosenIsTheLowestThatMeetsTheEdges) {
    for (const Case& c : DesignTable()) {
        SCOPED_TRACE(Describe(c));
        ScientificFilterDSP f;
        FromEdges(f, c.type, c.mode, c.edges, c.rippleDb, c.stopDb);
        const int order = static_cast<int>(f.QueryOrderValues());
        ASSERT_GE(order, 1);
        ASSERT_LE(order, dsp::scientific::kMaxOrder);
        // There is no order below 1 to compare with.
        if (order == 1) continue;
        // The same request one order lower keeps its pass edges and misses a stop edge.
        dsp::scientific::Request r;
        r.type = c.type;
        r.mode = c.mode;
        r.rate = kRate;
        const std::vector<float> pass = PassEdges(c), stop = StopEdges(c);
        // A low-pass or high-pass has one edge of each kind, so front() and back() are the same
        // element and both places hold the same frequency.
        r.pass = {pass.front(), pass.back()};
        r.stop = {stop.front(), stop.back()};
        r.rippleDb = c.rippleDb;
        r.stopDb = c.stopDb;
        EXPECT_EQ(dsp::scientific::MinimumOrder(r), order);
        dsp::scientific::Design lower;
        ASSERT_TRUE(dsp::scientific::DesignFilter(r, order - 1, lower));
        double worst = -1e9;
        // The highest gain over the stop edges decides: an order is too low as soon as one edge
        // misses, even if the other still meets its level.
        for (float hz : stop) worst = std::max(worst, DesignDb(lower, hz));
        EXPECT_GT(worst, -c.stopDb);
    }
}

TEST(ScientificFilterDSP, AButterworthCutoffIsThreeDecibelsDownInEveryMode) {
    struct Cutoff {
        Mode mode;
        Edges edges;
        std::vector<float> cutoffs;
    };
    // The last list repeats the pass edges of each mode, the only ones a design from an order
    // needs. The others stay at 0.
    const std::vector<Cutoff> cases = {
        {Mode::kLowPass, {1000, 2000, 0, 0}, {1000}},
        {Mode::kHighPass, {0, 500, 0, 0}, {500}},
        {Mode::kBandPass, {0, 400, 3000, 0}, {400, 3000}},
        {Mode::kBandStop, {800, 0, 0, 2500}, {800, 2500}},
    };
    for (const Cutoff& c : cases)
        for (int order : {1, 2, 5, 8, 20}) {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + ", order " + std::to_string(order));
            ScientificFilterDSP f;
            FromOrder(f, Type::kButterworth, c.mode, c.edges, order);
            // Half power is 10 log10(1/2) = -3.0103 dB. FromOrder also sets 0.5 dB of ripple, so
            // this shows too that a Butterworth cutoff does not move with that setting.
            for (float hz : c.cutoffs) EXPECT_NEAR(GainDb(f, hz), -3.0103, 0.1) << hz << " Hz";
        }
}

TEST(ScientificFilterDSP, ARippledDesignFromAnOrderUsesTheActualRipple) {
    for (Type t : {Type::kChebyshevI, Type::kElliptic}) {
        SCOPED_TRACE(TypeName(t));
        ScientificFilterDSP f;
        FromOrder(f, t, Mode::kLowPass, {2000, 0, 0, 0}, 6);
        EXPECT_NEAR(GainDb(f, 2000), -0.5, 0.1);
        EXPECT_NEAR(f.QueryActualRipple(), 0.5, 0.05);
        // The limit is looser than the 40 dB FromOrder asks for, so one figure serves both types.
        EXPECT_LT(GainDb(f, 6000), -30.0);
    }
}

// A step through a Bessel low-pass settles without ringing, where a
// Butterworth of the same order overshoots by more than a tenth.
TEST(ScientificFilterDSP, ABesselLowPassPassesAStepWithoutOvershoot) {
    // Each call builds a fresh filter at rest and feeds it a tenth of a second of a constant 0.5.
    // A low-pass settles at that level, so a peak of 0.55 gives an overshoot of 0.1.
    auto overshoot = [](Type type) {
        ScientificFilterDSP f;
        FromOrder(f, type, Mode::kLowPass, {1000, 0, 0, 0}, 8);
        const std::vector<float> step(kRate / 10, 0.5f);
        const std::vector<float> out = Filtered(f, step);
        return kwctest::Peak(out) / 0.5 - 1.0;
    };
    EXPECT_LT(overshoot(Type::kBessel), 0.01);
    EXPECT_GT(overshoot(Type::kButterworth), 0.1);
    // And its delay is the same over its pass band.
    ScientificFilterDSP f;
    FromOrder(f, Type::kBessel, Mode::kLowPass, {1000, 0, 0, 0}, 8);
    double m = 0, phase = 0, low = 0, high = 0;
    // The last argument receives the delay; magnitude and phase are only taken because the call
    // returns all three. Both frequencies lie within the pass band, 500 Hz at half the cutoff.
    f.GetAnalysisData(50.0, m, phase, low);
    f.GetAnalysisData(500.0, m, phase, high);
    // Needed beside the ratio, since two equal negative delays would also give 1.
    EXPECT_GT(low, 0.0);
    EXPECT_NEAR(high / low, 1.0, 0.01);
}

// Peak of the impulse response over [from, to) seconds of its first ten, in dB.
struct ImpulseResponse {
    std::vector<float> out;
    // The response holds ten seconds, so `to` must not exceed 10 and `from` must not exceed `to`;
    // nothing here checks the range.
    double PeakDb(double from, double to) const {
        const std::size_t a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
        // The tiny offset keeps a silent stretch from asking for the logarithm of zero.
        return kwctest::ToDecibels(kwctest::Peak(out.data() + a, b - a) + 1e-30);
    }
};
ImpulseResponse ImpulseOf(ScientificFilterDSP& f) {
    // Clears what an earlier signal left behind, so the response is the impulse's alone even after
    // noise has been run through the same filter.
    f.Resume();
    return {Filtered(f, kwctest::Impulse(10 * kRate))};
}

// Does the work of FromOrder with ripple and attenuation free to vary, which that helper fixes.
// Only the outer edges are set, as a band-stop from an order uses no others.
void OrderTwentyEllipticBandStop(ScientificFilterDSP& f, float low, float high, float rippleDb, float stopDb) {
    Configure(f, Type::kElliptic, Mode::kBandStop, {low, 0, 0, high});
    f.SetParameter(P::kOrderEnabled, 1.0f);
    f.SetParameter(P::kOrderValue, 20.0f);
    f.SetParameter(P::kActualRipple, rippleDb);
    f.SetParameter(P::kStopAttenuation, stopDb);
    f.ParamsHaveBeenUpdated();
    f.Resume();
}

TEST(ScientificFilterDSP, AnOrderTwentyEllipticBandStopStaysStable) {
    struct Setting {
        float low, high, rippleDb, stopDb;
    };
    for (const Setting& s : {Setting{1000, 2000, 0.5f, 150.0f}, Setting{500, 4000, 1.0f, 192.0f},
                             Setting{200, 5000, 0.1f, 120.0f}}) {
        SCOPED_TRACE(std::to_string(s.low) + " .. " + std::to_string(s.high) + " Hz");
        ScientificFilterDSP f;
        OrderTwentyEllipticBandStop(f, s.low, s.high, s.rippleDb, s.stopDb);
        // By the last half second of ten the response must have died away; a pole on or outside
        // the unit circle would keep it up.
        EXPECT_LT(ImpulseOf(f).PeakDb(9.5, 10.0), -120.0);
        // Measured at the geometric centre of the stop band, with 20 dB of room: for 1000 to 2000
        // Hz at 150 dB that is about 1414 Hz and a limit of -130 dB.
        EXPECT_LT(GainDb(f, std::sqrt(s.low * s.high)), -s.stopDb + 20.0);
        EXPECT_GT(GainDb(f, 0.5f * s.low), -s.rippleDb - 0.1);
    }
    // With little attenuation asked, twenty orders buy a transition so narrow
    // that the poles next to it ring for minutes, as such a filter must; it
    // still never grows.
    for (const Setting& s : {Setting{1000, 1200, 0.1f, 60.0f}, Setting{1000, 1010, 0.01f, 10.0f}}) {
        SCOPED_TRACE(std::to_string(s.low) + " .. " + std::to_string(s.high) + " Hz");
        ScientificFilterDSP f;
        OrderTwentyEllipticBandStop(f, s.low, s.high, s.rippleDb, s.stopDb);
        const ImpulseResponse r = ImpulseOf(f);
        EXPECT_TRUE(kwctest::AllFinite(r.out));
        // Compares a late second with an early one instead of asking for silence: slow decay is
        // accepted, growth beyond 0.1 dB is not.
        EXPECT_LE(r.PeakDb(9.0, 10.0), r.PeakDb(1.0, 2.0) + 0.1);
    }
}

TEST(ScientificFilterDSP, EdgesAndLevelsThatCannotBeMetStillGiveAStableFilter) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Bad {
        const char* what;
        Type type;
        Mode mode;
        Edges edges;
        float rippleDb, stopDb;
        // Chooses the path under test: true lets the engine find the order from the edges, false
        // gives it order 8.
        bool fromEdges;
    };
    const std::vector<Bad> cases = {
        {"edges at Nyquist", Type::kElliptic, Mode::kLowPass, {24000, 24000, 0, 0}, 0.5f, 60.0f, true},
        {"edges above Nyquist", Type::kChebyshevI, Mode::kBandPass, {30000, 35000, 40000, 44100}, 0.5f, 60.0f, true},
        {"cutoff above Nyquist", Type::kButterworth, Mode::kHighPass, {0, 44100, 0, 0}, 0.5f, 60.0f, false},
        {"low above high", Type::kElliptic, Mode::kBandStop, {3000, 2000, 1000, 500}, 0.5f, 60.0f, true},
        {"low above high, from an order", Type::kChebyshevII, Mode::kBandPass, {0, 3000, 500, 0}, 0.5f, 60.0f, false},
        {"all edges at 0 Hz", Type::kBessel, Mode::kBandStop, {0, 0, 0, 0}, 1.0f, 20.0f, true},
        {"stop above the ripple", Type::kElliptic, Mode::kLowPass, {1000, 1100, 0, 0}, 12.0f, 3.0f, true},
        {"no ripple", Type::kChebyshevI, Mode::kHighPass, {1000, 1100, 0, 0}, 0.0f, 40.0f, true},
        {"no attenuation", Type::kChebyshevII, Mode::kLowPass, {1000, 1100, 0, 0}, 0.0f, 0.0f, true},
        {"more than order 20 can reach", Type::kBessel, Mode::kLowPass, {1000, 1001, 0, 0}, 0.001f, 192.0f, true},
        {"edges not a number", Type::kElliptic, Mode::kBandPass, {nan, nan, nan, nan}, nan, nan, true},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        ScientificFilterDSP f;
        Configure(f, c.type, c.mode, c.edges);
        f.SetParameter(P::kOrderEnabled, c.fromEdges ? 0.0f : 1.0f);
        f.SetParameter(P::kOrderValue, 8.0f);
        // Both ripple parameters get the value, so the bad level reaches the design whichever path
        // is taken.
        f.SetParameter(P::kPassRipple, c.rippleDb);
        f.SetParameter(P::kActualRipple, c.rippleDb);
        f.SetParameter(P::kStopAttenuation, c.stopDb);
        f.ParamsHaveBeenUpdated();
        f.Resume();
        const std::vector<float> out = Filtered(f, kwctest::WhiteNoise(kRate, 0.5f));
        EXPECT_TRUE(kwctest::AllFinite(out));
        // A coarse bound for noise of amplitude 0.5: it catches a filter that blows up and makes
        // no claim about its response.
        EXPECT_LT(kwctest::Peak(out), 100.0);
        const ImpulseResponse r = ImpulseOf(f);
        EXPECT_LE(r.PeakDb(9.0, 10.0), r.PeakDb(0.0, 1.0));
        const double order = f.QueryOrderValues(), ripple = f.QueryActualRipple();
        // A NaN order fails here as well, since comparisons with NaN are false.
        EXPECT_TRUE(order >= 1 && order <= dsp::scientific::kMaxOrder);
        EXPECT_TRUE(std::isfinite(ripple));
        // Takes in 0 Hz, a point just below Nyquist, one far above it and a negative frequency;
        // the analysis has to give finite numbers for them all.
        for (double hz : {0.0, 1000.0, 23999.0, 1e9, -5.0}) {
            // Starting from NaN makes an output that the call leaves unwritten fail the check.
            double m = nan, phase = nan, delay = nan;
            f.GetAnalysisData(hz, m, phase, delay);
            EXPECT_TRUE(std::isfinite(m) && std::isfinite(phase) && std::isfinite(delay)) << hz << " Hz";
        }
    }
}

// Reads each value straight back, without ParamsHaveBeenUpdated, so clamping and rounding have to
// happen as it is set: a type of 2.4 is held as 2, 9 as 4, and an order of 7.6 as 8.
TEST(ScientificFilterDSP, ValuesAreHeldClampedAndRounded) {
    ScientificFilterDSP f;
    struct Held {
        int index;
        float set, held;
    };
    for (const Held& h : {Held{P::kFilterType, 2.4f, 2.0f}, Held{P::kFilterType, 9.0f, 4.0f},
                          Held{P::kFilterMode, -1.0f, 0.0f}, Held{P::kOrderValue, 0.0f, 1.0f},
                          Held{P::kOrderValue, 7.6f, 8.0f}, Held{P::kOrderEnabled, 0.7f, 1.0f},
                          Held{P::kEdge3, 50000.0f, 44100.0f}, Held{P::kMasterGain, 40.0f, 30.0f},
                          Held{P::kOriginalSampleRate, 48000.0f, 48000.0f}}) {
        f.SetParameter(h.index, h.set);
        EXPECT_EQ(f.GetParameter(h.index), h.held) << "index " << h.index;
    }
    const float before = f.GetParameter(P::kEdge1);
    f.SetParameter(P::kEdge1, std::numeric_limits<float>::quiet_NaN());
    // NaN cannot be clamped to a bound, so the rule is that it leaves the held value as it was.
    EXPECT_EQ(f.GetParameter(P::kEdge1), before);
    // Indices outside the parameters are ignored when written, and 13 reads back as 0 with both
    // bounds 0. The bounds start at 1 below so that a call that writes nothing is noticed.
    f.SetParameter(13, 1.0f);
    f.SetParameter(-1, 1.0f);
    EXPECT_EQ(f.GetParameter(13), 0.0f);
    float low = 1, high = 1;
    f.GetBounds(13, low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
}

TEST(ScientificFilterDSP, MasterGainScalesTheOutputAndTheAnalysis) {
    ScientificFilterDSP f;
    FromOrder(f, Type::kButterworth, Mode::kLowPass, {5000, 0, 0, 0}, 4);
    f.SetParameter(P::kMasterGain, -12.0f);
    f.ParamsHaveBeenUpdated();
    // 200 Hz lies far below the 5000 Hz cutoff, where the filter adds almost nothing, so the level
    // is the master gain alone.
    EXPECT_NEAR(GainDb(f, 200), -12.0, 0.05);
    double m = 0, phase = 0, delay = 0;
    f.GetAnalysisData(200, m, phase, delay);
    // The magnitude is a linear factor, about 0.251 for -12 dB, and is converted before comparing.
    EXPECT_NEAR(20.0 * std::log10(m), -12.0, 0.05);
}

// A new design while sound plays takes over in a short crossfade: no burst
// from the old filter's state in the new one, and no step.
TEST(ScientificFilterDSP, ANewDesignWhilePlayingGlidesIn) {
    ScientificFilterDSP f;
    FromOrder(f, Type::kElliptic, Mode::kBandPass, {0, 900, 1100, 0}, 10);
    const std::vector<float> tone = kwctest::Sine(1000.0, kRate, kRate, 0.5f);
    // The tone is cut in two without a break in phase, and neither half is preceded by a Resume.
    // Any jump in the joined output therefore comes from the change of design.
    const std::vector<float> first = Filtered(f, std::vector<float>(tone.begin(), tone.begin() + kRate / 2));
    f.SetParameter(P::kFilterType, static_cast<float>(Type::kChebyshevII));
    f.SetParameter(P::kFilterMode, static_cast<float>(Mode::kLowPass));
    f.SetParameter(P::kEdge1, 4000.0f);
    f.ParamsHaveBeenUpdated();
    const std::vector<float> second = Filtered(f, std::vector<float>(tone.begin() + kRate / 2, tone.end()));
    std::vector<float> all = first;
    all.insert(all.end(), second.begin(), second.end());
    // First sample after the change. The window checked runs from 100 samples before it to 1100
    // after, 25 ms in all.
    const std::size_t at = kRate / 2;
    // Both filters pass 1 kHz at about its level, so the output stays a sine
    // of that level through the change: no sample steps further than the
    // tone itself does (2 pi 1000 / 48000 of its amplitude, with room).
    EXPECT_LT(kwctest::Peak(all.data() + at - 100, 1200), 0.6);
    // The tone's own largest step is 0.5 * 2 pi * 1000 / 48000, about 0.065, so 0.12 leaves a
    // little less than twice that.
    EXPECT_LT(kwctest::LargestStep(all, at - 100, at + 1100), 0.12);
}

// Designs made on the host's thread while the audio thread runs reach it
// whole: the output never leaves the range a stable design gives.
TEST(ScientificFilterDSP, RedesigningWhileProcessingIsSafe) {
    ScientificFilterDSP f;
    FromOrder(f, Type::kElliptic, Mode::kBandPass, {0, 500, 2000, 0}, 4);
    // Written by one thread and polled by the other, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread designer([&] {
        for (int i = 0; i < 200; ++i) {
            // 5 and 4 share no factor, so twenty turns go through each pairing of type and mode
            // once, and the order runs from 1 to 20 in step with them. 200 turns repeat this ten
            // times.
            f.SetParameter(P::kFilterType, static_cast<float>(i % 5));
            f.SetParameter(P::kFilterMode, static_cast<float>(i % 4));
            f.SetParameter(P::kOrderValue, static_cast<float>(1 + i % 20));
            f.ParamsHaveBeenUpdated();
        }
        done = true;
    });
    const std::vector<float> noise = kwctest::WhiteNoise(256, 0.25f);
    bool finite = true;
    double peak = 0.0;
    while (!done) {
        // The noise is exactly one block long, so each call here is a single Process, leaving many
        // points at which a new design can be taken up.
        const std::vector<float> out = Filtered(f, noise, 256);
        finite = finite && kwctest::AllFinite(out);
        peak = std::max(peak, kwctest::Peak(out));
    }
    // The thread refers to locals of this test and must end before they do; destroying a thread
    // that is still joinable would also terminate the program.
    designer.join();
    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 1000.0);
}

} // namespace
