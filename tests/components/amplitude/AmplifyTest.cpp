// Amplify measured on its output: the gain in dB of each setting and preset,
// a ramp without steps that lands exactly on the target, linking only while
// the user drags, and bad input that changes nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "components/amplitude/Amplify.h"
#include "framework/ComponentIDs.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::Amplify;
using kwctest::Channels;
using kwctest::Rms;
using kwctest::ToDecibels;

constexpr float kRate = 48000.0f;

// Two channels are left unconfigured, so that case runs the component's own default layout. Resume
// comes last, once rate and layout are set. EXPECT is used since ASSERT needs a function that
// returns void.
boost::intrusive_ptr<Amplify> Prepared(int channels = 2, float rate = kRate) {
    boost::intrusive_ptr<Amplify> a(new Amplify);
    a->SetSampleRate(rate);
    if (channels != 2) {
        EXPECT_TRUE(kwctest::Configure(*a, channels));
    }
    a->Resume();
    return a;
}

// Maps -96..+48 dB onto 0..1: 0 dB gives 96 / 144 = 0.6667 and +6 dB gives 102 / 144 = 0.7083.
float Normalized(double dB) { return static_cast<float>((dB + 96.0) / 144.0); }

// Both levels cover the same 4800 frames, so the tone's unfinished last cycle hardly matters. A
// ramp would count in the result, so callers Resume after setting a gain. At +48 dB the 0.25 tone
// peaks near 63, so an output clipped at 1 would fail.
double MeasuredGainDb(Amplify& a, int channel, int channels) {
    const auto tone = kwctest::Sine(997.0, kRate, 4800, 0.25f);
    const Channels out = kwctest::ProcessBlocks(a, kwctest::Replicate(tone, channels), 512);
    return ToDecibels(Rms(out[static_cast<std::size_t>(channel)]) / Rms(tone));
}

TEST(Amplify, GainOfEachSettingIsTheDecibelsItShows) {
    struct Case {
        float normalized;
        double dB;
        const char* text;
    };
    // 0.625 * 144 - 96 = -6 dB. 0.666666 lies just below 0 dB, at -0.000096, and has to read 0.00
    // without a minus sign.
    for (const Case c : {Case{0.666667f, 0.0, "0.00"}, Case{0.736111f, 10.0, "10.00"}, Case{0.625f, -6.0, "-6.00"},
                         Case{1.0f, 48.0, "48.00"}, Case{0.5f, -24.0, "-24.00"}, Case{0.25f, -60.0, "-60.00"},
                         Case{0.0f, -96.0, "-96.00"}, Case{0.666666f, -0.000096, "0.00"},
                         Case{0.7326389f, 9.5, "9.50"}}) {
        auto a = Prepared();
        a->SetParameter(Amplify::kFirstGainIndex, c.normalized);
        a->SetParameter(Amplify::kFirstGainIndex + 1, Normalized(-3.0));
        a->Resume();
        // The stored six-decimal values land within 0.001 dB of the nominal step.
        EXPECT_NEAR(MeasuredGainDb(*a, 0, 2), c.dB, 1e-3) << "normalized " << c.normalized;
        EXPECT_NEAR(MeasuredGainDb(*a, 1, 2), -3.0, 1e-3) << "the other channel keeps its own gain";
        EXPECT_EQ(zorcore::ToUTF8(a->GetParameterString(Amplify::kFirstGainIndex)), c.text);
    }
}

TEST(Amplify, EveryFactoryPresetGivesItsNamedGainOnAllChannels) {
    // Indexed by preset number, so the order of the presets is checked as well.
    const double expected[] = {0, 10, 1, 3, 6, -10, -1, -3, -6};
    auto a = Prepared(6);
    ASSERT_EQ(a->GetNumFactoryPresets(), 9);
    for (int p = 0; p < 9; ++p) {
        a->SetFactoryPreset(p);
        a->Resume();
        for (int c = 0; c < 6; ++c) EXPECT_NEAR(MeasuredGainDb(*a, c, 6), expected[p], 1e-3) << "preset " << p;
    }
    EXPECT_EQ(zorcore::ToUTF8(a->GetFactoryPresetName(8)), "-6dB Cut");
    EXPECT_TRUE(a->GetFactoryPresetName(9).empty());
    EXPECT_TRUE(a->GetFactoryPresetName(-1).empty());
}

