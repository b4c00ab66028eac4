#include "components/generators/Tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "GeneratorRun.h"
#include "framework/ComponentIDs.h"
#include "library/Library.h"
#include "support/ComponentHarness.h"
#include "support/FrequencyMeter.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::Tones;
using Kernel = dsp::tones::TonesDSP;
using kwctest::Channels;

constexpr double kDefaultLevelDb = 0.849485 * 120.0 - 120.0;

class TonesTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    void TearDown() override { kwc::Terminate(); }

    boost::intrusive_ptr<Tones> Make(float rate = 48000.0f, int channels = 2) {
        boost::intrusive_ptr<Tones> tones(new Tones);
        kwctest::PrepareGenerator(*tones, rate, channels);
        return tones;
    }
};

TEST_F(TonesTest, DescribesItsFortyFiveParametersFromTheKernel) {
    boost::intrusive_ptr<Tones> tones(new Tones);
    EXPECT_TRUE(tones->IsGenerator());
    EXPECT_TRUE(tones->CanChangeDuration());
    EXPECT_TRUE(tones->IsOfflineProcess());
    EXPECT_EQ(tones->GetComponentID(), kwc::components::kTonesComponentID);
    EXPECT_EQ(tones->GetDisplayName(), kwc::AsciiToUTF16String("Generate Tones"));
    ASSERT_EQ(tones->GetParameterCount(), 45);
    EXPECT_FALSE(tones->GetParameterInfo(Kernel::kParameterCount));
    EXPECT_FALSE(tones->GetParameterInfo(-1));
    struct Row {
        int index;
        const char* name;
        const char* unit;
        int kind;
        float lo, hi;
        bool automatable;
    };
    const Row rows[] = {
        {0, "Flavor", "", 0, 0.0f, 3.0f, true},
        {1, "Frequency", "Hz", 1, 0.01f, 22050.0f, true},
        {2, "Final Frequency", "", 1, 0.01f, 22050.0f, true},
        {6, "Final ModulateFreq", "Hz", 1, 0.0f, 22050.0f, true},
        {12, "Overtones 3", "", 0, -120.0f, 0.0f, true},
        {17, "FinalOvertones 3", "", 0, -120.0f, 0.0f, true},
        {21, "Gain", "dB", 2, -120.0f, 0.0f, true},
        {24, "PhaseDeltaQ", "", 0, 0.0f, 22050.0f, true},
        {28, "F3", "dB", 2, 0.0f, 1200.0f, true},
        {41, "DCOffset", "", 3, -100.0f, 100.0f, true},
        {43, "Original Sample Rate", "", 3, 0.0f, 1.0f, false},
        {44, "Preview", "", 3, 0.0f, 1.0f, false},
    };
    for (const Row& r : rows) {
        auto* info = dynamic_cast<kwc::components::GenericParameterInfo*>(tones->GetParameterInfo(r.index).get());
        ASSERT_NE(info, nullptr) << r.index;
        EXPECT_EQ(info->GetName(), kwc::AsciiToUTF16String(r.name)) << r.index;
        EXPECT_EQ(info->GetUnitLabel(), kwc::AsciiToUTF16String(r.unit)) << r.index;
        EXPECT_EQ(static_cast<int>(info->GetUnit()), r.kind) << r.index;
        EXPECT_FLOAT_EQ(info->GetLoBound(), r.lo) << r.index;
        EXPECT_FLOAT_EQ(info->GetHiBound(), r.hi) << r.index;
        EXPECT_EQ(info->CanBeAutomated(), r.automatable) << r.index;
    }
}

