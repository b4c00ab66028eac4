/*
 * Checks the noise component from its parameter table to the audio it writes. The fixture brings
 * the library up around each test, and Make gives a component with rate and channels set but not
 * yet resumed. The sound tests pick a factory preset, render through RenderSelection and measure
 * the recorded channels. The others compare descriptions with a fresh kernel, analysis buffers
 * with a render, and parameter values before and after a preset or a load.
 */
#include "components/generators/Noise.h"

#include <gtest/gtest.h>

#include <cmath>

#include "GeneratorRun.h"
#include "framework/ComponentIDs.h"
#include "library/Library.h"
#include "support/NoiseBands.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"

namespace {

using kwc::components::Noise;
using Kernel = dsp::noise::NoiseDSP;
using kwctest::Channels;

class NoiseTest : public ::testing::Test {
protected:
    void SetUp() override { kwc::Initialize(); }
    // The components are locals of the test body, so they are gone before the library is
    // terminated.
    void TearDown() override { kwc::Terminate(); }

    boost::intrusive_ptr<Noise> Make(float rate = 48000.0f, int channels = 2) {
        boost::intrusive_ptr<Noise> noise(new Noise);
        kwctest::PrepareGenerator(*noise, rate, channels);
        return noise;
    }
};

double Mean(const std::vector<float>& v) {
    // Summed in double so that hundreds of thousands of float samples lose no precision; an empty
    // vector would give NaN.
    double sum = 0.0;
    for (float x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

TEST_F(NoiseTest, DescribesItsEightParametersFromTheKernel) {
    boost::intrusive_ptr<Noise> noise(new Noise);
    EXPECT_TRUE(noise->IsGenerator());
    EXPECT_EQ(noise->GetComponentID(), kwc::components::kNoiseComponentID);
    EXPECT_EQ(noise->GetDisplayName(), kwc::AsciiToUTF16String("Generate Noise"));
    ASSERT_EQ(noise->GetParameterCount(), 8);
    // The index just past the last parameter answers a null pointer.
    EXPECT_FALSE(noise->GetParameterInfo(Kernel::kParameterCount));
    const char* names[] = {"Color",    "Style",        "Intensity",     "Distance",
                           "DC Offset", "Duration", "Preview mode", "Operation mode"};
    // The expected ranges come from a kernel of the test's own, so the component must pass them on
    // unaltered.
    Kernel kernel;
    for (int i = 0; i < 8; ++i) {
        auto* info = dynamic_cast<kwc::components::GenericParameterInfo*>(noise->GetParameterInfo(i).get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetName(), kwc::AsciiToUTF16String(names[i]));
        const bool milliseconds = i == Kernel::kDistance || i == Kernel::kDurationHint;
        EXPECT_EQ(info->GetUnitLabel(), kwc::AsciiToUTF16String(milliseconds ? "ms" : ""));
        EXPECT_EQ(static_cast<int>(info->GetUnit()), milliseconds ? 5 : 0);
        EXPECT_EQ(info->CanBeAutomated(), i != Kernel::kPreview);
        float lo = 0.0f, hi = 0.0f;
        kernel.GetBounds(i, lo, hi);
        EXPECT_EQ(info->GetLoBound(), lo);
        EXPECT_EQ(info->GetHiBound(), hi);
    }
    // A new rate leaves every range alone.
    noise->SetSampleRate(96000.0f);
    auto* distance =
        dynamic_cast<kwc::components::GenericParameterInfo*>(noise->GetParameterInfo(Kernel::kDistance).get());
    EXPECT_EQ(distance->GetHiBound(), Kernel::kMaxDistanceMs);
}

TEST_F(NoiseTest, PresetsSetColourToOffsetAndLeaveTheRest) {
    boost::intrusive_ptr<Noise> noise(new Noise);
    ASSERT_EQ(noise->GetNumFactoryPresets(), 5);
    EXPECT_EQ(noise->GetFactoryPresetName(2), kwc::AsciiToUTF16String("Pink Spatial Stereo 700 Delay"));
    EXPECT_TRUE(noise->GetFactoryPresetName(5).empty());
    // These three get values of their own first, so a preset that overwrote them would show in the
    // last three expected entries.
    noise->SetParameter(Kernel::kDurationHint, 0.25f);
    noise->SetParameter(Kernel::kPreview, 1.0f);
    noise->SetParameter(Kernel::kOperationMode, 1.0f / 3.0f);
    noise->SetFactoryPreset(2);
    const float expected[] = {0.33333334f, 0.0f, 1.0f, 0.7f, 0.5f, 0.25f, 1.0f, 1.0f / 3.0f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(noise->GetParameter(i), expected[i], 1e-6) << i;
    // With five presets the valid indices are 0 to 4; the calls on either side of that range must
    // leave all eight values alone.
    noise->SetFactoryPreset(5);
    noise->SetFactoryPreset(-1);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(noise->GetParameter(i), expected[i], 1e-6) << i;
    kwctest::ExpectBadParameterCallsChangeNothing(*noise);
}

// Each factory preset through the whole offline road: its colour's spectrum
// and its style's relation between the channels.
TEST_F(NoiseTest, PresetsSoundAsTheirNamesSay) {
    constexpr float kRate = 48000.0f;
    constexpr std::int64_t kFrames = 8 * 48000;
    // A new component for each preset keeps settings and noise state from carrying over between
    // renders.
    const auto render = [&](int preset) {
        auto noise = Make(kRate, 2);
        noise->SetFactoryPreset(preset);
        return kwctest::RenderSelection(*noise, 0, kFrames);
    };

    Channels out = render(1); // brown, independent channels
    EXPECT_NEAR(kwctest::SpectralSlopeDbPerOctave(out[0], kRate, 125.0, 6), -6.0, 1.0);
    EXPECT_NEAR(kwctest::SpectralSlopeDbPerOctave(out[1], kRate, 125.0, 6), -6.0, 1.0);
    EXPECT_NE(out[0], out[1]);

    out = render(2); // pink, spatial stereo, 700 ms
    EXPECT_NEAR(kwctest::SpectralSlopeDbPerOctave(out[0], kRate, 125.0, 6), -3.0, 1.0);
    // 700 ms at 48000 Hz is 0.7 * 48000 = 33600 frames.
    constexpr std::size_t kDelay = 33600;
    // The right channel is an exact late copy of the left, so equality needs no tolerance. The
    // bound keeps i + kDelay inside the buffer, and every seventh frame is enough to find a wrong
    // delay.
    for (std::size_t i = 0; i + kDelay < out[0].size(); i += 7) ASSERT_EQ(out[1][i + kDelay], out[0][i]) << i;

    out = render(3); // white, mono, DC offset 50 %
    EXPECT_NEAR(kwctest::SpectralSlopeDbPerOctave(out[0], kRate, 125.0, 6), 0.0, 1.0);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_NEAR(Mean(out[0]), 0.5, 0.01);

    out = render(4); // grey, inverse
    for (std::size_t i = 0; i < out[0].size(); i += 7) ASSERT_EQ(out[1][i], -out[0][i]) << i;
    const kwctest::OctaveBands grey(out[0], kRate);
    // Grey noise is strong where hearing is weak: 250 Hz must lie about 8.6 dB above 1000 Hz, a
    // density ratio of roughly 7.2.
    EXPECT_NEAR(10.0 * std::log10(grey.Density(250.0) / grey.Density(1000.0)), 8.6, 1.5);
    EXPECT_NEAR(Mean(out[0]), 0.0, 0.01);
}

// The analysis data is the noise a render of the same settings writes, made
// with a kernel of its own.
TEST_F(NoiseTest, AnalysisDataIsWhatARenderWrites) {
    auto noise = Make(44100.0f, 2);
    noise->SetFactoryPreset(2);
    // RenderSelection ends with Suspend, which sets up the first analysis call below.
    const Channels rendered = kwctest::RenderSelection(*noise, 0, 20000);
    // One element more than the 20000 frames asked for, filled with a value that betrays a write
    // past the end.
    std::vector<float> left(20001, 7.0f), right(20001, 7.0f);
    float* buffers[2] = {left.data(), right.data()};
    // After Suspend the engine's stop request cuts the settling short: the
    // delayed channel starts silent.
    noise->GetAnalysisData(buffers, 20000);
    // At 44100 Hz the 700 ms delay is 30870 frames, longer than the 20000 read here, so without
    // settling the whole right channel is silent.
    EXPECT_EQ(kwctest::Peak(right.data(), 20000), 0.0);
    // Resume lifts the stop request, so the settling runs in full and both channels can match the
    // render sample for sample.
    noise->Resume();
    noise->GetAnalysisData(buffers, 20000);
    EXPECT_EQ(std::vector<float>(left.begin(), left.end() - 1), rendered[0]);
    EXPECT_EQ(std::vector<float>(right.begin(), right.end() - 1), rendered[1]);
    EXPECT_EQ(left.back(), 7.0f); // nothing past the frames asked for
    EXPECT_FALSE(noise->OfflineProcessFinished()); // the engine is as Resume left it

    // Zero frames, no buffer array and one missing channel must each write nothing, even into the
    // left buffer that is there.
    std::fill(left.begin(), left.end(), 7.0f);
    noise->GetAnalysisData(buffers, 0);
    noise->GetAnalysisData(nullptr, 100);
    float* missing[2] = {left.data(), nullptr};
    noise->GetAnalysisData(missing, 100);
    EXPECT_EQ(left, std::vector<float>(20001, 7.0f));
}

TEST_F(NoiseTest, LoadingParksAndReplaysAllEightValues) {
    auto noise = Make(48000.0f, 2);
    noise->StartLoadingSettings();
    // Eight different values, 0.125 up to 1.0, so that a value replayed to the wrong index is
    // noticed.
    for (int i = 0; i < 8; ++i) noise->SetParameter(i, 0.125f * (i + 1));
    // Still the reading from before the load, not the parked 0.125 * (kIntensity + 1).
    EXPECT_NEAR(noise->GetParameter(Kernel::kIntensity), 0.92105263f, 1e-6); // not yet
    noise->FinishLoadingSettings(false);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(noise->GetParameter(i), 0.125f * (i + 1), 1e-6) << i;
}

} // namespace
