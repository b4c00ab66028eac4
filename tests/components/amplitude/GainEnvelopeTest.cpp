// Gain Envelope measured on its output: a sine at a chosen level, the presets
// on the fader scale (the 0 dB Pulse peaking at +13.5 dB), the fader
// positions the editor sees, and the level texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/amplitude/GainEnvelope.h"
#include "framework/ComponentIDs.h"
#include "support/Signals.h"
#include "tests/components/amplitude/EnvelopeTestSupport.h"
#include "zorcore/Strings.h"
#include "zorcore/Translators.h"

namespace {

using kwc::components::GainEnvelope;
using kwctest::IndexOf;
using kwctest::MakeEnvelope;
using kwctest::ToDecibels;

// The host's fader law with the envelope's constants: the editor's scale.
const zorcore::utility::FaderTranslator<float> kFader(0.65f, 15.0f);

// Turns decibels into the fader position that the envelope uses for its default value and for the
// keyframes the editor sees. 0 dB corresponds to 0.65, and the tests pass -300 dB to stand for
// silence.
float FaderPosition(double dB) { return kFader.GetNormalizedValue(static_cast<float>(dB)); }

double MeasuredLevelDb(GainEnvelope& e, double selectionLength) {
    const auto tone = kwctest::Sine(997.0, kwctest::kEnvelopeRate, static_cast<std::size_t>(selectionLength), 0.25f);
    const kwctest::Channels out = kwctest::ProcessBlocks(e, {tone, tone}, 512, 0);
    EXPECT_EQ(kwctest::Rms(out[0]), kwctest::Rms(out[1])) << "every channel gets the same gain";
    return ToDecibels(kwctest::Rms(out[0]) / kwctest::Rms(tone));
}

TEST(GainEnvelope, ASineComesOutAtTheChosenLevel) {
    for (double dB : {-40.0, -20.0, -6.0, 0.0, 3.0, 6.0, 13.5}) {
        const float amplification = static_cast<float>(std::pow(10.0, dB / 20.0));
        // As saved settings: a flat curve of amplification factors.
        auto saved = MakeEnvelope<GainEnvelope>(0.0, 9600.0);
        // The list is flat, position then value: (0, a) and (1, a) hold one factor across the
        // whole selection. For 6 dB the factor is about 1.995.
        ASSERT_TRUE(saved->LoadSettings(kwctest::EnvelopeSettings(std::vector<float>{0.0f, amplification, 1.0f,
                                                                                      amplification})));
        EXPECT_NEAR(MeasuredLevelDb(*saved, 9600.0), dB, 0.001) << "settings at " << dB << " dB";
        // As a default value on the editor's fader scale.
        auto flat = MakeEnvelope<GainEnvelope>(0.0, 9600.0);
        // This envelope has no keyframes, so the default value alone sets the gain. It is a fader
        // position, not a factor like the saved keyframes above, and mixing up the two scales
        // would give a wrong level.
        flat->SetDefaultValue(FaderPosition(dB));
        EXPECT_NEAR(MeasuredLevelDb(*flat, 9600.0), dB, 0.001) << "fader position for " << dB << " dB";
    }
}

TEST(GainEnvelope, ANewEnvelopeAndTheDefaultPresetLeaveTheSoundAsItIs) {
    auto e = MakeEnvelope<GainEnvelope>(0.0, 4800.0);
    const auto noise = kwctest::WhiteNoise(4800, 0.5f, 3);
    EXPECT_EQ(e->GetDefaultValue(), 0.65f);
    // The comparison is exact, so the default position 0.65 must amount to a gain of precisely 1;
    // a rounding error in the fader law would already fail here.
    EXPECT_EQ(kwctest::ProcessBlocks(*e, {noise, noise}, 256, 0)[0], noise);
    // Going through the pulse first shows that preset 0 removes an existing curve instead of
    // merely leaving an empty one alone.
    e->SetFactoryPreset(4);
    e->SetFactoryPreset(0);
    EXPECT_TRUE(kwctest::CurvePoints(*e).empty());
    EXPECT_EQ(kwctest::ProcessBlocks(*e, {noise, noise}, 256, 0)[0], noise);
}

TEST(GainEnvelope, ThePulsePeaksAtThirteenAndAHalfDecibelsBetweenSilences) {
    auto e = MakeEnvelope<GainEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(4); // 0dB Pulse
    EXPECT_TRUE(e->GetSplines());
    // Keyframe times are samples within the selection of 1000, so the middle keyframe lies at 500.
    const auto points = kwctest::CurvePoints(*e);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].first, 0);
    EXPECT_EQ(points[1].first, 500);
    EXPECT_EQ(points[2].first, 1000);
    EXPECT_NEAR(points[0].second, FaderPosition(-300.0), 1e-9);
    // The factor 4.7526875 is 13.539 dB, the peak measured below.
    EXPECT_NEAR(points[1].second, FaderPosition(20.0 * std::log10(4.7526875)), 1e-6);
    EXPECT_NEAR(points[2].second, FaderPosition(-300.0), 1e-9);

    const std::vector<float> gain = kwctest::SelectionGain(*e, 100);
    EXPECT_NEAR(ToDecibels(gain[500]), 13.539, 0.001);
    // The limit of -250 dB leaves room for float precision at the -300 dB ends while still
    // demanding practical silence.
    EXPECT_LT(ToDecibels(gain[0]), -250.0);
    EXPECT_LT(ToDecibels(gain[1000]), -250.0);
    // The loudest sample must be the middle keyframe itself; a spline that overshoots beside it
    // would move the peak.
    EXPECT_EQ(kwctest::PeakIndex(gain), 500u);
}