// The frequency ranges end at the Nyquist frequency of the current rate; the
// kernel keeps its values, so their normalized readings move.
TEST_F(TonesTest, SampleRateMovesTheFrequencyRanges) {
    boost::intrusive_ptr<Tones> tones(new Tones);
    const float before = tones->GetParameter(Kernel::kFrequency);
    tones->SetSampleRate(48000.0f);
    for (int index : {1, 2, 3, 4, 5, 6, 24}) {
        auto* info = dynamic_cast<kwc::components::GenericParameterInfo*>(tones->GetParameterInfo(index).get());
        EXPECT_EQ(info->GetHiBound(), 24000.0f) << index;
    }
    EXPECT_NEAR(tones->GetParameter(Kernel::kFrequency), before * 22050.0f / 24000.0f, 1e-6);
    // The same rate again, and rates that are no rate, touch nothing.
    const float reading = tones->GetParameter(Kernel::kFrequency);
    for (float rate : {48000.0f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        tones->SetSampleRate(rate);
        EXPECT_EQ(tones->GetSampleRate(), 48000.0f);
        EXPECT_EQ(tones->GetParameter(Kernel::kFrequency), reading);
    }
}

// What a listener hears of each factory preset, at the rate the presets were
// made for and at another.
struct PresetCase {
    int preset;
    float rate;
    std::vector<double> present; // frequencies no more than 40 dB below the peak
    // and frequencies more than 60 dB below it
    std::vector<double> absent;
};

class TonesPresetTest : public TonesTest, public ::testing::WithParamInterface<PresetCase> {};

// Amplitude of one frequency through a Hann window, so that a strong
// neighbour a few hertz away leaks nothing into the reading.
double HannAmplitude(const std::vector<float>& signal, double hz, double rate) {
    const double n = static_cast<double>(signal.size());
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
        const double phase = 2.0 * std::numbers::pi * hz * i / rate;
        re += w * signal[i] * std::cos(phase);
        im += w * signal[i] * std::sin(phase);
    }
    return 4.0 * std::hypot(re, im) / n;
}

TEST_P(TonesPresetTest, PresetSoundsAsItsNameSays) {
    const PresetCase c = GetParam();
    auto tones = Make(c.rate, 2);
    tones->SetFactoryPreset(c.preset);
    const std::int64_t frames = static_cast<std::int64_t>(c.rate) * 2;
    const Channels out = kwctest::RenderSelection(*tones, 0, frames);
    ASSERT_EQ(static_cast<std::int64_t>(out[0].size()), frames);
    ASSERT_TRUE(kwctest::AllFinite(out[0]) && kwctest::AllFinite(out[1]));
    const double peak = kwctest::Peak(out[0]);
    ASSERT_GT(peak, 0.01);
    for (double hz : c.present)
        EXPECT_GT(HannAmplitude(out[0], hz, c.rate), peak * 0.01) << "preset " << c.preset << ": " << hz << " Hz missing";
    for (double hz : c.absent)
        EXPECT_LT(HannAmplitude(out[0], hz, c.rate), peak * 0.001)
            << "preset " << c.preset << ": " << hz << " Hz present";
}

// Equal-tempered intervals above 220 Hz.
double Above220(int semitones) { return 220.0 * std::exp2(semitones / 12.0); }

INSTANTIATE_TEST_SUITE_P(
    Presets, TonesPresetTest,
    ::testing::Values(PresetCase{0, 48000.0f, {440.0}, {880.0, 1320.0}},
                      PresetCase{0, 44100.0f, {440.0}, {880.0}},
                      // Beating partials around 220 Hz; its high partials are smeared by the vibrato.
                      PresetCase{2, 44100.0f, {220.0, 224.4, 215.6}, {440.0, 660.0}},
                      PresetCase{3, 44100.0f, {220.0, 275.0, 327.8, 440.0, 554.4}, {660.0}},
                      // A sawtooth major chord on 330 Hz.
                      PresetCase{4, 48000.0f, {330.0, 1.5 * Above220(4), 1.5 * Above220(7), 660.0}, {1.5 * Above220(3)}},
                      PresetCase{7, 44100.0f, {220.0, Above220(4), Above220(7), 440.0}, {Above220(3), 660.0}},
                      PresetCase{8, 44100.0f, {220.0, Above220(3), Above220(7), 440.0}, {Above220(4), 660.0}},
                      // Its upper partials glide away from the 120 Hz fundamental.
                      PresetCase{11, 44100.0f, {120.0}, {60.0}}));

