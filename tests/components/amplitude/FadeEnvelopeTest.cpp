// Fade Envelope measured on its output: the fade shapes over a known
// selection, every preset through its keyframes and within unity gain, and
// the preset table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/amplitude/FadeEnvelope.h"
#include "framework/ComponentIDs.h"
#include "tests/components/amplitude/EnvelopeTestSupport.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::FadeEnvelope;
using kwctest::IndexOf;
using kwctest::MakeEnvelope;
using kwctest::SelectionGain;

// The tests send a constant 1 through an envelope, so each output sample is the gain itself and
// can be compared with the expected curve. MakeEnvelope fixes the selection and resumes; a preset
// is then chosen on the running envelope and measured from the start of the selection. Positions
// are fractions of the selection and become sample indices through IndexOf, so 0.375 of 48000 is
// sample 18000. The selection starts away from 0, which exposes an envelope that counts from the
// start of the file instead of the selection.
constexpr double kStart = 12345.0;
constexpr double kDuration = 48000.0;

// The enumerators are passed as factory preset numbers, so their values must keep matching the
// order of the preset table.
enum Preset { kDefault = 0, kLinearFadeIn = 1, kLinearFadeOut = 2, kSmoothFadeIn = 3, kSmoothFadeOut = 4 };

TEST(FadeEnvelope, FadesReachTheirGainAtEachPositionOfTheSelection) {
    // For the smooth fades the cases imply a transition from 0.25 to 0.75. Position 0.375 is t =
    // 0.25 of it, and 3t² - 2t³ = 0.1875 - 0.03125 = 0.15625; position 0.625 gives the mirrored
    // 0.84375.
    struct Case {
        int preset;
        float position;
        float gain;
    };
    // The smooth fades run an S-curve between their keyframes: half way at
    // the middle, 0.15625 a quarter of the way (no overshoot, flat ends).
    const Case cases[] = {
        {kLinearFadeIn, 0.0f, 0.0f},    {kLinearFadeIn, 0.25f, 0.25f},  {kLinearFadeIn, 0.5f, 0.5f},
        {kLinearFadeIn, 0.9f, 0.9f},    {kLinearFadeIn, 1.0f, 1.0f},    {kLinearFadeOut, 0.0f, 1.0f},
        {kLinearFadeOut, 0.3f, 0.7f},   {kLinearFadeOut, 1.0f, 0.0f},   {kSmoothFadeIn, 0.0f, 0.0f},
        {kSmoothFadeIn, 0.2f, 0.0f},    {kSmoothFadeIn, 0.375f, 0.15625f}, {kSmoothFadeIn, 0.5f, 0.5f},
        {kSmoothFadeIn, 0.625f, 0.84375f}, {kSmoothFadeIn, 0.8f, 1.0f}, {kSmoothFadeIn, 1.0f, 1.0f},
        {kSmoothFadeOut, 0.1f, 1.0f},   {kSmoothFadeOut, 0.5f, 0.5f},   {kSmoothFadeOut, 0.625f, 0.15625f},
        {kSmoothFadeOut, 1.0f, 0.0f},   {kDefault, 0.5f, 1.0f},
    };
    for (int preset : {kDefault, kLinearFadeIn, kLinearFadeOut, kSmoothFadeIn, kSmoothFadeOut}) {
        auto e = MakeEnvelope<FadeEnvelope>(kStart, kDuration);
        e->SetFactoryPreset(preset);
        // SelectionGain measures duration + 1 samples, so index 48000 for position 1.0 exists.
        // Blocks of 1000 make the curve continue across many block borders.
        const std::vector<float> gain = SelectionGain(*e, 1000);
        for (const Case& c : cases) {
            if (c.preset != preset) continue;
            EXPECT_NEAR(gain[IndexOf(c.position, kDuration)], c.gain, 1e-5)
                << "preset " << preset << " at " << c.position;
        }
        // A fade in never falls, a fade out never rises.
        const bool rising = preset == kLinearFadeIn || preset == kSmoothFadeIn;
        // The default preset is neither rising nor falling, so the loop below asserts nothing for
        // it.
        const bool falling = preset == kLinearFadeOut || preset == kSmoothFadeOut;
        // The allowance of 1e-6 absorbs float rounding between neighbours, far less than a real
        // reversal would show.
        for (std::size_t i = 1; i < gain.size(); ++i) {
            if (rising) {
                ASSERT_GE(gain[i], gain[i - 1] - 1e-6f) << "preset " << preset << " at " << i;
            }
            if (falling) {
                ASSERT_LE(gain[i], gain[i - 1] + 1e-6f) << "preset " << preset << " at " << i;
            }
        }
    }
}

