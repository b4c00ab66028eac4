// Pitch Bender: what the resampling along the curve sounds like, measured on
// the rendered output, and what the curve and settings do.
#include "components/pitch/Bender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "components/generators/GeneratorRun.h"
#include "framework/LoadTimeTables.h"
#include "library/Library.h"
#include "support/ComponentHarness.h"
#include "support/FrequencyMeter.h"
#include "support/OfflineFakes.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace kwctest {
namespace {

using kwc::LogicalKeyframe;
using kwc::components::Bender;
using kwc::components::BenderDSP;

constexpr double kRate = 48000.0;

// Runs need the library's shared executor.
class BenderFixture : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
};
using BenderSound = BenderFixture;
using BenderTimeMap = BenderFixture;
using BenderPresets = BenderFixture;
using BenderSettings = BenderFixture;
using BenderParameters = BenderFixture;
using BenderPtr = boost::intrusive_ptr<Bender>;

// Built in a non-void function, so the check is an EXPECT: a failed Configure is recorded as a
// test failure and the component is returned all the same.
BenderPtr MakeBender(int channels = 1) {
    BenderPtr b(new Bender);
    b->SetSampleRate(static_cast<float>(kRate));
    EXPECT_TRUE(Configure(*b, channels));
    return b;
}

// The selection is the length of the first channel, so the input needs at least one channel and
// the others should be as long. The number of channels must match the one given to MakeBender.
Channels Bend(Bender& b, const Channels& input) {
    return RenderSelection(b, 0, static_cast<std::int64_t>(input[0].size()), new SignalReader(input));
}

// Flat at the curve value v, with the semitone range.
void FlatBend(Bender& b, float v, float semitones, float quality = 4.0f) {
    // With no keyframes set, the default value is the whole curve: 0.5 is no bend, 1 the full
    // range up, 0 the full range down. At 12 semitones, v = 1 reads the input at step 2 and v = 0
    // at step 0.5.
    SetReal(b, Bender::kQuality, quality);
    SetReal(b, Bender::kSemiRange, semitones);
    b.SetDefaultValue(v);
}

// The frequency heard over [from, from + frames) of the output.
double FrequencyAt(const std::vector<float>& out, std::size_t from, std::size_t frames) {
    // Many callers pass 1000 and size - 2000 to leave 1000 frames out at each end. That
    // subtraction is unsigned, so the output has to be longer than 2000 frames.
    return MeasureFrequency(out, kRate, from, frames);
}

// Limits for one quality setting, since the settings differ in how much they add to the tone and
// how well they keep its level.
struct QualityCase {
    float quality;
    double spuriousDb; // everything that is not the tone, at most
    double gainDb;     // how far the tone's level may droop
};

TEST_F(BenderSound, AFlatCurveAtAnOctaveUpDoublesTheToneAndHalvesTheLength) {
    // Quality 0 may add the most besides the tone, and quality 1 may lose the most level. The last
    // case asks for 6, above the limit of 5 that a render applies, and must do as well as 4.
    for (const QualityCase& q : {QualityCase{0.0f, -45.0, 0.1}, QualityCase{1.0f, -60.0, 0.7},
                                 QualityCase{4.0f, -80.0, 0.2}, QualityCase{6.0f, -80.0, 0.2}}) {
        SCOPED_TRACE(q.quality);
        BenderPtr b = MakeBender();
        FlatBend(*b, 1.0f, 12.0f, q.quality);
        const std::size_t n = 96000;
        const Channels out = Bend(*b, {Sine(440.0, kRate, n, 0.5f)});
        // Stops the test here on failure, because the lines below index channel 0.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(static_cast<double>(out[0].size()), n / 2.0, 1.0);
        EXPECT_NEAR(FrequencyAt(out[0], 1000, out[0].size() - 2000), 880.0, 0.88);
        EXPECT_LT(SpuriousLevelDb(out[0], 880.0, kRate, 1000, out[0].size() - 2000), q.spuriousDb);
        // Dividing by the input's amplitude of 0.5 makes 0 dB mean an unchanged level. The limit
        // holds both ways, so a gain fails as well as a droop.
        EXPECT_NEAR(ToDecibels(ToneAmplitude(out[0], 880.0, kRate, 1000, out[0].size() - 2000) / 0.5), 0.0,
                    q.gainDb);
    }
}