// A step from 0 dB to +6 dB on a constant input, in blocks that cut the ramp.
TEST(Amplify, RampGlidesWithoutStepsAndLandsExactlyOnTheTarget) {
    // At 48 kHz the ramp is 480 samples: blocks of 1 cut it at every frame, blocks of 100 end it
    // within the fifth, and 4096 holds the whole signal at once.
    for (int block : {1, 100, 4096}) {
        auto a = Prepared();
        const float level = 0.25f;
        kwctest::ProcessBlocks(*a, kwctest::Replicate(std::vector<float>(1000, level), 2), block);
        a->SetParameter(Amplify::kFirstGainIndex, Normalized(6.0));
        const Channels out = kwctest::ProcessBlocks(*a, kwctest::Replicate(std::vector<float>(2000, level), 2), block);
        const auto& y = out[0];
        // Scaling by 0.25 is exact in binary floating point, so the output can be compared for
        // equality further down.
        const float target = level * static_cast<float>(std::pow(10.0, 6.0 / 20.0));
        const double step = (target - level) / 480.0;
        EXPECT_EQ(y[0], level) << "the first frame still has the old gain";
        for (std::size_t f = 1; f <= 480; ++f) {
            ASSERT_GT(y[f], y[f - 1]) << "rises at " << f << ", block " << block;
            // The landing step differs from the others only by the rounding of 480 float additions.
            ASSERT_LE(y[f] - y[f - 1], step * 1.05) << "no step larger than one increment at " << f;
        }
        // Exact equality needs the gain to be set to the target when the ramp ends; 480
        // accumulated additions alone could leave a rounding error.
        for (std::size_t f = 480; f < y.size(); ++f) ASSERT_EQ(y[f], target) << "exactly on the target at " << f;
        EXPECT_EQ(out[1], std::vector<float>(2000, level)) << "the unchanged channel does not move";
    }
}

TEST(Amplify, AChangeDuringARampRestartsItFromTheGainReached) {
    auto a = Prepared();
    const std::vector<float> ones(200, 1.0f);
    // A gain of 0.1; after 200 of 480 frames an even ramp has come down to about 0.63.
    a->SetParameter(Amplify::kFirstGainIndex, Normalized(-20.0));
    const Channels first = kwctest::ProcessBlocks(*a, kwctest::Replicate(ones, 2), 200);
    a->SetParameter(Amplify::kFirstGainIndex, Normalized(0.0));
    const Channels second = kwctest::ProcessBlocks(*a, kwctest::Replicate(std::vector<float>(600, 1.0f), 2), 600);
    // Continues from where the first ramp was, then takes the full 480 samples back to 1.
    const float reached = first[0].back();
    EXPECT_LT(std::fabs(second[0][0] - reached), 0.01f);
    // Still short of 1 at frame 478: the second ramp takes its full length, not the 280 frames the
    // first had left.
    EXPECT_LT(second[0][478], 1.0f);
    EXPECT_EQ(second[0][480], 1.0f);
}

