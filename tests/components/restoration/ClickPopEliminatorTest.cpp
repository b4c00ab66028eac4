/*
 * Tests the component that wraps the click and pop engine: it takes normalized parameter values,
 * hands them to the engine in the engine's units, and forwards presets, scans, curves and the
 * selection. Tests start from Make, which prepares a stereo component at 48 kHz, and then compare
 * what the component reports with what its engine holds. Tests that process audio go through
 * RenderSelection, or set a reader and a selection before scanning, because the engine takes its
 * input from there.
 */
#include "components/restoration/ClickPopEliminator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../generators/GeneratorRun.h"
#include "ClickPopRun.h"
#include "library/Library.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::ClickPopEliminator;
using Engine = kwc::components::ClickPopEliminatorDSP;

class ClickPopEliminatorTest : public ::testing::Test {
protected:
    // Rendering needs the library running: an engine started without the shared executor finishes
    // at once and writes nothing.
    void SetUp() override { kwc::Initialize(); }
    // Components made in a test body are destroyed when the body ends, so they are gone before the
    // library shuts down.
    void TearDown() override { kwc::Terminate(); }

    boost::intrusive_ptr<ClickPopEliminator> Make() {
        boost::intrusive_ptr<ClickPopEliminator> c(new ClickPopEliminator);
        kwctest::PrepareGenerator(*c, 48000.0f, 2);
        return c;
    }
};

// Converts a stored normalized value back to engine units, so a check can name the real bound: a
// normalized 0 for the transform size reads as 8.
float Units(const ClickPopEliminator& c, int index) {
    return c.GetParameterInfo(index)->FromNormalized(c.GetParameter(index));
}

TEST_F(ClickPopEliminatorTest, ParametersMapLinearlyOntoTheEngineBounds) {
    auto c = Make();
    EXPECT_EQ(c->GetParameterCount(), 27);
    EXPECT_FALSE(c->GetParameterInfo(27));
    EXPECT_FALSE(c->GetParameterInfo(-1));
    EXPECT_NEAR(Units(*c, Engine::kThreshold), 30.0f, 1e-3);
    // A value above 1 is held to 1, which lands on the upper bound of 150 instead of going past
    // it.
    c->SetParameter(Engine::kThreshold, 1.5f);
    EXPECT_NEAR(Units(*c, Engine::kThreshold), 150.0f, 1e-3);
    c->SetParameter(Engine::kFFTSize, 0.0f);
    EXPECT_NEAR(Units(*c, Engine::kFFTSize), 8.0f, 1e-3);
    // The preview switch is dropped; the processing flag is the engine's own.
    const float preview = c->GetParameter(Engine::kPreviewMode);
    c->SetParameter(Engine::kPreviewMode, 1.0f);
    // Neither the parameter nor the dedicated setter may change the stored value.
    c->SetPreviewMode(true);
    EXPECT_EQ(c->GetParameter(Engine::kPreviewMode), preview);
    const float processing = c->GetParameter(Engine::kIsProcessing);
    c->SetParameter(Engine::kIsProcessing, 0.0f);
    EXPECT_EQ(c->GetParameter(Engine::kIsProcessing), processing);
    EXPECT_FALSE(c->GetParameterInfo(Engine::kCorrectCount)->CanBeAutomated());
    EXPECT_TRUE(c->GetParameterInfo(Engine::kLinked)->CanBeAutomated());
    EXPECT_EQ(c->GetParameterString(Engine::kAtLevel2), kwc::AsciiToUTF16String("-50.00"));
    // Index 27 is one past the last parameter and gives empty text, not an error.
    EXPECT_EQ(c->GetParameterString(27), zorcore::UTF16String());
    EXPECT_EQ(c->GetProcessedDuration(), 0.0);
    EXPECT_EQ(c->GetMaxOutputBlockSize(777), 777);
    EXPECT_EQ(c->GetInitialDelay(), 0);
}