TEST_F(BenderSound, AnOctaveDownHalvesTheToneAndDoublesTheLength) {
    BenderPtr b = MakeBender(2);
    FlatBend(*b, 0.0f, 12.0f);
    const std::size_t n = 48000;
    // The channels carry different tones, so swapped or mixed channels would show up as wrong
    // frequencies below.
    const Channels out = Bend(*b, {Sine(1000.0, kRate, n, 0.5f), Sine(1500.0, kRate, n, 0.5f)});
    ASSERT_EQ(out.size(), 2u);
    // At step 0.5 one input sample accounts for two output frames, hence a tolerance of 2 where
    // the octave up allows 1.
    EXPECT_NEAR(static_cast<double>(out[0].size()), 2.0 * n, 2.0);
    EXPECT_NEAR(FrequencyAt(out[0], 1000, out[0].size() - 2000), 500.0, 0.5);
    EXPECT_NEAR(FrequencyAt(out[1], 1000, out[1].size() - 2000), 750.0, 0.75);
}

TEST_F(BenderSound, AtTheMiddleOfTheCurveTheCubicGivesTheInputBack) {
    BenderPtr b = MakeBender();
    // The wide range of 48 semitones must not matter, as the curve's middle is zero bend whatever
    // the range. The read then advances by exactly 1 and lands on input samples, which is why the
    // outputs can be compared for equality.
    FlatBend(*b, 0.5f, 48.0f, 0.0f);
    const std::vector<float> in = WhiteNoise(30000, 0.5f, 3);
    const Channels out = Bend(*b, {in});
    ASSERT_EQ(out[0].size(), in.size());
    EXPECT_EQ(out[0], in);
}

TEST_F(BenderSound, ARampFromNoBendToAnOctaveGlidesWithoutSteps) {
    BenderPtr b = MakeBender();
    SetReal(*b, Bender::kSemiRange, 12.0f);
    b->SetDefaultValue(0.5f);
    b->SetCurrentDuration(96000.0);
    const std::size_t n = 96000;
    b->SetSelectionLeft(0.0);
    // Logical positions run from 0 to 1 over the selection, so its left edge and duration are set
    // first. With a range of 12, the values 0.5 and 1 mean 0 and +12 semitones.
    b->GetBenderEngine().SetLogicalKeyframes({{0.0f, 0.5f}, {1.0f, 1.0f}});
    const Channels out = Bend(*b, {Sine(440.0, kRate, n, 0.5f)});
    const std::vector<float>& y = out[0];
    // A pitch rising evenly in semitones over the input would give 96000 * 0.5 / ln 2, about 69250
    // frames. The bound sits below that and leaves enough output for the windows that follow.
    ASSERT_GT(y.size(), 60000u);
    // The pitch rises all the way: 440 Hz at the start, close to 880 at the end
    // (the last tenth of a second still reads from below the curve's top).
    double previous = 0.0;
    // Windows of 4800 frames last 0.1 s and don't overlap. A remainder shorter than a window is
    // left unmeasured.
    for (std::size_t at = 0; at + 4800 <= y.size(); at += 4800) {
        const double f = FrequencyAt(y, at, 4800);
        EXPECT_GT(f, previous) << "at " << at;
        previous = f;
    }
    // A window half as long as those in the loop, so that the pitch has risen little by its end
    // and still reads close to 440 Hz.
    EXPECT_NEAR(FrequencyAt(y, 0, 2400), 440.0, 15.0);
    EXPECT_GT(previous, 800.0);
    EXPECT_LT(previous, 880.0);
    // No sample jumps further than an 880 Hz sine of the same level does.
    const double ownStep = 2.0 * 0.5 * std::sin(M_PI * 880.0 / kRate);
    // Neighbouring samples of a sine with amplitude A differ by at most 2 * A * sin(pi * f /
    // rate), here about 0.0576. The extra 2 percent leaves room for the resampler, while a click
    // would go well past it.
    EXPECT_LT(LargestStep(y, 1, y.size()), ownStep * 1.02);
}