TEST_F(TonesTest, DefaultPresetIsA440HertzToneAtMinus18dB) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        auto tones = Make(rate, 2);
        tones->SetFactoryPreset(0);
        EXPECT_LT(tones->GetParameter(Kernel::kPreview), 0.5f); // the row's 0.2296875 is below the switch
        const Channels out = kwctest::RenderSelection(*tones, 0, static_cast<std::int64_t>(rate));
        EXPECT_NEAR(kwctest::MeasureFrequency(out[0], rate), 440.0, 0.44) << rate;
        EXPECT_NEAR(kwctest::ToDecibels(kwctest::Peak(out[1])), kDefaultLevelDb, 0.05) << rate;
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST_F(TonesTest, SweepPresetsRunFrom20HertzTo20Kilohertz) {
    constexpr float kRate = 48000.0f;
    constexpr std::int64_t kFrames = 10 * 48000;
    for (int preset : {5, 6}) {
        auto tones = Make(kRate, 1);
        tones->SetFactoryPreset(preset);
        const Channels out = kwctest::RenderSelection(*tones, 0, kFrames);
        const auto expected = [preset](double x) { return preset == 5 ? 20.0 + 19980.0 * x : 20.0 * std::pow(1000.0, x); };
        for (double x : {0.25, 0.5})
            EXPECT_NEAR(kwctest::MeasureFrequency(out[0], kRate, static_cast<std::size_t>(x * kFrames) - 2400, 4800),
                        expected(x), expected(x) * 0.03)
                << "preset " << preset << " at " << x;
        EXPECT_NEAR(kwctest::MeasureFrequency(out[0], kRate, kFrames - 960, 960), 20000.0, 200.0);
    }
    // The logarithmic sweep lingers at the bottom.
    auto tones = Make(kRate, 1);
    tones->SetFactoryPreset(6);
    const Channels out = kwctest::RenderSelection(*tones, 0, kFrames);
    EXPECT_NEAR(kwctest::MeasureFrequency(out[0], kRate, 0, 4800), 20.5, 1.0);
}

// One pulse of a square wave a second, and Minor to Major moving its second
// component from a minor to a major third.
TEST_F(TonesTest, PulsesAndMinorToMajorMoveAsNamed) {
    constexpr float kRate = 44100.0f;
    auto tones = Make(kRate, 1);
    tones->SetFactoryPreset(1);
    Channels out = kwctest::RenderSelection(*tones, 0, 4 * 44100);
    EXPECT_NEAR(kwctest::MeasureFrequency(out[0], kRate), 1.0, 0.001);

    tones->SetFactoryPreset(9);
    constexpr std::int64_t kFrames = 8 * 44100;
    out = kwctest::RenderSelection(*tones, 0, kFrames);
    const std::size_t second = 44100;
    const auto level = [&](double hz, std::size_t at) { return kwctest::ToneAmplitude(out[0], hz, kRate, at, second); };
    EXPECT_GT(level(Above220(3), 0), 10.0 * level(Above220(4), 0));
    EXPECT_GT(level(Above220(4), kFrames - second), 10.0 * level(Above220(3), kFrames - second));
}

// Tremolo and Modulate Existing Audio make the existing audio's level swell
// and fade: sidebands at the modulation rate around a tone that was there.
TEST_F(TonesTest, ModulatingPresetsShapeTheExistingAudio) {
    constexpr float kRate = 44100.0f;
    constexpr std::int64_t kFrames = 44100 * 2;
    struct Reader : kwc::OfflineIInterface {
        std::int64_t GetSampleCount() const override { return kFrames; }
        void ReadAudio(float* const* b, std::int32_t channels, std::int64_t position, std::int32_t count) override {
            for (std::int32_t c = 0; c < channels; ++c)
                for (std::int32_t i = 0; i < count; ++i)
                    b[c][i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * (position + i) / kRate));
        }
    };
    for (auto [preset, rate] : {std::pair{13, 9.0}, std::pair{10, 2.0}}) {
        auto tones = Make(kRate, 2);
        tones->SetFactoryPreset(preset);
        const Channels out = kwctest::RenderSelection(*tones, 0, kFrames, new Reader);
        const double carrier = kwctest::ToneAmplitude(out[0], 1000.0, kRate, 0, kFrames);
        EXPECT_NEAR(carrier, 0.25, 0.01) << preset;
        // Level -2 dB: a depth of 0.794, so sidebands of a quarter of that.
        EXPECT_NEAR(kwctest::ToneAmplitude(out[0], 1000.0 + rate, kRate, 0, kFrames), 0.25 * 0.794 / 2, 0.01)
            << preset;
    }
}

