// Stretch and Pitch as the host sees it: descriptions, presets, and the
// "Duration" of its settings.
#include "components/pitch/Stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library/Library.h"
#include "support/ComponentHarness.h"

namespace {

using kwc::components::Stretch;
using kwc::components::StretchDSP;

// Brings the library up before each test and down after it. The components are locals of the test
// bodies, so their pointers are released before TearDown runs.
class StretchComponent : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }
    // The rate is set before the component is configured for two channels. At the default 44100,
    // durations given in frames turn into round seconds, such as 441000 for 10 s.
    static boost::intrusive_ptr<Stretch> Make(float rate = 44100.0f) {
        boost::intrusive_ptr<Stretch> c(new Stretch);
        c->SetSampleRate(rate);
        kwctest::Configure(*c, 2);
        return c;
    }
};

TEST_F(StretchComponent, DescribesTwentyThreeParametersWithTheEnginesBounds) {
    auto c = Make();
    EXPECT_EQ(c->GetParameterCount(), 23);
    // Valid indices run from 0 to 22, so 23 and -1 are the nearest ones outside on either side.
    EXPECT_FALSE(c->GetParameterInfo(23));
    EXPECT_FALSE(c->GetParameterInfo(-1));
    // The normalized value is where 100 % falls on a linear scale from 12.5 to 800 %: 87.5 / 787.5
    // = 0.1111.
    EXPECT_NEAR(c->GetParameter(StretchDSP::kStretch), 0.111111f, 1e-6f);
    EXPECT_EQ(c->GetParameter(StretchDSP::kPrecision), 1.0f);
    EXPECT_TRUE(c->CanChangeDuration());
    EXPECT_EQ(c->GetProcessedDuration(), 0.0);
    // Previewing is switched through SetPreviewMode only.
    c->SetParameter(StretchDSP::kPreviewMode, 1.0f);
    EXPECT_EQ(c->GetParameter(StretchDSP::kPreviewMode), 0.0f);
    c->SetPreviewMode(true);
    EXPECT_EQ(c->GetParameter(StretchDSP::kPreviewMode), 1.0f);
    // The text of a pitch shift of 4 semitones.
    c->SetParameter(StretchDSP::kPitchShift, c->GetParameterInfo(12)->ToNormalized(4.0f));
    EXPECT_EQ(c->GetParameterString(StretchDSP::kPitchShift), kwc::AsciiToUTF16String("4.00"));
    EXPECT_EQ(c->GetNumFactoryPresets(), 9);
    EXPECT_TRUE(c->GetFactoryPresetName(9).empty());
}

// The saved "Duration" is the length after stretching, in seconds, not the selection's own.
// Loading it under the lock derives the stretch again from the target's selection, so the same
// preset gives different amounts on different selections.
TEST_F(StretchComponent, SavesTheOutputLengthAndLoadsItUnderLockDuration) {
    auto source = Make();
    source->SetCurrentDuration(441000.0);
    source->SetParameter(StretchDSP::kStretch, source->GetParameterInfo(0)->ToNormalized(150.0f));
    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveSettings(saved));
    double seconds = 0.0;
    ASSERT_TRUE(saved.GetCustomDataSection()->GetDouble("Duration", seconds));
    // 441000 frames at 44100 Hz are 10 s, and 150 % of that is 15 s.
    EXPECT_DOUBLE_EQ(seconds, 15.0);

    auto target = Make();
    // This selection lasts 5 s, half the source's, so a stretch taken from the list (150 %) can be
    // told from one worked out from the duration (300 %).
    target->SetCurrentDuration(220500.0);
    ASSERT_TRUE(target->LoadCustomData(saved));
    EXPECT_NEAR(target->GetStretchEngine().GetParameter(StretchDSP::kStretch), 150.0f, 1e-3f); // lock off
    target->SetParameter(StretchDSP::kLockDuration, 1.0f);
    std::vector<float> list = saved.GetParamList();
    // The list carries a lock value of its own, so it is switched on there as well as on the
    // target, and loading the list cannot turn it off again.
    list[StretchDSP::kLockDuration] = 1.0f;
    saved.SetParamList(list);
    ASSERT_TRUE(target->LoadCustomData(saved));
    // 15 s of output from 5 s of input needs 300 %.
    EXPECT_NEAR(target->GetStretchEngine().GetParameter(StretchDSP::kStretch), 300.0f, 1e-3f);
    // No selection: the amount becomes infinite and is clamped.
    target->SetCurrentDuration(0.0);
    ASSERT_TRUE(target->LoadCustomData(saved));
    EXPECT_EQ(target->GetStretchEngine().GetParameter(StretchDSP::kStretch), 800.0f);
}

// A "Duration" that is missing, not finite or negative, or a list of the
// wrong length, is refused and the settings stay as they were.
TEST_F(StretchComponent, RefusesBadSettingsAndKeepsThePreviousOnes) {
    auto source = Make();
    source->SetCurrentDuration(44100.0);
    kwc::PresetData good;
    ASSERT_TRUE(source->SaveSettings(good));
    auto target = Make();
    target->SetCurrentDuration(44100.0);
    // The target is moved away from the stretch held in the good preset, so a load that applied
    // its list before refusing would show up in the comparison with before.
    target->SetParameter(StretchDSP::kStretch, target->GetParameterInfo(0)->ToNormalized(200.0f));
    const float before = target->GetParameter(StretchDSP::kStretch);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1.0}) {
        // Each case starts from a fresh copy of the good preset, leaving the duration as its
        // single defect.
        kwc::PresetData preset = good;
        preset.EnsureCustomDataSection().SetDouble("Duration", bad);
        EXPECT_FALSE(target->LoadCustomData(preset)) << bad;
        EXPECT_EQ(target->GetParameter(StretchDSP::kStretch), before);
    }
    kwc::PresetData missing = good;
    // Only the custom section is emptied; the parameter list stays valid, so the refusal comes
    // from the absent "Duration".
    missing.EnsureCustomDataSection() = {};
    EXPECT_FALSE(target->LoadCustomData(missing));
    EXPECT_EQ(target->GetParameter(StretchDSP::kStretch), before);
    // These counts lie just outside the two lengths that load, 22 and 23.
    for (std::size_t count : {21u, 24u}) {
        kwc::PresetData wrong = good;
        // A stretch of 200 % is about 0.238 normalized, so 0.5 would be noticed if any of this
        // list were applied.
        wrong.SetParamList(std::vector<float>(count, 0.5f));
        EXPECT_FALSE(target->LoadCustomData(wrong)) << count;
        EXPECT_EQ(target->GetParameter(StretchDSP::kStretch), before);
    }
    // 22 values load and leave the last parameter as it was.
    target->SetParameter(StretchDSP::kVocoderMode, 0.0f);
    kwc::PresetData shorter = good;
    std::vector<float> list = good.GetParamList();
    // Dropping the final entry of the saved list leaves indices 0 to 21, with no value for the
    // last parameter.
    list.pop_back();
    shorter.SetParamList(list);
    EXPECT_TRUE(target->LoadCustomData(shorter));
    EXPECT_EQ(target->GetParameter(StretchDSP::kVocoderMode), 0.0f);
}

} // namespace
