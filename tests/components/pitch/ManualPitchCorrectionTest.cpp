/*
 * Checks a pitch corrector that takes two inputs from an editor: a pitch profile over the
 * selection and a drawn correction curve. The curve is sampled at the profile's points, so most
 * tests load the profile first, then the curve, and resume before processing. What the engine
 * holds is read back as a list derived from the profile and an envelope of ratios, and the sound
 * itself is measured for pitch, clicks and level. The remaining tests cover parameters, presets,
 * cloning and changes made while an audio thread is processing.
 */
#include "components/pitch/ManualPitchCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "support/ComponentHarness.h"
#include "support/Deadline.h"
#include "support/FrequencyMeter.h"
#include "support/ParameterHammer.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::ManualPitchCorrection;
using Engine = ManualPitchCorrection::Engine;
using Ptr = boost::intrusive_ptr<ManualPitchCorrection>;

constexpr float kRate = 48000.0f;
constexpr std::int64_t kProfileStep = 480; // a profile point every 10 ms

// A component over a selection of `frames` from `left`, as the host prepares it.
Ptr Make(std::int64_t frames, std::int64_t left = 0) {
    // The component is returned before Resume, so a test can load its profile and curve first and
    // start processing when it is ready.
    Ptr c(new ManualPitchCorrection);
    EXPECT_TRUE(kwctest::Configure(*c, 2));
    c->SetSampleRate(kRate);
    c->SetSelectionLeft(static_cast<double>(left));
    c->SetCurrentDuration(static_cast<double>(frames));
    return c;
}

// A pitch profile over the selection: one keyframe every 10 ms with `value`.
kwc::KeyframeSet Profile(std::int64_t frames, float value, std::int64_t left = 0) {
    kwc::KeyframeSet profile;
    // Keyframe times are absolute, counted from the start of the track and not of the selection,
    // hence the added `left`. 48000 frames give 100 points, the last at 47520.
    for (std::int64_t t = 0; t < frames; t += kProfileStep) profile.insert(kwc::Keyframe(left + t, value, false, false));
    return profile;
}

// A curve with the given keyframes (time, value).
kwc::KeyframeContainer::Ptr Curve(std::initializer_list<std::pair<std::int64_t, float>> points) {
    kwc::KeyframeContainer::Ptr curve(new kwc::KeyframeContainer);
    for (const auto& [time, value] : points) curve->InsertKeyframe(time, value, false, false);
    return curve;
}

struct Corrections {
    std::vector<float> list;
    // 99 is a value the engine is not expected to give: the check for 0 in Envelope would fail if
    // GetCorrections left this field untouched.
    unsigned long first = 99;
    std::vector<double> ratios;
};

Corrections Held(const ManualPitchCorrection& c) {
    Corrections held;
    c.GetEngine().GetCorrections(held.list, held.first, held.ratios);
    return held;
}

std::vector<double> Envelope(const ManualPitchCorrection& c) {
    const Corrections held = Held(c);
    EXPECT_EQ(held.first, 0u);
    return held.ratios;
}

std::vector<float> List(const ManualPitchCorrection& c) { return Held(c).list; }

// An octave is 1200 cents, so 466.16 Hz against 440 Hz gives 100.
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// The loudest over the quietest RMS of 20 ms windows in [from, to), in dB.
double LevelSpreadDb(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double quietest = 1e30, loudest = 0.0;
    // A last window shorter than 960 samples is left out, since part of a cycle would distort its
    // RMS.
    for (std::size_t i = from; i + 960 <= to; i += 960) {
        const double rms = kwctest::Rms(v.data() + i, 960);
        quietest = std::min(quietest, rms);
        loudest = std::max(loudest, rms);
    }
    return kwctest::ToDecibels(loudest / quietest);
}