TEST_F(BenderSound, TempoModeFrom120To140ShortensBy120Over140) {
    BenderPtr b = MakeBender();
    SetReal(*b, Bender::kUseBPM, 1.0f);
    ASSERT_EQ(b->GetBenderEngine().GetBaseBPM(), 120.0f); // the default, above the description's top
    SetReal(*b, Bender::kBPMRange, 20.0f);
    b->SetDefaultValue(1.0f); // the top of the range: 140
    // The top tempo reads at step 140 / 120, so 140000 samples give a whole 120000 frames and 300
    // Hz becomes 350 Hz.
    const std::size_t n = 140000;
    const Channels out = Bend(*b, {Sine(300.0, kRate, n, 0.5f)});
    EXPECT_NEAR(static_cast<double>(out[0].size()), n * 120.0 / 140.0, 2.0);
    EXPECT_NEAR(FrequencyAt(out[0], 1000, out[0].size() - 2000), 300.0 * 140.0 / 120.0, 0.35);
}

TEST_F(BenderSound, TempoModeKeepsTheLowestTempoAt10) {
    BenderPtr b = MakeBender();
    BenderDSP& e = b->GetBenderEngine();
    e.SetIsBPMRange(1.0f);
    // 12 is also the lowest base tempo a render accepts, so this value reaches the render
    // unchanged and only the bent tempo meets a limit.
    e.SetBaseBPM(12.0f);
    e.SetBPMRange(40.0f);
    b->SetDefaultValue(0.0f); // 12 - 40 is raised to 10: a step of 10 / 12
    const std::size_t n = 50000;
    const Channels out = Bend(*b, {Sine(600.0, kRate, n, 0.5f)});
    // At step 10 / 12 the 50000 samples become 60000 frames. Without the lower limit the tempo
    // would be -28, which has no forward step.
    EXPECT_NEAR(static_cast<double>(out[0].size()), n * 12.0 / 10.0, 2.0);
    EXPECT_NEAR(FrequencyAt(out[0], 1000, out[0].size() - 2000), 500.0, 0.5);
}

