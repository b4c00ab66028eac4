// Dynamics Processing as the host sees it: parameter descriptions and the
// rules of its setter, factory presets, the transfer curve and the curve it
// displays, the side-chain bus, and the delay it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DynamicsTestSupport.h"
#include "components/amplitude/DynamicsTransferCurve.h"
#include "framework/ParameterInfo.h"
#include "support/ParameterChecks.h"
#include "support/SideChainHarness.h"
#include "zorcore/Strings.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using namespace dynamicstest;
using kwc::components::BoolParameterInfo;
using kwc::components::DynamicsSettings;
using kwc::components::DynamicsTransferCurve;
using kwc::components::GenericParameterInfo;

// The tests drive Dynamics through its public interface, mostly on instances made by the registry
// helpers. Values in natural units are normalized by the parameter's own info, go in through
// SetParameter and are read back with GetValue. Three change flags tie the tests together: Resume
// settles the buffer and settings flags, while reading the curve settles the display flag, so a
// test that looks at flags has to do both first. Sample rate and channels are set before Resume,
// because the delay lines are built from them. Narrow cuts each UTF-16 unit to a char, so it suits
// ASCII text only.
std::string Narrow(const kwc::UTF16String& s) { return std::string(s.begin(), s.end()); }

TEST(Dynamics, IsRegisteredWithItsTitleAndSideChainSupport) {
    DynamicsPtr d = Create();
    ASSERT_TRUE(d);
    EXPECT_EQ(Narrow(d->GetDisplayName()), "Dynamics Processing");
    EXPECT_EQ(d->GetParameterCount(), 32);
    EXPECT_TRUE(d->CanUseSideChaining());
    // Create neither configures nor resumes the instance, so no delay line has been sized yet.
    EXPECT_EQ(d->GetInitialDelay(), 0) << "no delay before the lines exist";
    // Freshly made: the main stereo bus and a stereo "Side-Chain In".
    ASSERT_EQ(d->GetInputBuses().size(), 2u);
    EXPECT_EQ(Narrow(d->GetInputBuses()[1].GetName()), "Side-Chain In");
    EXPECT_EQ(d->GetInputBuses()[1].GetChannelCount(), 2);
}

TEST(Dynamics, DescribesItsParameters) {
    DynamicsPtr d = Create();
    // The rate comes first because the upper bound of both cutoffs depends on it: 44100 / 2 gives
    // the 22050 in the table.
    d->SetSampleRate(44100.0f);
    struct Row {
        int index;
        const char* name;
        const char* unit;
        float lo, hi;
        bool automatable;
    };
    // From index 17 the curve points alternate location and value: point n has its location at 15
    // + 2n and its value at 16 + 2n, so point 7 sits at 29 and 30. Make-Up Gain follows at 31.
    const Row rows[] = {
        {0, "Level Detector - Attack Time", "ms", 0, 500, true},
        {1, "Level Detector - Release Time", "ms", 0, 2000, true},
        {2, "Gain Processor - Attack Time", "ms", 0, 500, true},
        {3, "Gain Processor - Release Time", "ms", 0, 2000, true},
        {4, "Lookahead Time", "ms", 0, 500, false},
        {5, "Input Gain", "dB", -48, 48, true},
        {6, "Output Gain", "dB", -48, 48, true},
        {7, "Low Cutoff", "Hz", 20, 22050, false},
        {8, "High Cutoff", "Hz", 20, 22050, false},
        {9, "Lock Filter", "", 0, 1, false},
        {10, "Number of X/Y Pairs", "pairs", 0, 7, false},
        {13, "Envelope Only", "", 0, 1, false},
        {15, "Noise Gating (if expanding more than 50:1)", "", 0, 1, false},
        {16, "Current Tab", "", 0, 1, false},
        {17, "Location1", "", -100, 0, false},
        {18, "Value1", "", -100, 0, false},
        {29, "Location7", "", -100, 0, false},
        {30, "Value7", "", -100, 0, false},
        {31, "Make-Up Gain", "dB", 0, 100, true},
    };
    for (const Row& r : rows) {
        auto* info = dynamic_cast<GenericParameterInfo*>(d->GetParameterInfo(r.index).get());
        // The cast yields null both for a missing description and for one of another type, so the
        // assertion covers either case before the pointer is used.
        ASSERT_TRUE(info) << r.index;
        EXPECT_EQ(Narrow(info->GetName()), r.name);
        EXPECT_EQ(Narrow(info->GetUnitLabel()), r.unit) << r.index;
        EXPECT_EQ(info->GetLoBound(), r.lo) << r.index;
        EXPECT_EQ(info->GetHiBound(), r.hi) << r.index;
        EXPECT_EQ(info->CanBeAutomated(), r.automatable) << r.index;
        // For these parameters being exposed goes hand in hand with being automatable, hence one
        // expected column for both.
        EXPECT_EQ(info->IsExposed(), r.automatable) << r.index;
    }
    // These three switches are described by a BoolParameterInfo with On and Off texts. The
    // switches at 9, 13, 15 and 16 are instead plain 0 to 1 ranges that cannot be automated, which
    // is why they are in the table above.
    for (int index : {11, 12, 14}) {
        auto* info = dynamic_cast<BoolParameterInfo*>(d->GetParameterInfo(index).get());
        ASSERT_TRUE(info) << index;
        EXPECT_TRUE(info->CanBeAutomated());
        EXPECT_EQ(Narrow(info->GetParameterString(1.0f)), "On");
        EXPECT_EQ(Narrow(info->GetParameterString(0.0f)), "Off");
    }
    EXPECT_EQ(Narrow(d->GetParameterInfo(idx::kPeakRMS)->GetName()), "Peak/RMS");
    // The valid indices are 0 to 31; one step outside at either end yields an empty pointer rather
    // than a description.
    EXPECT_FALSE(d->GetParameterInfo(idx::kParameterCount));
    EXPECT_FALSE(d->GetParameterInfo(-1));

    // The cutoffs follow the sample rate, and the High Cutoff moves to Nyquist.
    d->SetSampleRate(96000.0f);
    EXPECT_EQ(dynamic_cast<GenericParameterInfo*>(d->GetParameterInfo(idx::kLowCutoff).get())->GetHiBound(), 48000.0f);
    // High Cutoff started at 22050, the top of its old range. Its stored value has to move with
    // the range, otherwise its normalized value would no longer be 1.
    EXPECT_EQ(d->GetValue(idx::kHighCutoff), 48000.0f);
    EXPECT_EQ(d->GetParameter(idx::kHighCutoff), 1.0f);
}