TEST_F(ClickPopEliminatorTest, PresetsSetTheirRows) {
    auto c = Make();
    EXPECT_EQ(c->GetNumFactoryPresets(), 5);
    EXPECT_EQ(c->GetFactoryPresetName(3), kwc::AsciiToUTF16String("Medium Amplitude Audio"));
    EXPECT_TRUE(c->GetFactoryPresetName(5).empty());
    EXPECT_TRUE(c->GetFactoryPresetName(-1).empty());
    c->SetFactoryPreset(3);
    EXPECT_NEAR(c->GetParameter(Engine::kRunSize), 0.02f, 1e-6);
    EXPECT_NEAR(Units(*c, Engine::kThreshold3), 28.0f, 1e-3);
    c->SetFactoryPreset(0);
    EXPECT_NEAR(c->GetParameter(Engine::kAtLevel), 0.83f, 1e-6);
    // The preset row holds normalized values. The level runs from -120 over a span of 130, so 0.83
    // gives -120 + 107.9 = -12.1.
    EXPECT_NEAR(Units(*c, Engine::kAtLevel), -12.1f, 1e-3);
    // Asking the engine itself shows that the preset went past the component's stored values.
    EXPECT_FALSE(c->GetClickPopEngine().IsOn(Engine::kIgnoreLightCrackle));
    EXPECT_TRUE(c->GetClickPopEngine().IsOn(Engine::kVerifyBrass));
}

// The text shown after a run gives the counts of that run.
TEST_F(ClickPopEliminatorTest, CompletionTextReportsTheCounts) {
    auto c = Make();
    zorcore::UTF16String text;
    c->GetCompletionText(text);
    EXPECT_EQ(text, kwc::AsciiToUTF16String("Corrected: 0, Rejected: 0"));

    constexpr std::size_t kFrames = 4 * 48000;
    kwctest::Channels audio = kwctest::MusicLike(kFrames, 2, 48000.0);
    const kwctest::Channels clean = audio;
    kwctest::InsertClicks(audio, 20, 10000, 8000);
    // The selection leaves out 4096 frames at either end, so the engine has real audio to read as
    // context on both sides.
    const kwctest::Channels out =
        kwctest::RenderSelection(*c, 4096, kFrames - 8192, new kwctest::SignalReader(audio));
    ASSERT_EQ(out[0].size(), kFrames - 8192);
    const int corrected = c->GetClickPopEngine().GetCorrectedCount();
    const int rejected = c->GetClickPopEngine().GetRejectedCount();
    // One of the 20 inserted clicks may be missed.
    EXPECT_GE(corrected, 19);
    c->GetCompletionText(text);
    // The expected text is built from the engine's counts, so the check holds however many
    // candidates were rejected.
    const std::string expected = "Corrected: " + std::to_string(corrected) + ", Rejected: " + std::to_string(rejected);
    EXPECT_EQ(text, kwc::AsciiToUTF16String(expected.c_str()));
    // The number is 0.5 / 1.99, the place of 0 in a range from -0.5 to 1.49.
    EXPECT_EQ(c->GetParameter(Engine::kIsProcessing), 0.25125629f); // 0 after Suspend, normalized
}

TEST_F(ClickPopEliminatorTest, CurveDataFillsBothCurves) {
    auto c = Make();
    std::vector<float> detection{5.0f}, rejection{5.0f};
    // A count of zero must leave both vectors as they were, including their size.
    c->GetDetectRejectCurveData(0, -100.0f, -0.1f, detection, rejection);
    EXPECT_EQ(detection, std::vector<float>{5.0f});
    c->GetDetectRejectCurveData(1000, -100.0f, -0.1f, detection, rejection);
    ASSERT_EQ(detection.size(), 1000u);
    ASSERT_EQ(rejection.size(), 1000u);
    for (int e = 0; e < 1000; e += 111) {
        // From -100 to -0.1 in 1000 points the step is 99.9 / 999 = 0.1, so point e falls on curve
        // entry e; point 111, for example, lies at -88.9. Another range would not line up with the
        // entries.
        EXPECT_EQ(detection[e], static_cast<float>(c->GetClickPopEngine().GetCurveEntry(1, e)));
        EXPECT_EQ(rejection[e], static_cast<float>(c->GetClickPopEngine().GetCurveEntry(2, e)));
    }
    // The curves follow the thresholds.
    const float before = detection[500];
    c->SetParameter(Engine::kThreshold3, 1.0f);
    c->GetDetectRejectCurveData(1000, -100.0f, -0.1f, detection, rejection);
    EXPECT_GT(detection[760], before);
}