// Impulses at known input positions, rendered along a curve that goes down
// and up, come out where the time map says, both ways.
TEST_F(BenderTimeMap, PositionsAgreeWithMarkerImpulsesWithinAMillisecond) {
    BenderPtr b = MakeBender();
    SetReal(*b, Bender::kSemiRange, 12.0f);
    const std::size_t n = 240000;
    b->SetSelectionLeft(0.0);
    b->SetCurrentDuration(static_cast<double>(n));
    b->SetDefaultValue(0.5f);
    // In semitones the curve runs from -7.2 up to +12 and back down to -3.6, so the read step
    // moves from about 0.66 to 2 and then to 0.81.
    b->GetBenderEngine().SetLogicalKeyframes({{0.0f, 0.2f}, {0.5f, 1.0f}, {1.0f, 0.35f}});
    std::vector<float> in(n, 0.0f);
    std::vector<std::size_t> markers;
    // Even at step 2 the markers stay nearly 5000 frames apart in the output, so the search window
    // of 400 frames below can't hold two of them. Stopping 1000 samples early keeps the last one
    // clear of the end.
    for (std::size_t at = 60; at < n - 1000; at += 9973) {
        in[at] = 1.0f;
        markers.push_back(at);
    }
    const std::vector<float> out = Bend(*b, {in})[0];
    ASSERT_GT(out.size(), 1000u);
    const double ms = kRate / 1000.0;
    for (std::size_t at : markers) {
        // The map comes from the render above, so positions can be asked for only after Bend has
        // returned.
        const double mapped = b->GetProcessedPosition(static_cast<double>(at));
        // A position that isn't finite must stop the test before llround, which has no defined
        // result for it.
        ASSERT_TRUE(std::isfinite(mapped));
        const auto centre = static_cast<std::size_t>(std::llround(mapped));
        // The impulse's peak near where the map puts it.
        const std::size_t from = centre > 200 ? centre - 200 : 0;
        // The window is cut to the output at both ends. The lower end needs the comparison, as an
        // unsigned centre below 200 would wrap around.
        const std::size_t to = std::min(out.size(), centre + 200);
        std::size_t peak = from;
        for (std::size_t i = from; i < to; ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        // Resampling spreads an impulse of 1 and lowers its peak. The threshold makes sure a real
        // peak was found, since in silence the search would just stay at the start of the window.
        EXPECT_GT(std::fabs(out[peak]), 0.1) << "marker " << at;
        EXPECT_NEAR(static_cast<double>(peak), mapped, ms) << "marker " << at;
        // The way back starts from the measured peak, not from the mapped position, so an error
        // shared by both directions can't cancel out. The tolerance now counts input samples.
        EXPECT_NEAR(b->GetOriginalPosition(static_cast<double>(peak)), static_cast<double>(at), ms)
            << "marker " << at;
    }
}

TEST_F(BenderTimeMap, AConstantOctaveUpMapsEveryPositionByHalf) {
    BenderPtr b = MakeBender();
    FlatBend(*b, 1.0f, 12.0f);
    // The output isn't needed: the render is run for the time map it leaves behind.
    Bend(*b, {Sine(440.0, kRate, 20000, 0.5f)});
    // Also within the first hundred input samples, and at the very end.
    for (double input : {0.0, 10.0, 50.0, 99.0, 150.0, 1234.0, 19998.0}) {
        // At step 2 one output frame spans two input samples, so the way back gets twice the
        // tolerance.
        EXPECT_NEAR(b->GetProcessedPosition(input), input / 2.0, 1.0) << input;
        EXPECT_NEAR(b->GetOriginalPosition(input / 2.0), input, 2.0) << input;
    }
    // Beyond the map, and before it, positions are their own.
    EXPECT_EQ(b->GetProcessedPosition(1.0e9), 1.0e9);
    EXPECT_EQ(b->GetOriginalPosition(-5.0), -5.0);
    // NaN lies neither inside nor outside the map and has to come back as NaN.
    EXPECT_TRUE(std::isnan(b->GetProcessedPosition(std::numeric_limits<double>::quiet_NaN())));
}

TEST_F(BenderTimeMap, QueriesWhileAPassRunsSeeAWholeMap) {
    BenderPtr b = MakeBender();
    FlatBend(*b, 0.0f, 12.0f);
    // The length keeps the pass running for a while, so that the other thread's questions overlap
    // with it.
    const std::size_t n = 400000;
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(1));
    // StartRun is used instead of Bend so that the test can go on and query while the pass is
    // still running.
    StartRun(*b, 0, static_cast<std::int64_t>(n), writer, new SignalReader({Sine(440.0, kRate, n, 0.5f)}));
    std::atomic<bool> done{false};
    std::thread asker([&] {
        while (!done.load()) {
            const double p = b->GetProcessedPosition(1000.0);
            // Two answers are allowed: the position itself as long as there is no map for it, or
            // its place an octave down, 2000. Anything between would come from a half-built map.
            EXPECT_TRUE(p == 1000.0 || std::fabs(p - 2000.0) < 2.0) << p;
            EXPECT_TRUE(std::isfinite(b->GetOriginalPosition(500.0)));
        }
    });
    // An EXPECT, because leaving the test here would destroy a thread that is still joinable and
    // end the whole program.
    EXPECT_TRUE(writer->WaitForClose());
    done.store(true);
    asker.join();
    b->Suspend();
    EXPECT_NEAR(b->GetProcessedPosition(1000.0), 2000.0, 2.0);
}

// ---------------------------------------------------------------------------
// Presets and settings