TEST(Dynamics, StartsWithItsInitialValues) {
    DynamicsPtr d = Create();
    // Indices 17 to 22 hold the three active points (-100, -100), (-20, -20) and (0, 0), which
    // together make a straight 1:1 curve. Count 3 at index 10 matches them.
    const std::pair<int, float> expected[] = {
        {0, 24}, {1, 100}, {2, 0.5f}, {3, 300}, {4, 3}, {5, 0}, {6, 0}, {7, 20}, {8, 22050}, {9, 0}, {10, 3},
        {11, 0}, {12, 1}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, -100}, {18, -100}, {19, -20}, {20, -20},
        {21, 0}, {22, 0}, {31, 0},
    };
    for (auto [index, value] : expected) EXPECT_EQ(d->GetValue(index), value) << index;
    // All three flags start raised, so the first Resume and the first curve request have
    // everything to build.
    EXPECT_TRUE(d->BuffersChanged());
    EXPECT_TRUE(d->SettingsChanged());
    EXPECT_TRUE(d->DisplayCurveChanged());
}

TEST(Dynamics, SetParameterStoresValuesInTheirUnits) {
    struct Case {
        int index;
        float normalized;
        float expected;
    };
    // Values are low bound plus normalized times range: 0.75 on Input Gain is -48 + 0.75 * 96 =
    // 24. Negative input down to -1 is scaled without clamping, so -0.5 * 500 gives -250, below
    // the described minimum. Input outside -1 to 1 is replaced by 0.5, hence 250. Switches turn on
    // from 0.5 upwards.
    const Case cases[] = {
        {idx::kPointCount, 3.0f / 7.0f, 3},  {idx::kPointCount, 0.5f, 3},      // 3.5 + 0.49999, truncated
        {idx::kPointCount, 1.0f, 7},         {idx::kLevelAttack, 1.5f, 250},   // beyond -1..1: the middle
        {idx::kLevelAttack, -0.5f, -250},    {idx::kLevelAttack, -3.0f, 250},  // stored as given
        {idx::kLinkChannels, 0.7f, 1},       {idx::kLinkChannels, 0.3f, 0},    // switches are 0 or 1
        {idx::kLockFilter, 0.5f, 1},         {idx::kNoiseGating, 0.49f, 0},
        {idx::kInputGain, 0.75f, 24},        {idx::kMakeupGain, 0.12f, 12},
    };
    for (const Case& c : cases) {
        // A new instance for each case keeps an earlier write to the same parameter from hiding a
        // failed one.
        DynamicsPtr d = Create();
        d->SetParameter(c.index, c.normalized);
        EXPECT_NEAR(d->GetValue(c.index), c.expected, 1e-4) << c.index << " <- " << c.normalized;
    }
    DynamicsPtr d = Create();
    d->SetParameter(idx::kLevelAttack, -0.5f);
    // -250 ms over a range of 500 reads back as -0.5; the getter does not pull it into 0 to 1
    // either.
    EXPECT_FLOAT_EQ(d->GetParameter(idx::kLevelAttack), -0.5f) << "reported as stored";
    // Not a number is refused and changes nothing; nor do indices without a parameter.
    kwctest::ExpectBadParameterCallsChangeNothing(*d);
}