TEST(GainEnvelope, TheCurveIsStraightOnTheFaderScaleNotInAmplification) {
    // Zig Zag Gain between +6 dB (factor 2) and silence: half way along a
    // segment the fader is half way, far below the factor 1 of a linear ramp.
    const double duration = 16000.0;
    auto e = MakeEnvelope<GainEnvelope>(0.0, duration);
    e->SetFactoryPreset(6);
    const std::vector<float> gain = kwctest::SelectionGain(*e);
    // The average is taken between fader positions, not between decibels or factors, because the
    // curve is interpolated on that scale.
    const float halfway = (FaderPosition(20.0 * std::log10(2.0)) + FaderPosition(-300.0)) / 2.0f;
    // Position 0.0625 is sample 1000 of 16000, half way down the first segment. The expected level
    // comes from the host's own translator.
    EXPECT_NEAR(ToDecibels(gain[IndexOf(0.0625f, duration)]), kFader.GetDecibelValue(halfway), 0.001);
    // The literal figure pins the result independently of the translator: -7.43 dB is a factor of
    // about 0.43, where a linear ramp from 2 to 0 would pass through 1.
    EXPECT_NEAR(ToDecibels(gain[IndexOf(0.0625f, duration)]), -7.43, 0.01);
    EXPECT_NEAR(gain[IndexOf(0.25f, duration)], 2.0f, 1e-5);
}

TEST(GainEnvelope, EveryPresetPassesThroughItsKeyframesWithoutOvershoot) {
    const double duration = 48000.0;
    // The selection starts at 777, so a curve placed by absolute sample position would miss its
    // keyframes.
    auto e = MakeEnvelope<GainEnvelope>(777.0, duration);
    ASSERT_EQ(e->GetNumFactoryPresets(), 11);
    for (int preset = 0; preset < 11; ++preset) {
        e->SetFactoryPreset(preset);
        EXPECT_EQ(e->GetDefaultValue(), 0.65f);
        const std::vector<float> gain = kwctest::SelectionGain(*e, 4096);
        // Saved settings hold amplification factors, so they can be compared with the measured
        // gain without any conversion. The keyframes from GetLogicalKeyframes would be fader
        // positions.
        const std::vector<kwc::LogicalKeyframe> stored = kwctest::StoredKeyframes(*e);
        // Starting at 1 covers a preset without keyframes, where the default value gives unity
        // gain.
        float loudest = 1.0f;
        for (const auto& k : stored) {
            loudest = std::max(loudest, k.value);
            // The tolerance grows with factors above 1: a keyframe at 4.75 is allowed an error of
            // about 4.75e-5.
            EXPECT_NEAR(gain[IndexOf(k.position, duration)], k.value, 1e-5f * std::max(1.0f, k.value))
                << "preset " << preset << " at " << k.position;
        }
        // The upper limit has a relative margin of 1e-5 for rounding, whereas the lower one is
        // strict: a negative gain would invert the signal.
        for (float g : gain) ASSERT_TRUE(g >= 0.0f && g <= loudest * 1.00001f) << "preset " << preset << ": " << g;
    }
}