TEST(FadeEnvelope, ALinearFadeInOverAThousandSamplesRisesBySteps) {
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    e->SetFactoryPreset(kLinearFadeIn);
    EXPECT_EQ(kwctest::CurvePoints(*e), (std::vector<std::pair<std::int64_t, float>>{{0, 0.0f}, {1000, 1.0f}}));
    // 1001 samples include the one at time 1000, where the last keyframe lies; with 1000 the fade
    // would stop at 0.999.
    const std::vector<float> gain = kwctest::MeasureGain(*e, 0, 1001, 1001);
    EXPECT_EQ(gain.front(), 0.0f);
    EXPECT_EQ(gain.back(), 1.0f);
    // The gain grows by 1/1000 per sample, so sample 250 has a gain of 0.25.
    for (std::size_t i = 0; i < gain.size(); ++i) ASSERT_NEAR(gain[i], i / 1000.0, 1e-6) << i;
}

TEST(FadeEnvelope, EveryPresetPassesThroughItsKeyframesAndStaysWithinUnity) {
    // One envelope goes through all the presets, so each call must replace the previous curve
    // completely; leftover keyframes would show up in the measured gain.
    auto e = MakeEnvelope<FadeEnvelope>(kStart, kDuration);
    ASSERT_EQ(e->GetNumFactoryPresets(), 14);
    for (int preset = 0; preset < 14; ++preset) {
        e->SetFactoryPreset(preset);
        const std::vector<float> gain = SelectionGain(*e, 4096);
        // No tolerance here: even a tiny overshoot of a spline above 1 or below 0 fails.
        for (float g : gain) ASSERT_TRUE(g >= 0.0f && g <= 1.0f) << "preset " << preset << " gives " << g;
        std::vector<kwc::LogicalKeyframe> keyframes;
        e->GetLogicalKeyframes(keyframes);
        // A preset without keyframes, such as the default, skips this loop and is checked only for
        // range and default value.
        for (const auto& k : keyframes)
            EXPECT_NEAR(gain[IndexOf(k.position, kDuration)], k.value, 1e-6)
                << "preset " << preset << " at " << k.position;
        EXPECT_EQ(e->GetDefaultValue(), 1.0f);
    }
}

TEST(FadeEnvelope, PresetTable) {
    auto e = MakeEnvelope<FadeEnvelope>(0.0, 1000.0);
    EXPECT_EQ(e->GetComponentID(), kwc::components::kFadeEnvelopeComponentID);
    EXPECT_EQ(zorcore::ToUTF8(e->GetDisplayName()), "Fade Envelope");
    EXPECT_EQ(e->GetPresetVersion(), 1.0f);
    struct Case {
        int index;
        const char* name;
        bool splines;
        std::size_t keyframes;
    };
    // The expected counts are the keyframes a preset defines. An end point added for building a
    // spline is not among them, which is why Smooth Attack still counts 2.
    for (const Case c : {Case{0, "(Default)", false, 0}, Case{1, "Linear Fade In", false, 2},
                         Case{5, "Smooth Attack", true, 2}, Case{10, "Bell Curve", true, 2}, Case{12, "Tremors", true, 11},
                         Case{13, "Zig Zag Cut", false, 9}}) {
        EXPECT_EQ(zorcore::ToUTF8(e->GetFactoryPresetName(c.index)), c.name);
        e->SetFactoryPreset(c.index);
        EXPECT_EQ(e->GetSplines(), c.splines) << c.name;
        std::vector<kwc::LogicalKeyframe> keyframes;
        e->GetLogicalKeyframes(keyframes);
        EXPECT_EQ(keyframes.size(), c.keyframes) << c.name;
    }
    // Smooth Attack's two keyframes get an end point at the selection's end, so
    // the spline is built and the attack curves rather than ramps.
    e->SetFactoryPreset(5);
    // Samples 0 to 25 of 1000 cover the attack, which is complete at position 0.025.
    const std::vector<float> attack = kwctest::MeasureGain(*e, 0, 26, 26);
    EXPECT_EQ(attack[25], 1.0f);
    // A straight ramp would reach 6/25 = 0.24 at sample 6. A clear distance from that shows the
    // spline is in use and not a fallback to lines.
    EXPECT_GT(std::abs(attack[6] - 6.0f / 25.0f), 0.01f);
    // 14 is the first number after the last preset.
    for (int index : {14, 15, -1}) EXPECT_TRUE(e->GetFactoryPresetName(index).empty()) << index;
}

} // namespace