TEST(Dynamics, ChangesMarkOnlyWhatMustBeRebuilt) {
    // Prepared ends with Resume, which settles the buffer and settings flags; the curve request
    // below settles the display flag. Without both steps the baseline assertion would fail.
    DynamicsPtr d = Prepared(44100.0f, 2);
    std::vector<float> curve;
    d->GetCurveData(0, 8, curve);
    ASSERT_FALSE(d->BuffersChanged() || d->SettingsChanged() || d->DisplayCurveChanged());

    struct Case {
        int index;
        float value;
        bool buffers, settings, display;
    };
    // Cutoffs and lookahead affect the lines and raise buffers together with settings. Index
    // kFirstPoint + 3 is the value of the second point, moved from -20 to -30, so it alters the
    // drawn curve but no line. Make-Up Gain leaves the display alone. Level Attack is set to the
    // 24 it already has, and an equal value raises no flag.
    const Case cases[] = {
        {idx::kHighCutoff, 10000, true, true, false}, {idx::kLowCutoff, 100, true, true, false},
        {idx::kLookahead, 10, true, true, false},     {idx::kFirstPoint + 3, -30, false, true, true},
        {idx::kMakeupGain, 6, false, true, false},    {idx::kLevelAttack, 24, false, false, false}, // unchanged
    };
    for (const Case& c : cases) {
        // Each case gets its own resumed instance, since a flag raised by one case would still be
        // up in the next.
        DynamicsPtr fresh = Prepared(44100.0f, 2);
        fresh->GetCurveData(0, 8, curve);
        SetValue(*fresh, c.index, c.value);
        EXPECT_EQ(fresh->BuffersChanged(), c.buffers) << c.index;
        EXPECT_EQ(fresh->SettingsChanged(), c.settings) << c.index;
        EXPECT_EQ(fresh->DisplayCurveChanged(), c.display) << c.index;
    }
    // The same rate twice marks nothing; rates that are no rate are refused.
    d->SetSampleRate(44100.0f);
    for (float bad : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f}) d->SetSampleRate(bad);
    EXPECT_FALSE(d->BuffersChanged() || d->SettingsChanged());
    // The refused rates leave the previous rate in force, not just the flags untouched.
    EXPECT_EQ(d->GetSampleRate(), 44100.0f);
    d->SetSampleRate(48000.0f);
    EXPECT_TRUE(d->BuffersChanged() && d->SettingsChanged());
}