TEST(GainEnvelope, TheEditorSeesFaderPositionsWhileSettingsKeepAmplificationFactors) {
    auto e = MakeEnvelope<GainEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(9); // Boost Attack
    std::vector<kwc::LogicalKeyframe> editor;
    e->GetLogicalKeyframes(editor);
    ASSERT_EQ(editor.size(), 2u);
    EXPECT_EQ(editor[0].position, 0.0f);
    // The preset's factor 1.4163883 is about 3.02 dB, and the editor receives the fader position
    // of that level. The second keyframe has factor 1, which is 0 dB and so 0.65.
    EXPECT_NEAR(editor[0].value, FaderPosition(20.0 * std::log10(1.4163883)), 1e-6);
    EXPECT_NEAR(editor[1].value, 0.65f, 1e-6);
    // The exact comparison means the saved factors must be the preset's own values, without drift
    // from a trip through the fader scale.
    EXPECT_EQ(kwctest::StoredKeyframes(*e),
              (std::vector<kwc::LogicalKeyframe>{{0.0f, 1.4163883f}, {0.15f, 1.0f}}));

    // A curve the host draws in fader positions is kept as amplification factors.
    kwc::KeyframeSet drawn;
    drawn.insert(kwc::Keyframe(0, FaderPosition(-6.0), false, false));
    drawn.insert(kwc::Keyframe(1000, FaderPosition(0.0), false, false));
    // The selection lasts 1000 samples, so times 0 and 1000 are saved as positions 0 and 1. The
    // values go the other way through the fader law: -6 dB is stored as roughly 0.501.
    e->SetKeyframes(drawn);
    const auto stored = kwctest::StoredKeyframes(*e);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NEAR(ToDecibels(stored[0].value), -6.0, 1e-4);
    EXPECT_NEAR(stored[1].value, 1.0f, 1e-6);
}

TEST(GainEnvelope, LevelTexts) {
    auto e = MakeEnvelope<GainEnvelope>(0.0, 1000.0);
    struct Case {
        float position;
        const char* text;
    };
    // The percentage is the factor times 100, so a factor of 2 reads 200.0%. Levels of -299.5 dB
    // and below appear as infinity, while -298 dB still shows its number although its percentage
    // rounds to zero. Levels above 0 dB carry a plus sign, 0 dB does not, and a position below the
    // scale reads as silence.
    for (const Case c : {Case{0.0f, "-\u221e dB (0.0%)"}, Case{-1.0f, "-\u221e dB (0.0%)"},
                         Case{FaderPosition(-300.0), "-\u221e dB (0.0%)"}, Case{FaderPosition(-299.5), "-\u221e dB (0.0%)"},
                         Case{FaderPosition(-298.0), "-298.0 dB (0.0%)"}, Case{0.65f, "0.0 dB (100.0%)"},
                         Case{FaderPosition(20.0 * std::log10(2.0)), "+6.0 dB (200.0%)"},
                         Case{FaderPosition(20.0 * std::log10(0.5)), "-6.0 dB (50.0%)"}}) {
        EXPECT_EQ(zorcore::ToUTF8(e->GetTooltipString(c.position)), c.text) << "position " << c.position;
    }
    EXPECT_EQ(e->GetComponentID(), kwc::components::kGainEnvelopeComponentID);
    EXPECT_EQ(zorcore::ToUTF8(e->GetDisplayName()), "Gain Envelope");
    EXPECT_EQ(zorcore::ToUTF8(e->GetFactoryPresetName(4)), "0dB Pulse");
    EXPECT_EQ(zorcore::ToUTF8(e->GetFactoryPresetName(10)), "Soften Attack");
    // The eleven presets are numbered 0 to 10, so 11 is already past the end and gives an empty
    // name.
    for (int index : {11, 12, -1}) EXPECT_TRUE(e->GetFactoryPresetName(index).empty()) << index;
}

} // namespace