// Channel 0 gets null pointers for 1000 frames, longer than the 480-sample ramp, so its gain must
// advance without any samples to write. The next buffer then starts exactly on the target.
TEST(Amplify, AChannelWithoutABufferStillFinishesItsRamp) {
    auto a = Prepared();
    a->SetParameter(Amplify::kFirstGainIndex, Normalized(-6.0));
    std::vector<float> right(1000, 1.0f);
    float* ins[] = {nullptr, right.data()};
    float* outs[] = {nullptr, right.data()};
    a->Process(ins, outs, 1000);
    const Channels after = kwctest::ProcessBlocks(*a, kwctest::Replicate(std::vector<float>(10, 1.0f), 2), 10);
    EXPECT_EQ(after[0][0], static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
}

TEST(Amplify, RampLengthIsTenMillisecondsAndAtLeastOneSample) {
    struct Case {
        float rate;
        int length;
    };
    // A hundredth of the rate: 100 Hz gives exactly 1, 0 and NaN fall to the minimum of 1, and
    // 1e30 stops at INT_MAX, since converting a float too large for int is undefined.
    for (const Case c : {Case{44100, 441}, Case{48000, 480}, Case{192000, 1920}, Case{100, 1}, Case{0.0f, 1},
                         Case{std::numeric_limits<float>::quiet_NaN(), 1}, Case{1e30f, INT_MAX}}) {
        Amplify a;
        a.SetSampleRate(c.rate);
        EXPECT_EQ(a.GetRampLength(), c.length) << "rate " << c.rate;
    }
}

TEST(Amplify, ResumeJumpsToTheTargetWithoutARamp) {
    auto a = Prepared();
    a->SetParameter(Amplify::kFirstGainIndex, Normalized(-6.0));
    // Without this call the first frame would still have a gain of 1.
    a->Resume();
    const Channels out = kwctest::ProcessBlocks(*a, kwctest::Replicate(std::vector<float>(10, 1.0f), 2), 10);
    EXPECT_EQ(out[0][0], static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
}

// The sliders move together when linked and editing hold and loading does not; each of the other
// three cases breaks a single one of these conditions.
TEST(Amplify, LinkedSlidersMoveTogetherOnlyWhileTheUserDrags) {
    const float v = Normalized(-12.0);
    struct Case {
        const char* how;
        bool editing, loading, linked;
        bool allMove;
    };
    for (const Case c : {Case{"drag", true, false, true, true}, Case{"automation", false, false, true, false},
                         Case{"loading settings", true, true, true, false}, Case{"unlinked drag", true, false, false, false}}) {
        auto a = Prepared(6);
        a->SetParameter(Amplify::kLinkSlidersIndex, c.linked ? 1.0f : 0.0f);
        // Loading starts before the drag and ends after it, so the value arrives while both are
        // active.
        if (c.loading) a->StartLoadingSettings();
        if (c.editing) a->BeginEditing(Amplify::kFirstGainIndex + 1);
        // The second slider is moved, so a link that follows only the first one would fail the
        // drag case.
        a->SetParameter(Amplify::kFirstGainIndex + 1, v);
        if (c.editing) a->EndEditing(Amplify::kFirstGainIndex + 1);
        if (c.loading) a->FinishLoadingSettings(true);
        a->Resume();
        for (int ch = 0; ch < 6; ++ch) {
            const double expected = (ch == 1 || c.allMove) ? -12.0 : 0.0;
            EXPECT_NEAR(MeasuredGainDb(*a, ch, 6), expected, 1e-3) << c.how << ", channel " << ch;
        }
    }
}

TEST(Amplify, GainsOfChannelsThatDoNotExistReadLikeTheFirstSlider) {
    auto a = Prepared();
    // The link switch is not touched before this, so the test counts on it being on in a new
    // component.
    a->BeginEditing(Amplify::kFirstGainIndex);
    a->SetParameter(Amplify::kFirstGainIndex, Normalized(12.0)); // linked drag: all 32 targets
    a->EndEditing(Amplify::kFirstGainIndex);
    EXPECT_NEAR(a->GetParameter(Amplify::kFirstGainIndex + 3), Normalized(12.0), 1e-6);
    // With linking off, index 3 of a two-channel component no longer follows the first slider and
    // reads 0 dB, 96 / 144, though the drag moved its target.
    a->SetParameter(Amplify::kLinkSlidersIndex, 0.0f);
    EXPECT_NEAR(a->GetParameter(Amplify::kFirstGainIndex + 3), 96.0f / 144.0f, 1e-6) << "0 dB when not linked";
    // The channel count is normalised over 32 channels: 2 / 32 = 0.0625.
    EXPECT_FLOAT_EQ(a->GetParameter(Amplify::kChannelCountIndex), 2.0f / 32.0f);
    EXPECT_EQ(a->GetParameter(Amplify::kLinkSlidersIndex), 0.0f);
}

TEST(Amplify, DescriptionsAreNamedAfterTheChannels) {
    auto mono = Prepared(1);
    ASSERT_TRUE(mono->GetParameterInfo(Amplify::kFirstGainIndex));
    EXPECT_EQ(zorcore::ToUTF8(mono->GetParameterInfo(Amplify::kFirstGainIndex)->GetName()), "Gain");
    EXPECT_FALSE(mono->GetParameterInfo(Amplify::kFirstGainIndex + 1));
    // The count does not shrink with the layout: mono still has 34 parameters, though the second
    // gain has no description.
    EXPECT_EQ(mono->GetParameterCount(), 34);

    auto surround = Prepared(6);
    const char* names[] = {"Left", "Right", "Center", "Low Frequency Effects", "Left Surround", "Right Surround"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(zorcore::ToUTF8(surround->GetParameterInfo(Amplify::kFirstGainIndex + c)->GetName()), names[c]);
    EXPECT_EQ(zorcore::ToUTF8(surround->GetParameterInfo(Amplify::kFirstGainIndex)->GetUnitLabel()), "dB");
    EXPECT_FALSE(surround->GetParameterInfo(Amplify::kChannelCountIndex)->IsExposed());
    EXPECT_FALSE(surround->GetParameterInfo(Amplify::kLinkSlidersIndex)->IsExposed());

    // Unlabelled channels are named by number from 1, so index 2 reads 3.
    Amplify unlabelled;
    const kwc::ChannelLayout three(3, zormediatypes::kAudioChannelLabelUnlabeled);
    unlabelled.RequestIOConfiguration({three}, {three});
    EXPECT_EQ(zorcore::ToUTF8(unlabelled.GetParameterInfo(Amplify::kFirstGainIndex + 2)->GetName()), "3");
}

TEST(Amplify, InPlaceProcessingGivesTheSameResult) {
    auto a = Prepared();
    a->SetParameter(Amplify::kFirstGainIndex, Normalized(6.0));
    auto left = kwctest::Sine(440.0, kRate, 1000), right = kwctest::Sine(660.0, kRate, 1000);
    auto b = Prepared();
    b->SetParameter(Amplify::kFirstGainIndex, Normalized(6.0));
    // Run before the in-place call, which overwrites left and right. The gains were set without a
    // Resume, so the ramp is compared too.
    const Channels separate = kwctest::ProcessBlocks(*b, {left, right}, 1000);
    float* channels[] = {left.data(), right.data()};
    a->Process(channels, channels, 1000);
    EXPECT_EQ(left, separate[0]);
    EXPECT_EQ(right, separate[1]);
}

TEST(Amplify, BadIndicesAndValuesChangeNothingAndNeverGiveNaN) {
    auto a = Prepared();
    a->SetParameter(Amplify::kFirstGainIndex, Normalized(-6.0));
    kwctest::ExpectBadParameterCallsChangeNothing(*a);

    // Beyond 0..1 the gain stops at its range instead of overflowing.
    a->SetParameter(Amplify::kFirstGainIndex, 1e9f);
    a->SetParameter(Amplify::kFirstGainIndex + 1, -1e9f);
    // Infinity must neither move the gain off +48 dB nor turn it into NaN.
    a->SetParameter(Amplify::kFirstGainIndex, std::numeric_limits<float>::infinity());
    a->Resume();
    EXPECT_NEAR(MeasuredGainDb(*a, 0, 2), 48.0, 1e-3);
    EXPECT_NEAR(MeasuredGainDb(*a, 1, 2), -96.0, 1e-3);
}

} // namespace