TEST(Dynamics, TransferCurveStraightAndSpline) {
    DynamicsSettings s;
    s.values[idx::kPointCount] = 3;
    const float points[] = {-100, -100, -20, -20, 0, 0};
    // The settings hold the points flat, as location then value, so point i starts at kFirstPoint
    // + 2i.
    for (int i = 0; i < 6; ++i) s.values[static_cast<std::size_t>(idx::kFirstPoint + i)] = points[i];
    DynamicsTransferCurve curve;
    curve.SetPoints(s);
    // The first segment runs from (-100, -100) to (-20, -20), so -60 maps to itself. Inputs
    // outside the points take the value of the nearest end: -150 gives -100 and 1 gives 0.
    EXPECT_FLOAT_EQ(curve.Evaluate(-60, false), -60);
    EXPECT_FLOAT_EQ(curve.Evaluate(-150, false), -100);
    EXPECT_FLOAT_EQ(curve.Evaluate(1, false), 0);

    // A knee: the spline goes through every point, stays monotone and flat
    // beyond the ends.
    const float knee[] = {-100, -100, -40, -40, -20, -26, 0, -19.3f};
    s.values[idx::kPointCount] = 4;
    for (int i = 0; i < 8; ++i) s.values[static_cast<std::size_t>(idx::kFirstPoint + i)] = knee[i];
    // SetPoints must be called again after the settings change, as the curve evaluates the points
    // it was last given. On the new straight segment from (-40, -40) to (-20, -26), the input -30
    // is half way: -40 + 14 / 2 = -33.
    curve.SetPoints(s);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(curve.Evaluate(knee[2 * i], true), knee[2 * i + 1], 1e-4);
    EXPECT_FLOAT_EQ(curve.Evaluate(-120, true), -100);
    EXPECT_FLOAT_EQ(curve.Evaluate(5, true), -19.3f);
    // The small allowance covers rounding only. The step of 0.5 is exact in binary, so the loop
    // ends cleanly at x = 0.
    for (double x = -100; x < 0; x += 0.5) EXPECT_LE(curve.Evaluate(x, true), curve.Evaluate(x + 0.5, true) + 1e-6);
    // Straight between the same points, clamped to the segment.
    EXPECT_FLOAT_EQ(curve.Evaluate(-30, false), -33);

    // Points out of order, on top of each other, or a count out of range: no harm.
    const float messy[] = {0, -10, -50, -60, -50, -40, -100, -100, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) s.values[static_cast<std::size_t>(idx::kFirstPoint + i)] = messy[i];
    // The counts cover below zero, none, some, all seven and more than seven. Only finiteness is
    // checked: two points share the location -50 and three are (0, 0), so a segment can have zero
    // width, where a plain slope would divide by zero.
    for (float count : {-7.0f, 0.0f, 4.0f, 7.0f, 99.0f}) {
        s.values[idx::kPointCount] = count;
        curve.SetPoints(s);
        // The sweep runs past both ends of the points, so the flat regions are exercised along
        // with the segments.
        for (double x = -120; x <= 5; x += 5) {
            EXPECT_TRUE(std::isfinite(curve.Evaluate(x, false))) << count << " at " << x;
            EXPECT_TRUE(std::isfinite(curve.Evaluate(x, true))) << count << " at " << x;
        }
    }
    s.values[idx::kPointCount] = 0;
    curve.SetPoints(s);
    EXPECT_FLOAT_EQ(curve.Evaluate(-37, false), -37) << "without points the curve is the identity";
}

TEST(Dynamics, CurveDataShowsMinus100To0Decibels) {
    DynamicsPtr d = Create();
    // The vector starts with a stray 42 to show that a request replaces the contents instead of
    // appending to them.
    std::vector<float> out = {42.0f};
    EXPECT_EQ(d->GetCurveData(0, 2, out), 2u);
    EXPECT_EQ(out, (std::vector<float>{-100.0f, 0.0f}));

    SetFourToOneAboveMinus20(*d);
    // 101 samples over 100 dB are 1 dB apart, so out[i] belongs to an input of i - 100 dB. Above
    // -20 the ratio is 4:1: an input of 0 dB is 20 dB over and comes out 5 dB over, at -15.
    EXPECT_EQ(d->GetCurveData(0, 101, out), 101u);
    ASSERT_EQ(out.size(), 101u);
    EXPECT_FLOAT_EQ(out[40], -60.0f); // at -60 dB
    EXPECT_FLOAT_EQ(out[80], -20.0f);
    EXPECT_FLOAT_EQ(out[100], -15.0f);
    // A single sample has no spacing to compute; it is taken at the left end, -100 dB.
    EXPECT_EQ(d->GetCurveData(0, 1, out), 1u);
    EXPECT_EQ(out, (std::vector<float>{-100.0f}));

    // The displayed spline follows a change of the point count too.
    SetValue(*d, idx::kSplineCurves, 1);
    // This request builds the spline from three points. Without it, the next request would build
    // from two points anyway and prove nothing about following a change.
    d->GetCurveData(0, 101, out);
    SetValue(*d, idx::kPointCount, 2);
    d->GetCurveData(0, 101, out);
    EXPECT_NEAR(out[100], -20.0f, 1e-4) << "the last of two points is (-20, -20), flat beyond";

    // Requests it cannot answer return 0 and leave the vector alone.
    const std::vector<float> before = out;
    // Refused here are a curve index other than 0, a count of zero and a count far too large to
    // allocate.
    EXPECT_EQ(d->GetCurveData(1, 10, out), 0u);
    EXPECT_EQ(d->GetCurveData(0, 0, out), 0u);
    EXPECT_EQ(d->GetCurveData(0, std::numeric_limits<std::uint64_t>::max(), out), 0u);
    // With no points there is nothing to display and the request returns 0, even though
    // DynamicsTransferCurve itself evaluates as the identity in that case.
    SetValue(*d, idx::kPointCount, 0);
    EXPECT_EQ(d->GetCurveData(0, 10, out), 0u);
    EXPECT_EQ(out, before);
}