// Values the host sends while it loads settings wait for the end of the
// load; the original sample rate comes last and rescales the frequencies.
TEST_F(TonesTest, LoadingParksValuesAndReplaysTheOriginalRateLast) {
    auto tones = Make(44100.0f, 2);
    const float before = tones->GetParameter(Kernel::kFrequency);
    tones->StartLoadingSettings();
    const float made = 440.0f / 24000.0f; // 440 Hz as saved at 48000 Hz
    tones->SetParameter(Kernel::kFrequency, made);
    tones->SetParameter(Kernel::kOriginalSampleRate, 0.25f);
    tones->SetPreviewMode(true);
    EXPECT_EQ(tones->GetParameter(Kernel::kFrequency), before);
    EXPECT_EQ(tones->GetParameter(Kernel::kPreview), 0.0f);
    int changes = 0;
    auto connection = tones->GetChangedSignal().connect([&] { ++changes; });
    tones->FinishLoadingSettings(true);
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(tones->GetOfflineEngine().GetParameter(Kernel::kFrequency), 440.0f, 0.01f);
    EXPECT_EQ(tones->GetParameter(Kernel::kPreview), 1.0f);
    EXPECT_FLOAT_EQ(tones->GetParameter(Kernel::kOriginalSampleRate), 0.2296875f);

    // Without the flag the current rate stands for the original one.
    tones->StartLoadingSettings();
    tones->SetParameter(Kernel::kFrequency, made);
    tones->SetParameter(Kernel::kOriginalSampleRate, 0.25f);
    tones->FinishLoadingSettings(false);
    EXPECT_NEAR(tones->GetOfflineEngine().GetParameter(Kernel::kFrequency), 404.2f, 0.1f);
}

// A load the host refuses leaves every value as it was.
TEST_F(TonesTest, ARefusedLoadChangesNothing) {
    auto tones = Make(48000.0f, 2);
    tones->SetFactoryPreset(3);
    std::vector<float> before(45);
    for (int i = 0; i < 45; ++i) before[i] = tones->GetParameter(i);
    kwc::PresetData wrongCount;
    wrongCount.SetParamList(std::vector<float>(44, 0.0f));
    wrongCount.SetPresetType(zoraudiofilterhost::kPresetTypeParamList);
    wrongCount.SetVersion(tones->GetCurrentPresetVersion());
    tones->StartLoadingSettings();
    EXPECT_FALSE(tones->LoadSettings(wrongCount));
    tones->FinishLoadingSettings(true);
    tones->FinishLoadingSettings(false); // even an unmatched one
    for (int i = 0; i < 45; ++i) EXPECT_FLOAT_EQ(tones->GetParameter(i), before[i]) << i;
}

TEST_F(TonesTest, SettingsRoundTripThroughAParameterListAndClone) {
    auto tones = Make(48000.0f, 2);
    tones->SetFactoryPreset(12);
    tones->SetSelectionLeft(1234.7);
    tones->SetCurrentDuration(1000.0); // the reference length
    tones->SetCurrentDuration(4000.0);
    kwc::PresetData saved;
    ASSERT_TRUE(tones->SaveSettings(saved));
    EXPECT_EQ(saved.GetParamList().size(), 45u);

    auto fresh = Make(48000.0f, 2);
    fresh->StartLoadingSettings();
    EXPECT_TRUE(fresh->LoadSettings(saved));
    fresh->FinishLoadingSettings(true);
    for (int i = 0; i < 45; ++i) EXPECT_NEAR(fresh->GetParameter(i), tones->GetParameter(i), 1e-6) << i;

    kwc::AudioFilterPtr copy = tones->Clone();
    ASSERT_TRUE(copy);
    for (int i = 0; i < 45; ++i) EXPECT_NEAR(copy->GetParameter(i), tones->GetParameter(i), 1e-6) << i;
    EXPECT_EQ(copy->GetSelectionLeft(), 1234.7);
    EXPECT_EQ(copy->GetCurrentOffset(), 1234);
    EXPECT_EQ(copy->GetCurrentDuration(), 4000.0);
    // The copy maps positions through this one's reference until it learns
    // its own from its next duration.
    EXPECT_EQ(copy->GetProcessedPosition(500.0), 2000.0);
    copy->SetCurrentDuration(8000.0);
    EXPECT_EQ(copy->GetProcessedPosition(500.0), 500.0);
}