TEST_F(BenderPresets, EveryPresetRendersAsItsNameSays) {
    const std::size_t n = 96000;
    const std::vector<float> tone = Sine(440.0, kRate, n, 0.5f);
    const double wholeStep = std::pow(2.0, 2.0 / 12.0);
    struct Case {
        int preset;
        double middleFrequency; // heard over the middle of the output; 0: not checked
    };
    // Two semitones are a factor of about 1.1225, so presets 1 and 5 should be heard near 392.0
    // and 493.9 Hz. Presets 2 to 4 are checked for length and finite samples only.
    for (const Case& c : {Case{0, 440.0}, Case{1, 440.0 / wholeStep}, Case{2, 0.0}, Case{3, 0.0}, Case{4, 0.0},
                          Case{5, 440.0 * wholeStep}}) {
        SCOPED_TRACE(c.preset);
        BenderPtr b = MakeBender();
        b->SetSelectionLeft(0.0);
        // The duration is set before the preset, whose curve is laid out over the selection.
        b->SetCurrentDuration(static_cast<double>(n));
        b->SetFactoryPreset(c.preset);
        const std::vector<float> out = Bend(*b, {tone})[0];
        // Besides catching a render that stops early, this guarantees that the window of 9600
        // frames around the middle lies inside the output.
        ASSERT_GT(out.size(), n / 4);
        ASSERT_TRUE(AllFinite(out));
        if (c.preset == 0) {
            EXPECT_EQ(out.size(), n);
        }
        if (c.middleFrequency > 0.0) {
            // The middle of the output: the preset's plateau.
            const std::size_t mid = out.size() / 2;
            EXPECT_NEAR(FrequencyAt(out, mid - 4800, 9600), c.middleFrequency, c.middleFrequency * 0.003);
        }
    }
}

TEST_F(BenderPresets, TheTurntableSlowsDownAtTheEndAndWindingUpStartsLow) {
    const std::size_t n = 96000;
    const std::vector<float> tone = Sine(440.0, kRate, n, 0.5f);
    BenderPtr turntable = MakeBender();
    turntable->SetCurrentDuration(static_cast<double>(n));
    turntable->SetFactoryPreset(4);
    const std::vector<float> slowing = Bend(*turntable, {tone})[0];
    EXPECT_GT(slowing.size(), n); // the end plays slower, so longer
    // The window begins 0.2 s before the end and lasts 0.1 s, so it hears the slowed part without
    // touching the final frames.
    EXPECT_LT(FrequencyAt(slowing, slowing.size() - 9600, 4800), 300.0);

    BenderPtr winding = MakeBender();
    winding->SetCurrentDuration(static_cast<double>(n));
    winding->SetFactoryPreset(2);
    const std::vector<float> up = Bend(*winding, {tone})[0];
    // 0 at a tenth of the selection: two octaves down, 110 Hz.
    const std::size_t tenth = static_cast<std::size_t>(std::llround(winding->GetProcessedPosition(n / 10.0)));
    // The curve is defined over the input, so its tenth is first mapped to the output and the
    // window is centred there. 440 Hz two octaves down is 110 Hz.
    EXPECT_NEAR(FrequencyAt(up, tenth - 2400, 4800), 110.0, 5.0);
    EXPECT_NEAR(FrequencyAt(up, up.size() - 9600, 4800), 440.0, 1.0);
}

TEST_F(BenderSettings, ASavedBendLoadsAndClonesToTheSameOutput) {
    const std::size_t n = 48000;
    const Channels in = {Sine(440.0, kRate, n, 0.5f), WhiteNoise(n, 0.3f, 9)};
    BenderPtr source = MakeBender(2);
    source->SetCurrentDuration(static_cast<double>(n));
    source->SetFactoryPreset(3); // Squirrely
    // A fresh component has quality 4, so a setting lost on the way would change the output.
    SetReal(*source, Bender::kQuality, 3.0f);
    const Channels expected = Bend(*source, in);

    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveSettings(saved));
    std::vector<LogicalKeyframe> keyframes;
    source->GetLogicalKeyframes(keyframes);
    EXPECT_EQ(keyframes.size(), 14u);

    BenderPtr loaded = MakeBender(2);
    loaded->SetCurrentDuration(static_cast<double>(n)); // the selection the curve is built for
    ASSERT_TRUE(loaded->LoadSettings(saved));
    std::vector<LogicalKeyframe> again;
    loaded->GetLogicalKeyframes(again);
    EXPECT_EQ(again, keyframes);
    // Exact equality is asked for: settings that survive unrounded must lead to the same samples
    // bit for bit.
    EXPECT_EQ(Bend(*loaded, in), expected);

    kwc::AudioFilterPtr copy = source->Clone();
    auto* clone = dynamic_cast<Bender*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // The clone gets no sample rate, channel count or duration here, so it must have taken them
    // over from the source along with the curve.
    EXPECT_EQ(Bend(*clone, in), expected);
}