TEST(Dynamics, FactoryPresets) {
    DynamicsPtr d = Create();
    d->SetSampleRate(44100.0f);
    ASSERT_EQ(d->GetNumFactoryPresets(), 33);
    EXPECT_EQ(Narrow(d->GetFactoryPresetName(0)), "(Default)");
    EXPECT_EQ(Narrow(d->GetFactoryPresetName(1)), "3:1, Expander < 10dB");
    EXPECT_EQ(Narrow(d->GetFactoryPresetName(18)), "Noise Gate @ 10dB");
    EXPECT_EQ(Narrow(d->GetFactoryPresetName(32)), "Voice Over");
    // Preset numbers run from 0 to 32, so 33 is the first one past the end. A number outside the
    // range gives an empty name.
    EXPECT_TRUE(d->GetFactoryPresetName(33).empty());
    EXPECT_TRUE(d->GetFactoryPresetName(-1).empty());

    d->SetFactoryPreset(0);
    // Preset 0 is not the state of a new instance: Level Attack is 1 instead of 24, Gain Attack 24
    // instead of 0.5, both releases are 100, and the tab is 1. Index 23 belongs to the fourth
    // point, which a preset writes although only three points are active.
    const std::pair<int, float> defaults[] = {{0, 1}, {1, 100}, {2, 24}, {3, 100}, {4, 3}, {10, 3}, {12, 1},
                                              {16, 1}, {19, -20}, {20, -20}, {21, 0}, {22, 0}, {23, -50}};
    for (auto [index, value] : defaults) EXPECT_NEAR(d->GetValue(index), value, 1e-3) << index;

    d->SetFactoryPreset(8); // DeEsser Hard: the band 4000 to 12000 Hz at 44.1 kHz
    EXPECT_NEAR(d->GetValue(idx::kLowCutoff), 4000.0f, 1.0f);
    EXPECT_NEAR(d->GetValue(idx::kHighCutoff), 12000.0f, 1.0f);

    d->SetFactoryPreset(19); // Noise Gate @ 20dB
    // Five location and value pairs. The output climbs from -96.7 to -20 while the input rises
    // only from -30.8 to -20, which forms the steep edge of the gate; above it the curve is 1:1.
    const float gate[] = {-100, -100, -93.7f, -100, -30.8f, -96.7f, -20, -20, 0, 0};
    EXPECT_EQ(d->GetValue(idx::kPointCount), 5.0f);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(d->GetValue(idx::kFirstPoint + i), gate[i], 1e-3) << i;

    std::vector<float> before;
    for (int i = 0; i < 32; ++i) before.push_back(d->GetParameter(i));
    // An unknown preset number must leave all 32 parameters exactly as they were, so the
    // comparison is exact.
    for (int bad : {33, -1, 1000}) d->SetFactoryPreset(bad);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(d->GetParameter(i), before[static_cast<std::size_t>(i)]);
}

TEST(Dynamics, BusRequestsAddASideChainBus) {
    struct Case {
        int channels;
        int width;
    };
    // The side chain is stereo only beside a stereo main bus; mono and six channels both get a
    // single side-chain channel.
    for (const Case c : {Case{2, 2}, Case{1, 1}, Case{6, 1}}) {
        DynamicsPtr d = Create();
        ASSERT_TRUE(kwctest::Configure(*d, c.channels));
        const auto& buses = d->GetInputBuses();
        ASSERT_EQ(buses.size(), 2u);
        EXPECT_EQ(buses[0].GetType(), zoraudiofilterhost::kMainBus);
        EXPECT_EQ(buses[0].GetChannelCount(), c.channels);
        EXPECT_EQ(buses[1].GetType(), zoraudiofilterhost::kSideChainBus);
        EXPECT_EQ(buses[1].GetChannelCount(), c.width);
        EXPECT_EQ(Narrow(buses[1].GetName()), "Side-Chain In");
        EXPECT_EQ(d->GetSideChainWidth(), c.width);
    }
    // The same request again changes nothing, and above all does not clear
    // the lines of a running instance.
    DynamicsPtr d = Prepared(48000.0f, 2);
    // This is a copy, not a reference, so the comparisons below really set the earlier buses
    // against the current ones.
    const auto busesBefore = d->GetInputBuses();
    ASSERT_TRUE(kwctest::Configure(*d, 2));
    // Prepared has already resumed the instance, so the flag was down; a repeated request must not
    // raise it.
    EXPECT_FALSE(d->BuffersChanged());
    EXPECT_EQ(d->GetInputBuses(), busesBefore);
    // Two proposed inputs are not a configuration: nothing changes.
    const kwc::ChannelLayout stereo = zormediatypes::CreateStereoChannelLayout();
    d->RequestIOConfiguration({stereo, stereo}, {stereo});
    EXPECT_EQ(d->GetInputBuses(), busesBefore);
}