TEST_F(TonesTest, PositionsMapThroughTheFirstSelectionLength) {
    boost::intrusive_ptr<Tones> tones(new Tones);
    EXPECT_EQ(tones->GetProcessedPosition(123.0), 0.0); // the processed duration, 0 so far
    EXPECT_EQ(tones->GetOriginalPosition(123.0), 0.0);
    tones->SetCurrentDuration(std::numeric_limits<double>::quiet_NaN()); // learns nothing
    tones->SetCurrentDuration(1000.0);
    tones->SetCurrentDuration(4000.0); // the processed length; the reference stays 1000
    EXPECT_EQ(tones->GetProcessedPosition(500.0), 2000.0);
    EXPECT_EQ(tones->GetOriginalPosition(2000.0), 500.0);
    tones->SetCurrentDuration(0.0);
    EXPECT_EQ(tones->GetOriginalPosition(2000.0), 0.0); // nothing to render: no division by zero
    EXPECT_EQ(tones->GetProcessedScale(), 0.0);
    EXPECT_EQ(tones->GetMaxOutputBlockSize(777), 777);
    EXPECT_EQ(tones->GetInitialDelay(), 0);
}

// The host sees every preset value in index order through its automation
// path, the default row with its own rate and preview values.
TEST_F(TonesTest, PresetsHandEveryValueInIndexOrder) {
    struct Recording : Tones {
        std::vector<std::pair<int, float>> calls;
        void SetParameterAutomated(int index, float value) override {
            calls.emplace_back(index, value);
            Tones::SetParameterAutomated(index, value);
        }
    };
    boost::intrusive_ptr<Recording> tones(new Recording);
    struct Case {
        int preset;
        std::vector<std::pair<int, float>> some; // index, value
    };
    const Case cases[] = {
        {0, {{1, 0.018332925f}, {9, 0.849485f}, {36, 0.75f}, {43, 0.25f}, {44, 0.2296875f}}},
        {1, {{0, 0.6666667f}, {1, 4.489798e-05f}, {14, 0.849485f}, {43, 0.2296875f}, {44, 0.0f}}},
        {9, {{13, 0.58693784f}, {21, 0.975f}, {35, 0.0018825001f}, {42, 1.0f}, {43, 0.2296875f}}},
        {13, {{1, 0.00040770991f}, {25, 0.33333334f}, {44, 0.0f}}},
    };
    for (const Case& c : cases) {
        tones->calls.clear();
        tones->SetFactoryPreset(c.preset);
        ASSERT_EQ(tones->calls.size(), 45u) << c.preset;
        for (int i = 0; i < 45; ++i) ASSERT_EQ(tones->calls[i].first, i);
        for (auto [index, value] : c.some) EXPECT_EQ(tones->calls[index].second, value) << c.preset << ", " << index;
    }
}

TEST_F(TonesTest, PresetsAndHostileCallsKeepTheComponentSound) {
    auto tones = Make(44100.0f, 2);
    EXPECT_EQ(tones->GetNumFactoryPresets(), 14);
    EXPECT_EQ(tones->GetFactoryPresetName(0), kwc::AsciiToUTF16String("(Default)"));
    EXPECT_EQ(tones->GetFactoryPresetName(5), kwc::AsciiToUTF16String("Linear Sweep (20 Hz-20 kHz)"));
    EXPECT_TRUE(tones->GetFactoryPresetName(14).empty());
    EXPECT_TRUE(tones->GetFactoryPresetName(-1).empty());
    tones->SetFactoryPreset(4);
    const float flavor = tones->GetParameter(Kernel::kFlavor);
    tones->SetFactoryPreset(14);
    tones->SetFactoryPreset(-1);
    EXPECT_EQ(tones->GetParameter(Kernel::kFlavor), flavor);
    kwctest::ExpectBadParameterCallsChangeNothing(*tones);
    EXPECT_EQ(tones->GetParameterString(Kernel::kFrequency), kwc::AsciiToUTF16String("330.00"));
    EXPECT_TRUE(tones->GetParameterString(Kernel::kParameterCount).empty());
}

} // namespace