TEST_F(BenderSettings, ForeignVersionsAndTypesAreRefusedAndChangeNothing) {
    BenderPtr b = MakeBender();
    // The state starts away from the defaults, so a refused load that reset the component would be
    // noticed as well.
    b->SetFactoryPreset(5);
    kwc::PresetData before;
    b->SaveSettings(before);
    // The last version is the smallest float above 1: only exactly 1 is accepted, with no
    // rounding.
    for (float version : {0.0f, 2.0f, std::nextafter(1.0f, 2.0f)}) {
        kwc::PresetData p = before;
        p.SetVersion(version);
        EXPECT_FALSE(b->LoadSettings(p)) << version;
    }
    kwc::PresetData chunk = before;
    chunk.SetPresetType(zoraudiofilterhost::kPresetTypeChunk);
    EXPECT_FALSE(b->LoadSettings(chunk));
    kwc::PresetData byName;
    byName.SetVersion(1.0f);
    byName.SetPresetType(zoraudiofilterhost::kPresetTypeFactory);
    byName.SetFactoryPresetName(kwc::AsciiToUTF16String("No Such Preset"));
    EXPECT_FALSE(b->LoadSettings(byName));
    kwc::PresetData after;
    b->SaveSettings(after);
    EXPECT_TRUE(before == after);

    // The same preset data now loads with a known name, which shows that the name alone caused the
    // refusal. It comes after the comparison because it changes the state.
    byName.SetFactoryPresetName(b->GetFactoryPresetName(1));
    EXPECT_TRUE(b->LoadSettings(byName));
    std::vector<LogicalKeyframe> keyframes;
    b->GetLogicalKeyframes(keyframes);
    EXPECT_EQ(keyframes.front(), LogicalKeyframe(0.0625f, 0.5f));
    EXPECT_EQ(keyframes[1], LogicalKeyframe(0.1f, 0.0f));
}