// Fill mode through the component: the selection is rebuilt as one click.
TEST_F(ClickPopEliminatorTest, FillSingleClickRebuildsTheSelection) {
    auto c = Make();
    constexpr std::size_t kFrames = 48000;
    kwctest::Channels audio = kwctest::MusicLike(kFrames, 2, 48000.0);
    const kwctest::Channels clean = audio;
    // The added samples alternate between 0.5 and -0.5, so the burst's energy is about 40 * 0.25 =
    // 10 per channel, and the -20 dB limit below allows a residual of about 0.1.
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 20000; i < 20040; ++i) audio[ch][i] += (i % 2 ? 0.5f : -0.5f);
    c->SetFillSingleClick(true);
    const kwctest::Channels out = kwctest::RenderSelection(*c, 20000, 40, new kwctest::SignalReader(audio));
    ASSERT_EQ(out[0].size(), 40u);
    for (int ch = 0; ch < 2; ++ch) {
        // The output holds just the 40 selected frames; putting them back into the file lets all
        // three signals be compared at the same positions.
        const auto repaired = kwctest::WrittenBack(audio[ch], 20000, out[ch]);
        const double burst = kwctest::DifferenceEnergy(audio[ch], clean[ch], 20000, 20040);
        const double residual = kwctest::DifferenceEnergy(repaired, clean[ch], 20000, 20040);
        EXPECT_LT(10.0 * std::log10(residual / burst), -20.0) << ch;
    }
}

// The editor's scans reach the engine, which writes their levels unclamped.
TEST_F(ClickPopEliminatorTest, ScansForwardToTheEngine) {
    auto c = Make();
    // The scan measures the selected audio, so the reader and the selection must be set first.
    c->SetOfflineReader(new kwctest::SignalReader(kwctest::Channels(2, std::vector<float>(20000, 0.0f))));
    c->SetSelectionLeft(0.0);
    c->SetCurrentDuration(20000.0);
    c->ScanThresholdLevels();
    // Silence gives -200, which lies under the -120 that SetParameter would hold it to. The
    // normalized value is therefore negative, about -0.62, and callers cannot count on 0 to 1
    // after a scan.
    EXPECT_NEAR(Units(*c, Engine::kAtLevel), -200.0f, 1e-3);
    c->ScanAllLevels();
    EXPECT_NEAR(Units(*c, Engine::kAtLevel), -90.0f, 1e-3);
    EXPECT_NEAR(Units(*c, Engine::kThreshold3), 4.0f, 1e-3);
}

// The selection is kept by the component and by its engine, the latter in whole samples. A clone
// has to carry both, or it would report one range and process another.
TEST_F(ClickPopEliminatorTest, CloneKnowsTheSelection) {
    auto c = Make();
    c->SetSelectionLeft(12345.0);
    c->SetCurrentDuration(678.0);
    c->SetParameter(Engine::kPopSize, 0.5f);
    auto copy = c->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetSelectionLeft(), 12345.0);
    EXPECT_EQ(copy->GetCurrentDuration(), 678.0);
    // Clone returns a more general type, so the cast is needed to reach the engine.
    auto* clicks = dynamic_cast<ClickPopEliminator*>(copy.get());
    ASSERT_TRUE(clicks);
    EXPECT_EQ(clicks->GetClickPopEngine().GetSelectionStart(), 12345);
    EXPECT_EQ(clicks->GetClickPopEngine().GetDuration(), 678);
    EXPECT_FLOAT_EQ(copy->GetParameter(Engine::kPopSize), 0.5f);
}

} // namespace