TEST(Dynamics, ResumeTakesTheSideChainChannelsTheHostRoutes) {
    struct Case {
        int main, routed, active;
    };
    // The active count is the routed count limited by the side-chain width for the main bus: a
    // mono main with two routed channels takes 1. A negative count is treated as none.
    for (const Case c : {Case{2, 2, 2}, Case{2, 1, 1}, Case{1, 2, 1}, Case{2, 0, 0}, Case{2, -3, 0}}) {
        DynamicsPtr d = Create();
        d->SetSampleRate(48000.0f);
        kwctest::ConfigureWithSideChain(*d, c.main, c.routed);
        // Routing alone is not enough: the count stays 0 until Resume adopts it, so code reading
        // it earlier sees the old state.
        EXPECT_EQ(d->GetActiveSideChainChannels(), 0) << "only Resume takes them";
        d->Resume();
        EXPECT_EQ(d->GetActiveSideChainChannels(), c.active) << c.main << " main, " << c.routed << " routed";
    }
}

TEST(Dynamics, ReportsTheDelayOfItsLines) {
    struct Case {
        const char* what;
        int preset; // -1: the values below on top of the initial ones
        float low, high;
        int lookahead, firHalf, delay;
        bool band;
    };
    // A lookahead of 3 ms at 44.1 kHz is 132.3 samples, cut to 132. In each row the delay equals
    // lookahead + 2 * firHalf + 33: 132 + 6 + 33 = 171, 88 + 32 + 33 = 153, and 132 + 320 + 33 =
    // 485. With the cutoffs at 20 Hz and Nyquist the band is off.
    const Case cases[] = {
        {"defaults", -1, 20, 22050, 132, 3, 171, false},
        {"DeEsser Hard", 8, 0, 0, 88, 16, 153, true},
        {"a 30 Hz low band", -1, 20, 30, 132, 160, 132 + 353, true},
    };
    for (const Case& c : cases) {
        // The callback runs after the rate is set and before Resume, so the lines are sized from
        // these settings and the reported delay is up to date.
        DynamicsPtr d = Prepared(44100.0f, 2, [&](Dynamics& dyn) {
            if (c.preset >= 0) {
                // A preset brings its own cutoffs, so the zeros for low and high in its row are
                // never applied.
                dyn.SetFactoryPreset(c.preset);
            } else {
                SetValue(dyn, idx::kLowCutoff, c.low);
                SetValue(dyn, idx::kHighCutoff, c.high);
            }
        });
        EXPECT_EQ(d->GetSignalPath().GetLookahead(), c.lookahead) << c.what;
        EXPECT_EQ(d->GetSignalPath().GetFirHalf(), c.firHalf) << c.what;
        EXPECT_EQ(d->GetSignalPath().IsBandOn(), c.band) << c.what;
        EXPECT_EQ(d->GetInitialDelay(), c.delay) << c.what;
    }
}

TEST(Dynamics, CloneKeepsTheSideChainConfiguration) {
    DynamicsPtr d = Create();
    d->SetSampleRate(48000.0f);
    // Mono with one side-chain channel differs from the stereo buses of a fresh instance, so a
    // clone that kept its default buses would be caught.
    ASSERT_TRUE(kwctest::ConfigureWithSideChain(*d, 1, 1));
    SetFourToOneAboveMinus20(*d);
    kwc::AudioFilterPtr copy = d->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetInputBuses(), d->GetInputBuses());
    EXPECT_EQ(copy->GetSideChainTargetBusChannelCount(), 1);
    // Exact equality is intended: the clone must hold the same values, not values that went
    // through a lossy conversion.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(copy->GetParameter(i), d->GetParameter(i)) << i;
}

} // namespace