// Saved curves from outside: values beyond 0..1, NaN, odd and empty lists.
TEST_F(BenderSettings, HostileSavedCurvesGiveACurveWithinRangeAndTheRenderEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The list holds positions and values in turn, and kept is the curve expected after loading.
    struct Case {
        const char* name;
        std::vector<float> list;
        std::vector<LogicalKeyframe> kept;
    };
    // A pair is dropped if its value is outside 0..1 or either number isn't finite, but a finite
    // position is moved to the nearest end. Thus -3 and -1 both land on 0, where the later pair
    // wins and leaves 0.25. A position without a value is ignored.
    const Case cases[] = {
        {"values beyond 0..1", {0.0f, -1.0f, 0.3f, 0.25f, 0.5f, 7.0f, 0.9f, 1.0f}, {{0.3f, 0.25f}, {0.9f, 1.0f}}},
        {"NaN and infinite", {nan, 0.5f, 0.2f, nan, 0.4f, inf, 0.6f, 0.75f}, {{0.6f, 0.75f}}},
        {"positions beyond the selection", {-3.0f, 0.0f, -1.0f, 0.25f, 2.0f, 1.0f}, {{0.0f, 0.25f}, {1.0f, 1.0f}}},
        {"a trailing odd value", {0.5f, 0.75f, 0.25f}, {{0.5f, 0.75f}}},
        {"an empty list", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BenderPtr b = MakeBender();
        kwc::PresetData p;
        p.SetVersion(1.0f);
        p.SetPresetType(zoraudiofilterhost::kPresetTypeCustom);
        auto& list = p.EnsureCustomDataSection();
        list.SetFloat(kwc::components::keys::kDefaultValue, 0.5f);
        list.SetFloat(kwc::components::keys::kSemiRange, 12.0f);
        list.SetFloat(kwc::components::keys::kBaseBPM, nan);
        list.SetFloatVector(kwc::components::keys::kLogicalKeyframes, c.list);
        // Bad entries don't make the load fail: it succeeds with whatever is usable.
        ASSERT_TRUE(b->LoadSettings(p));
        std::vector<LogicalKeyframe> keyframes;
        b->GetLogicalKeyframes(keyframes);
        EXPECT_EQ(keyframes, c.kept);
        EXPECT_EQ(b->GetBenderEngine().GetBaseBPM(), 120.0f); // NaN left it as it was
        const std::vector<float> out = Bend(*b, {Sine(440.0, kRate, 24000, 0.5f)})[0];
        EXPECT_TRUE(AllFinite(out));
        // Twelve semitones limit the step to 0.5..2, so 24000 samples give between 12000 and 48000
        // frames, with one frame to spare on each side.
        EXPECT_GE(out.size(), 11999u);
        EXPECT_LE(out.size(), 48001u);
    }
}

// Curves handed over in absolute samples may hold any finite value: the
// render bends by at most the range, and a tempo curve never stops the read.
TEST_F(BenderSettings, CurveValuesBeyondTheRangeAreHeldAtItsEnds) {
    for (bool tempo : {false, true}) {
        SCOPED_TRACE(tempo);
        BenderPtr b = MakeBender();
        BenderDSP& e = b->GetBenderEngine();
        e.SetIsBPMRange(tempo ? 1.0f : 0.0f);
        e.SetSemiRange(12.0f);
        b->SetSelectionLeft(0.0);
        b->SetCurrentDuration(20000.0);
        // The middle value of -200 would, taken as it is, make a tempo far below zero, and the
        // read would never reach the end.
        b->SetKeyframes({{0, -1.0f, false, false}, {10000, -200.0f, false, false}, {19999, 5.0f, false, false}});
        const std::vector<float> out = Bend(*b, {Sine(440.0, kRate, 20000, 0.5f)})[0];
        EXPECT_TRUE(AllFinite(out));
        // At most twice as long (semitones) or 120 / 80 as long (tempo 80..160).
        EXPECT_LE(out.size(), tempo ? 30001u : 40001u);
        std::vector<LogicalKeyframe> saved;
        b->GetLogicalKeyframes(saved);
        // Here values beyond the range are moved to its ends and all three keyframes stay, whereas
        // a saved list loses such pairs.
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_EQ(saved[0].value, 0.0f);
        EXPECT_EQ(saved[2].value, 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Parameters

TEST_F(BenderParameters, ValuesAreLimitedAsARenderBeginsAndWrittenBack) {
    BenderPtr b = MakeBender();
    BenderDSP& e = b->GetBenderEngine();
    // The engine's setters are given values beyond the limits. The checks come after Bend, because
    // it is the start of a render that limits them.
    e.SetQuality(6.0f);
    e.SetSemiRange(100.0f);
    e.SetBaseBPM(3.0f);
    b->SetDefaultValue(0.5f);
    Bend(*b, {Sine(440.0, kRate, 2000, 0.5f)});
    EXPECT_EQ(e.GetQuality(), 5.0f);
    EXPECT_EQ(e.GetSemiRange(), 60.0f);
    EXPECT_EQ(e.GetBaseBPM(), 12.0f);
    // The tempo range gets a second render of its own, this time in tempo mode.
    e.SetIsBPMRange(1.0f);
    e.SetBPMRange(5000.0f);
    Bend(*b, {Sine(440.0, kRate, 2000, 0.5f)});
    EXPECT_EQ(e.GetBPMRange(), 800.0f);
}

TEST_F(BenderParameters, DescriptionsTooltipsAndTexts) {
    BenderPtr b = MakeBender();
    EXPECT_EQ(b->GetParameterCount(), 8);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(b->GetParameterInfo(i)) << i;
        EXPECT_FALSE(b->GetParameterInfo(i)->CanBeAutomated()) << i;
    }
    EXPECT_FALSE(b->GetParameterInfo(8));
    EXPECT_FALSE(b->GetParameterInfo(-1));
    // An index past the last parameter reads as 0.
    EXPECT_EQ(b->GetParameter(8), 0.0f);
    // The default base tempo lies above the description's top.
    EXPECT_NEAR(b->GetParameter(Bender::kBaseBPM), 18.0f / 13.0f, 1e-6f);
    EXPECT_EQ(b->GetParameterString(Bender::kQuality), kwc::AsciiToUTF16String("4.00"));

    SetReal(*b, Bender::kSemiRange, 2.0f);
    // The text shows the bend as (value - 0.5) * 2 * range, so with a range of 2 the ends read 2
    // and -2.
    EXPECT_EQ(b->GetTooltipString(1.0f), kwc::AsciiToUTF16String("2.0 semitones"));
    EXPECT_EQ(b->GetTooltipString(0.0f), kwc::AsciiToUTF16String("-2.0 semitones"));
    EXPECT_EQ(b->GetTooltipString(0.5f), kwc::AsciiToUTF16String("0.0 semitones"));
    // A flag of 0.7 shows tempo while the render stays in semitones.
    b->SetParameter(Bender::kUseBPM, 0.7f);
    EXPECT_EQ(b->GetTooltipString(0.75f), kwc::AsciiToUTF16String("20.0 beats per minute"));
    FlatBend(*b, 1.0f, 12.0f);
    const std::vector<float> out = Bend(*b, {Sine(440.0, kRate, 20000, 0.5f)})[0];
    // An octave up halves 20000 samples to 10000. Had the flag of 0.7 switched the render to
    // tempo, 160 over 120 would have given 15000.
    EXPECT_NEAR(static_cast<double>(out.size()), 10000.0, 1.0);
}

TEST_F(BenderParameters, ASelectionOfOneSampleRendersNothing) {
    BenderPtr b = MakeBender();
    b->SetDefaultValue(0.5f);
    // Unbent, the one sample could simply have been copied, but the result is empty. The channel
    // itself still exists, so index 0 is valid.
    EXPECT_TRUE(Bend(*b, {std::vector<float>(1, 0.5f)})[0].empty());
    EXPECT_EQ(b->GetBenderEngine().GetPosition(), 0);
}

TEST_F(BenderParameters, APreviewLoopsTheSelectionUntilSuspended) {
    BenderPtr b = MakeBender();
    FlatBend(*b, 1.0f, 12.0f);
    b->SetPreviewMode(true);
    EXPECT_EQ(b->GetParameter(Bender::kPreviewMode), 1.0f);
    const std::size_t n = 20000;
    boost::intrusive_ptr<RecordingWriter> writer(new RecordingWriter(1));
    // The ramp lets the test tell from a sample's value where in the input it was read.
    StartRun(*b, 0, static_cast<std::int64_t>(n), writer, new RampReader);
    // Three passes of half the selection each.
    ASSERT_TRUE(writer->WaitUntil([](const RecordingWriter::State& s) { return s.FramesTaken() >= 30000; }));
    // A preview doesn't finish by itself, so after three passes it still counts as processing
    // until Suspend is called.
    EXPECT_EQ(b->GetParameter(Bender::kIsProcessing), 1.0f);
    b->Suspend();
    EXPECT_EQ(b->GetParameter(Bender::kIsProcessing), 0.0f);
    const auto state = writer->Snapshot();
    // Each pass starts at the selection start again: sample 0 read at step 2.
    for (std::size_t pass = 0; pass < 3; ++pass) {
        // Evaluated from left to right, pass * n / 2 gives the frames 0, 10000 and 20000, all
        // within the 30000 waited for.
        const float first = state.channels[0][pass * n / 2];
        EXPECT_NEAR(first, 0.0f, 0.5f) << "pass " << pass;
    }
}

} // namespace
} // namespace kwctest