TEST(ManualPitchCorrection, AManualEnvelopeOfPlus100CentsRaisesA440HzToneTo466Hz) {
    const std::int64_t frames = 2 * 48000;
    Ptr c = Make(frames);
    // Profile values are frequencies as a fraction of half the sample rate: 440 Hz is 440 / 24000
    // = 0.0183.
    c->SetPitchProfile(Profile(frames, 440.0f / 24000.0f));
    // 0.6 on the drawn curve is 100 cents up.
    c->UpdateCorrectionEnvelope(Curve({{0, 0.6f}, {frames, 0.6f}}));
    c->Resume();
    const std::vector<float> tone = kwctest::Sine(440.0, kRate, static_cast<std::size_t>(frames), 0.3f);
    const kwctest::Channels out = kwctest::ProcessBlocks(*c, {tone, tone}, 1024, 0);
    for (const auto& channel : out) {
        const double hz = kwctest::StrongestFrequency(channel, kRate, 400.0, 520.0, 24000, 60000);
        EXPECT_NEAR(Cents(hz, 466.16), 0.0, 5.0);
        // A 466 Hz sine of amplitude 0.3 moves at most 0.3 x 2 pi x 466 / 48000 = 0.018 between
        // samples. The limit is just under twice that, so a jump where the heads change over would
        // show.
        EXPECT_LT(kwctest::LargestStep(channel, 2000, channel.size()), 0.035);
        // From the first 40 ms on the level holds: the heads take turns in phase.
        EXPECT_LT(LevelSpreadDb(channel, 1920, 90000), 1.0);
    }
}

TEST(ManualPitchCorrection, TheCurveBecomesOneRatioPerProfilePointAndAClosingOne) {
    Ptr c = Make(3000);
    c->UpdateCorrectionEnvelope(Curve({{0, 0.75f}}));
    // Without profile points there is nowhere to sample the curve, so the closing ratio of 1 is
    // all that remains.
    EXPECT_EQ(Envelope(*c), std::vector<double>{1.0}) << "an empty profile";
    kwc::KeyframeSet profile;
    for (std::int64_t t : {0, 1000, 2000}) profile.insert(kwc::Keyframe(t, 1.0f, false, false));
    c->SetPitchProfile(profile);
    // 0.75 at 0, 0.25 at 2000, linear between.
    c->UpdateCorrectionEnvelope(Curve({{0, 0.75f}, {2000, 0.25f}}));
    // A curve value v stands for (v - 0.5) x 1000 cents. The points at 0, 1000 and 2000 read 0.75,
    // 0.5 and 0.25, which is +250, 0 and -250 cents, or ratios of 1.155, 1 and 0.866. The fourth
    // entry is the closing 1.
    const std::vector<double> ratios = Envelope(*c);
    ASSERT_EQ(ratios.size(), 4u);
    EXPECT_NEAR(ratios[0], std::exp2(250.0 / 1200.0), 1e-12);
    EXPECT_NEAR(ratios[1], 1.0, 1e-12);
    EXPECT_NEAR(ratios[2], std::exp2(-250.0 / 1200.0), 1e-12);
    EXPECT_EQ(ratios[3], 1.0);
    // An empty curve changes nothing.
    c->UpdateCorrectionEnvelope(nullptr);
    EXPECT_EQ(Envelope(*c), ratios);
}

TEST(ManualPitchCorrection, TheProfileBecomesTheCorrectionList) {
    Ptr c = Make(3000);
    kwc::KeyframeSet profile;
    profile.insert(kwc::Keyframe(0, 2.0f, false, false));
    profile.insert(kwc::Keyframe(200, 0.0f, false, false));
    // Inserted out of order on purpose: the list must follow time, not insertion.
    profile.insert(kwc::Keyframe(100, 4.0f, false, false));
    c->SetPitchProfile(profile);
    // An entry is 2 / value, the length of one period in samples: 2 / 2 = 1 and 2 / 4 = 0.5, and
    // 440 Hz at 48 kHz would give 109.1. A value of 0, no pitch, stays 0 instead of becoming
    // infinite.
    EXPECT_EQ(List(*c), (std::vector<float>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(c->GetPitchProfile().size(), 3u);
}

TEST(ManualPitchCorrection, DescribesItsFourParametersAndKeepsSplinesItself) {
    Ptr c = Make(1000);
    EXPECT_EQ(c->GetParameterCount(), 4);
    EXPECT_FALSE(c->GetParameterInfo(4));
    EXPECT_EQ(c->GetParameter(4), 0.0f);
    // Index 4 is one past the end. Reading it gives no description and 0, and writing to it must
    // do no harm.
    c->SetParameter(4, 1.0f);
    EXPECT_EQ(zorcore::ToUTF8(c->GetParameterInfo(3)->GetName()), "Splines");
    // The switch is shown on a scale from -0.5 to 1.5, so off reads -0.50 and on 1.50.
    EXPECT_EQ(zorcore::ToUTF8(c->GetParameterString(3)), "-0.50");
    c->SetParameter(3, 0.8f);
    EXPECT_TRUE(c->GetSplines());
    // The value set was 0.8, but what is kept is on or off, so it reads back as 1. Exactly 0.5
    // counts as off.
    EXPECT_EQ(c->GetParameter(3), 1.0f);
    EXPECT_EQ(zorcore::ToUTF8(c->GetParameterString(3)), "1.50");
    c->SetParameter(3, 0.5f);
    EXPECT_FALSE(c->GetSplines());
    // The Reference Channel reaches up to the channel count.
    auto hi = [&] {
        // The description is fetched anew on each call, so the bound read is the one that holds
        // after the latest Configure.
        return static_cast<kwc::components::GenericParameterInfo*>(c->GetParameterInfo(0).get())->GetHiBound();
    };
    EXPECT_TRUE(kwctest::Configure(*c, 1));
    EXPECT_EQ(hi(), 1.0f);
    EXPECT_TRUE(kwctest::Configure(*c, 2));
    EXPECT_EQ(hi(), 2.0f);
    // Suspend leaves Preview Mode at 1.
    c->Resume();
    c->Suspend();
    // On a scale from -0.5 to 1.5, the value 1 sits at (1 + 0.5) / 2 = 0.75.
    EXPECT_FLOAT_EQ(c->GetParameter(2), 0.75f);
}

TEST(ManualPitchCorrection, TheDefaultPresetResetsSplinesAndTheDefaultValueOnly) {
    Ptr c = Make(1000);
    int changes = 0;
    c->GetChangedSignal().connect([&] { ++changes; });
    c->SetSplines(true);
    c->SetDefaultValue(0.8f);
    kwctest::SetReal(*c, 1, 1.0f);
    c->SetFactoryPreset(0);
    EXPECT_FALSE(c->GetSplines());
    EXPECT_EQ(c->GetDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(kwctest::Real(*c, 1), 1.0f);
    // One signal in total for the three setters and the preset together.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(c->GetNumFactoryPresets(), 1);
    EXPECT_EQ(zorcore::ToUTF8(c->GetFactoryPresetName(0)), "(Default)");
}

TEST(ManualPitchCorrection, SavedParametersRestoreOnlySplines) {
    Ptr c = Make(1000);
    int changes = 0;
    c->GetChangedSignal().connect([&] { ++changes; });
    const float fftBefore = c->GetParameter(1);
    kwc::PresetData saved;
    // The first two values differ from what the component holds, so the checks below would notice
    // if they were applied. The last one is Splines.
    saved.SetParamList({1.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_TRUE(c->LoadParams(saved));
    EXPECT_TRUE(c->GetSplines());
    EXPECT_EQ(c->GetParameter(0), 0.0f);
    EXPECT_EQ(c->GetParameter(1), fftBefore);
    // Any other length: nothing applied, false, and the change signal still.
    for (const std::vector<float>& wrong : {std::vector<float>{0, 0, 0}, std::vector<float>{0, 0, 0, 0, 0},
                                            std::vector<float>{}}) {
        saved.SetParamList(wrong);
        EXPECT_FALSE(c->LoadParams(saved));
        EXPECT_TRUE(c->GetSplines());
    }
    // Four loads, one accepted and three refused, and a signal for each.
    EXPECT_EQ(changes, 4);
}

TEST(ManualPitchCorrection, AClonePlaysLikeTheOriginal) {
    const std::int64_t frames = 48000;
    // A selection that starts at 1000 instead of 0 shows whether the clone takes over the offset
    // as well. The profile, the curve and the block positions below all count from there.
    Ptr c = Make(frames, 1000);
    kwctest::SetReal(*c, 1, 1.0f);
    c->SetDefaultValue(0.7f);
    c->SetSplines(true);
    c->SetCurrentOffset(1000);
    c->SetPitchProfile(Profile(frames, 0.02f, 1000));
    c->UpdateCorrectionEnvelope(Curve({{1000, 0.6f}, {1000 + frames, 0.4f}}));
    kwc::AudioFilterPtr copy = c->Clone();
    auto* clone = dynamic_cast<ManualPitchCorrection*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetDefaultValue(), 0.7f);
    EXPECT_TRUE(clone->GetSplines());
    EXPECT_EQ(clone->GetCurrentOffset(), 1000);
    EXPECT_EQ(clone->GetCurrentDuration(), static_cast<double>(frames));
    EXPECT_EQ(clone->GetPitchProfile(), c->GetPitchProfile());
    EXPECT_EQ(List(*clone), List(*c));
    EXPECT_FLOAT_EQ(kwctest::Real(*clone, 1), 1.0f);
    // The suggested corrections and the closing 1: here the original's envelope.
    std::vector<double> suggested;
    c->GetEngine().GetSuggestedCorrections(suggested);
    suggested.push_back(1.0);
    // The clone's envelope must equal the original's suggested corrections with the closing 1
    // added.
    EXPECT_EQ(Envelope(*clone), suggested);
    EXPECT_EQ(Envelope(*clone), Envelope(*c));
    // Both give the same sound.
    EXPECT_EQ(clone->GetSelectionLeft(), 1000.0);
    c->Resume();
    clone->Resume();
    const std::vector<float> tone = kwctest::Sine(300.0, kRate, static_cast<std::size_t>(frames), 0.3f);
    // The comparison is exact, sample for sample, so the two must start from the same state and
    // get the same blocks from the same position.
    EXPECT_EQ(kwctest::ProcessBlocks(*c, {tone, tone}, 512, 1000),
              kwctest::ProcessBlocks(*clone, {tone, tone}, 512, 1000));
}

TEST(ManualPitchCorrection, EditorCallsWhileProcessingAreHandedOverSafely) {
    // The editor redraws the curve and the profile on its thread while the
    // audio thread processes (and the host moves the play position): the
    // audio thread takes each envelope over whole. Under the thread
    // sanitizer, also that nothing is shared unguarded.
    const std::int64_t frames = 48000;
    Ptr c = Make(frames);
    c->Resume();
    std::vector<float> in = kwctest::Sine(220.0, kRate, 512, 0.3f), outL(512), outR(512);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    // The audio thread alone writes `finite`, and once false it stays false, so one bad sample in
    // any block is remembered until the end.
    std::atomic<bool> done{false}, finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::int64_t position = 0;
        while (!done.load()) {
            c->SetCurrentOffset(position);
            c->Process(ins, outs, 512);
            for (float v : outL) finite = finite && std::isfinite(v);
            // The position wraps at the end of the selection, so the blocks keep running over the
            // envelope however long the editor loop takes.
            position = (position + 512) % frames;
            ++blocks;
        }
    });
    for (int round = 0; round < 200; ++round) {
        // The spacing changes from round to round, from 100 points at 480 to 93 at 520, so the
        // audio thread keeps receiving envelopes of different lengths.
        const std::int64_t step = 480 + 10 * (round % 5);
        kwc::KeyframeSet profile;
        for (std::int64_t t = 0; t < frames; t += step) profile.insert(kwc::Keyframe(t, 0.02f, false, false));
        c->SetPitchProfile(profile);
        c->UpdateCorrectionEnvelope(Curve({{0, 0.2f + 0.003f * round}, {frames, 0.8f}}));
        c->SetDefaultValue(0.01f * round);
        c->SetSplines(round % 2 == 0);
    }
    // 100 profile points and the closing ratio, and the list of 100.
    c->SetPitchProfile(Profile(frames, 0.02f));
    c->UpdateCorrectionEnvelope(Curve({{0, 0.6f}}));
    // 101 ratios and 100 list entries make 201. The audio thread has to be still running here, as
    // it is the one that takes the new envelope over. EXPECT lets a timeout carry on to the join:
    // returning with the thread unjoined would end the whole program.
    EXPECT_TRUE(kwctest::WaitUntil([&] { return c->GetEngine().GetCorrectionCountInUse() == 201; }));
    done = true;
    // The results are read after the join, when the thread can no longer change them.
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_TRUE(finite.load());
}

TEST(ManualPitchCorrection, TakesParameterChangesWhileProcessing) {
    ManualPitchCorrection c;
    // Splines, index 3, is not among these; the test above switches it through SetSplines while
    // audio runs.
    kwctest::HammerWhileProcessing(c, {0, 1, 2});
}

} // namespace
