/*
 * Checks the NoNoise component mostly by the sound it puts out: how far noise falls, whether a 1
 * kHz tone survives and how late the output comes. Make gives a resumed component without a print,
 * and MakeWithPrint hands it a holder whose print was captured from seeded noise. The sound tests
 * run blocks through Process and compare the result with the input shifted by the reported
 * latency, or with a second component sample for sample. The other tests cover the profile lock,
 * hand-overs during processing, curve and parameter indices, presets and the settings a new holder
 * takes over.
 */
#include "components/restoration/NoNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "dsp/restoration/CaptureNoisePrint.h"
#include "PrintHolderChecks.h"
#include "support/ComponentHarness.h"
#include "support/NoiseBands.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::NoNoise;
using kwc::components::nonoise::CNoNoise;
using kwc::components::nonoise::CNoNoisePtr;
using kwc::components::nonoise::ControlPoint;
using kwctest::Channels;

constexpr double kRate = 44100.0;
constexpr std::size_t kTwoSeconds = 88200;
// Uniform noise of this peak has an RMS of -40 dBFS.
constexpr float kNoisePeak = 0.01f * 1.7320508f;
constexpr float kToneAmplitude = 0.1f; // -20 dBFS
constexpr double kToneHz = 1000.0;

using TestNoNoisePtr = boost::intrusive_ptr<kwctest::WithOpenLock<NoNoise>>;

TestNoNoisePtr Make(int channels) { return kwctest::MakeResumed<NoNoise>(channels, kRate); }

// Each channel gets a seed of its own, 101 apart, so channels are not copies of one another. Seed
// 1 gives 1, 102, 203 and so on, and seed 7 gives 7, 108, 209, so the noise used for the print
// never repeats in the noise that is processed.
Channels NoiseChannels(int channels, std::size_t frames, std::uint32_t seed) {
    Channels noise;
    for (int c = 0; c < channels; ++c)
        noise.push_back(kwctest::WhiteNoise(frames, kNoisePeak, seed + static_cast<std::uint32_t>(c) * 101));
    return noise;
}

// A holder of `channels` channels holding the print of `noise`.
CNoNoisePtr CapturedHolder(const Channels& noise) {
    return kwctest::CapturedHolder<CNoNoise, dsp::nonoise::CaptureNoisePrint>(noise);
}

// A component that captured two seconds of the test noise.
TestNoNoisePtr MakeWithPrint(int channels) {
    // The component is already configured and resumed when the holder arrives, so the tests built
    // on this also depend on SetNoNoise working on a running component.
    TestNoNoisePtr component = Make(channels);
    component->SetNoNoise(CapturedHolder(NoiseChannels(channels, kTwoSeconds, 1)));
    return component;
}

// Six seconds of the tone plus another stretch of the same noise.
Channels ToneInNoise(int channels) {
    // 3 * 88200 is 264600 frames. Seed 7 differs from the print's seed 1, so the reduction has to
    // work from the noise's spectrum and not from a repeat of the same samples.
    Channels mix = NoiseChannels(channels, 3 * kTwoSeconds, 7);
    const auto tone = kwctest::Sine(kToneHz, kRate, mix[0].size(), kToneAmplitude);
    for (auto& c : mix)
        for (std::size_t i = 0; i < c.size(); ++i) c[i] += tone[i];
    return mix;
}

// Noise in octave bands away from the tone, output against input, in dB (the
// mean over the bands).
double NoiseChangeDb(const std::vector<float>& in, const std::vector<float>& out) {
    double sum = 0.0;
    // The tone at 1000 Hz lies outside these octaves: the nearest one, around 4000 Hz, begins near
    // 2830 Hz. The decibel values are averaged, not the densities, so each band weighs the same.
    const double bands[] = {125.0, 4000.0, 8000.0};
    for (double centre : bands)
        sum += 10.0 * std::log10(kwctest::OctaveBandDensity(out, kRate, centre) /
                                 kwctest::OctaveBandDensity(in, kRate, centre));
    return sum / static_cast<double>(std::size(bands));
}

struct Measured {
    double toneDb;
    double noiseDb;
};

// Runs the tone in noise through a fresh component in the given output mode and returns the change
// of tone and noise in dB. Only the second channel is measured, which also shows that processing
// reaches beyond channel 0.
Measured MeasureMode(int outputMode) {
    auto component = MakeWithPrint(2);
    component->SetParameter(CNoNoise::kOutputMode, static_cast<float>(outputMode));
    const Channels in = ToneInNoise(2);
    const Channels out = kwctest::ProcessBlocks(*component, in, 512);
    const int latency = component->GetInitialDelay();
    // Leave out the first second: the frames are filling.
    const std::size_t from = 44100;
    // The output lags by the latency, so the input is delayed by as much before both lose the same
    // 44100 frames. Without this the two ranges would cover different stretches of sound. 220500
    // frames are left to measure.
    std::vector<float> input = kwctest::Delayed(in[1], latency);
    input.erase(input.begin(), input.begin() + from);
    std::vector<float> output(out[1].begin() + from, out[1].end());
    const std::size_t frames = output.size();
    return {kwctest::ToneGainDb(input, output, kToneHz, kRate, 0, frames), NoiseChangeDb(input, output)};
}

TEST(NoNoiseSound, ReducedOutputLowersTheNoiseAndKeepsTheTone) {
    const Measured m = MeasureMode(1);
    EXPECT_LT(m.noiseDb, -15.0);
    EXPECT_NEAR(m.toneDb, 0.0, 1.0);
}

// The counterpart of the reduced output: with mode 2 the noise must stay within 1 dB and the tone
// must fall by more than 20 dB, so the two modes cannot be swapped unnoticed.
TEST(NoNoiseSound, NoiseOnlyOutputKeepsTheNoiseAndDropsTheTone) {
    const Measured m = MeasureMode(2);
    EXPECT_NEAR(m.noiseDb, 0.0, 1.0);
    EXPECT_LT(m.toneDb, -20.0);
}

TEST(NoNoiseSound, ReportedLatencyIsTheDelayOfAnImpulse) {
    // 1000 is not a power of two, yet the latency must still equal it exactly. The new size is set
    // first and Resume called after it, before the delay is read.
    for (float fftSize : {4096.0f, 1024.0f, 1000.0f}) {
        for (bool withPrint : {false, true}) {
            auto component = withPrint ? MakeWithPrint(1) : Make(1);
            component->SetParameter(CNoNoise::kFFTSize, fftSize);
            component->Resume();
            const int latency = component->GetInitialDelay();
            EXPECT_EQ(latency, static_cast<int>(fftSize));
            // The click sits at frame 2000 of 12288, so even the longest delay leaves it inside
            // the output: 2000 + 4096 = 6096. Blocks of 300 divide none of the three sizes, so
            // block edges and frame edges drift against each other.
            const auto in = kwctest::Impulse(3 * 4096, 2000, 0.5f);
            const Channels out = kwctest::ProcessBlocks(*component, {in}, 300);
            EXPECT_EQ(kwctest::PeakIndex(out[0]), 2000u + static_cast<std::size_t>(latency))
                << fftSize << " print " << withPrint;
            // A lone click spreads below the noise print in every bin, so
            // only the clean path passes it at its level.
            if (!withPrint) {
                EXPECT_NEAR(kwctest::Peak(out[0]), 0.5, 0.05);
            }
        }
    }
}

TEST(NoNoiseSound, ASavedAndLoadedProfileReproducesTheOutputExactly) {
    auto source = MakeWithPrint(2);
    // A curve of its own, on values the stored form (level x 2000) keeps exactly.
    source->SetParameter(NoNoise::kFirstCurveIndex + 1, 0.25f);
    source->SetParameter(CNoNoise::kParameter8, 25.0f);
    std::uint64_t size = 0;
    const unsigned char* blob = source->GetProfileSettings(size);
    // The bytes are copied out at once, so what is loaded below does not depend on how long the
    // source keeps its buffer.
    const std::vector<unsigned char> saved(blob, blob + size);

    auto loaded = Make(2);
    ASSERT_TRUE(loaded->SetProfileSettings(saved.data(), saved.size()));
    const Channels in = ToneInNoise(2);
    source->Resume();
    // Exact equality of floats is intended: both components must hold the same print, curve and
    // parameters and start without earlier audio, or some sample would differ.
    EXPECT_EQ(kwctest::ProcessBlocks(*source, in, 700), kwctest::ProcessBlocks(*loaded, in, 700));
}

TEST(NoNoiseSound, ACloneCarriesTheNoisePrint) {
    auto source = MakeWithPrint(2);
    kwc::AudioFilterPtr clone = source->Clone();
    ASSERT_TRUE(clone);
    auto* copy = dynamic_cast<NoNoise*>(clone.get());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->GetNoNoise()->HasNoisePrint());
    // The clone must own a separate holder. If both shared one, a later change of print or
    // parameters on one component would alter the other.
    EXPECT_NE(copy->GetNoNoise(), source->GetNoNoise());
    const Channels in = ToneInNoise(2);
    source->Resume();
    clone->Resume();
    EXPECT_EQ(kwctest::ProcessBlocks(*source, in, 512), kwctest::ProcessBlocks(*clone, in, 512));
}

TEST(NoNoiseProfileLock, ABlockWhileTheLockIsHeldElsewhereIsSilence) {
    auto component = MakeWithPrint(3);
    kwctest::ExpectSilenceWhileTheLockIsHeldElsewhere(*component, component->GetProfileLock(), 3);
}

// The audio thread never sees a holder half handed over: every block is either
// silence or the output of one complete print (ThreadSanitizer checks the rest).
TEST(NoNoiseProfileLock, HandOversOnAnotherThreadNeverRaceTheAudioThread) {
    auto component = MakeWithPrint(2);
    // Both holders are built before the thread starts, so during the race they are only handed
    // over in turn, not captured.
    const CNoNoisePtr prints[] = {CapturedHolder(NoiseChannels(2, 8192, 3)), CapturedHolder(NoiseChannels(2, 8192, 4))};
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop; ++i) {
            component->SetNoNoise(prints[i % 2]);
            component->SetParameter(NoNoise::kFirstCurveIndex + 1, (i % 10) / 10.0f);
            component->SetFactoryPreset(0);
        }
    });
    const Channels in = ToneInNoise(2);
    std::vector<std::vector<float>> out(2, std::vector<float>(512));
    float* outputs[] = {out[0].data(), out[1].data()};
    int silent = 0;
    // 200 blocks are 102400 frames, fewer than the 264600 available, so the block limit ends the
    // loop.
    for (std::size_t start = 0; start + 512 <= in[0].size() && start < 200 * 512; start += 512) {
        float* inputs[] = {const_cast<float*>(in[0].data() + start), const_cast<float*>(in[1].data() + start)};
        component->Process(inputs, outputs, 512);
        ASSERT_TRUE(kwctest::AllFinite(out[0]) && kwctest::AllFinite(out[1]));
        if (kwctest::Peak(out[0]) == 0.0 && kwctest::Peak(out[1]) == 0.0) ++silent;
    }
    stop = true;
    host.join();
    // The count is recorded and not checked, because how often the lock is taken when a block
    // arrives depends on the thread scheduler.
    RecordProperty("silentBlocks", silent);
}

TEST(NoNoiseParameters, CurvePointsReadAndWriteAsPositionLevelPairs) {
    auto component = Make(2);
    // Point p has its position at first + 2p and its level at first + 2p + 1. So first + 4 asks
    // for the position of point 2, which a curve of two points lacks, and the answer is -1.
    const int first = NoNoise::kFirstCurveIndex;
    EXPECT_EQ(component->GetParameter(first + 2), 1.0f); // point 1's position
    EXPECT_EQ(component->GetParameter(first + 4), -1.0f);

    component->SetParameter(first, 0.2f); // starts a new curve
    std::vector<ControlPoint> points;
    component->GetNoNoise()->GetControlPoints(points);
    // The expected values are written as floats because the points hold doubles: 0.2f widened to
    // double is not equal to 0.2.
    EXPECT_EQ(points, (std::vector<ControlPoint>{{0.2f, 0.0}}));
    component->SetParameter(first + 1, 0.7f);
    component->SetParameter(first + 3, -1.0f); // absent: ignored
    component->GetNoNoise()->GetControlPoints(points);
    EXPECT_EQ(points, (std::vector<ControlPoint>{{0.2f, 0.7f}}));
    component->SetParameter(first + 5, 0.4f); // point 2's level: point 1 appears as (0, 0)
    component->GetNoNoise()->GetControlPoints(points);
    EXPECT_EQ(points, (std::vector<ControlPoint>{{0.2f, 0.7f}, {0.0, 0.0}, {0.0, 0.4f}}));
    // The host base still receives every value.
    EXPECT_EQ(component->AudioFilter::GetParameter(first + 3), -1.0f);
}

// All the bad values go to one component in turn, and the checks come afterwards, so sizes, print
// and curve must have survived every one of them.
TEST(NoNoiseParameters, BadValuesChangeNothingThatCouldIndexMemory) {
    auto component = MakeWithPrint(2);
    std::vector<ControlPoint> before;
    component->GetNoNoise()->GetControlPoints(before);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int index;
        float value;
    } cases[] = {
        {CNoNoise::kFFTSize, 0.0f},       {CNoNoise::kFFTSize, -4096.0f},   {CNoNoise::kFFTSize, nan},
        {CNoNoise::kChannelCount, 0.0f},  {CNoNoise::kChannelCount, 33.0f}, {CNoNoise::kChannelCount, nan},
        {CNoNoise::kSnapshots, -1.0f},    {-1, 5.0f},                       {INT_MIN, 5.0f},
        {NoNoise::kFirstCurveIndex + 2 * NoNoise::kMaxCurvePoints, 0.5f},   {2000000000, 0.5f},
        {INT_MAX, 0.5f},                  {NoNoise::kFirstCurveIndex + 3, nan},
        {NoNoise::kFirstCurveIndex + 3, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) component->SetParameter(c.index, c.value);
    const auto& record = component->GetNoNoise()->GetNoNoise();
    EXPECT_EQ(record.allocatedFFTSize, 4096);
    EXPECT_EQ(record.allocatedChannels, 2);
    EXPECT_TRUE(component->GetNoNoise()->HasNoisePrint());
    std::vector<ControlPoint> after;
    component->GetNoNoise()->GetControlPoints(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(component->GetParameter(INT_MAX), NoNoise::kNoPoint);
    const Channels out = kwctest::ProcessBlocks(*component, ToneInNoise(2), 1024);
    EXPECT_TRUE(kwctest::AllFinite(out));
}

TEST(NoNoisePresets, TheDefaultPresetKeepsTheChannelCountAndThePrint) {
    auto component = MakeWithPrint(6);
    component->SetParameter(CNoNoise::kParameter8, 10.0f);
    int changes = 0;
    // Connected after the parameter was set, so the count covers the presets alone: preset 0
    // signals once, and preset 1, which does not exist, adds nothing.
    component->GetChangedSignal().connect([&] { ++changes; });
    component->SetFactoryPreset(0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(component->GetNoNoise()->GetChannelCount(), 6);
    EXPECT_EQ(component->GetParameter(CNoNoise::kChannelCount), 6.0f);
    EXPECT_EQ(component->GetParameter(CNoNoise::kParameter8), 40.0f);
    EXPECT_TRUE(component->GetNoNoise()->HasNoisePrint());
    // Reads the last of the six channels, which would be lost if the preset brought its own
    // channel count or reallocated the tables.
    EXPECT_GT(component->GetNoNoise()->GetNoNoise().tableA[5][100], 0.0);
    std::vector<ControlPoint> points;
    component->GetNoNoise()->GetControlPoints(points);
    EXPECT_EQ(points, (std::vector<ControlPoint>{{0.0, 0.5}, {1.0, 0.5}}));

    component->SetFactoryPreset(1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(component->GetFactoryPresetName(1).empty());
    EXPECT_FALSE(component->GetFactoryPresetName(0).empty());
}

TEST(NoNoisePresets, ALoadedParameterListReachesTheKernels) {
    auto component = Make(2);
    kwctest::ExpectALoadedListToReachTheKernels(*component, 44u, CNoNoise::kFFTSize);
}

TEST(NoNoiseHandOver, TheNewHolderTakesTheSettingsButNotRateOrChannels) {
    auto component = Make(2);
    component->SetParameter(CNoNoise::kFFTSize, 2048.0f);
    component->SetParameter(CNoNoise::kOutputMode, 2.0f);
    component->SetParameter(CNoNoise::kParameter2, 50.0f);
    CNoNoisePtr core = CapturedHolder(NoiseChannels(1, 8192, 9));
    // The holder must start at a size other than the component's 2048, or the checks below would
    // pass without any reallocation. Its single channel, against the component's two, serves the
    // same end for the channel count.
    ASSERT_EQ(core->GetFFTSize(), 4096);
    component->SetNoNoise(core);
    EXPECT_EQ(component->GetNoNoise(), core);
    EXPECT_EQ(core->GetFFTSize(), 2048);
    EXPECT_EQ(core->GetNoNoise().allocatedFFTSize, 2048); // reallocated for the component's size
    EXPECT_EQ(core->GetParameter(CNoNoise::kOutputMode), 2.0f);
    EXPECT_EQ(core->GetParameter(CNoNoise::kParameter2), 50.0f);
    EXPECT_EQ(core->GetChannelCount(), 1);
}

TEST(NoNoiseHandOver, TheKernelsReduceWithTheNewPrintAtOnce) {
    auto component = Make(1);
    const Channels noise = NoiseChannels(1, 6 * 44100, 21);
    const Channels before = kwctest::ProcessBlocks(*component, noise, 512);
    component->SetNoNoise(CapturedHolder(NoiseChannels(1, kTwoSeconds, 22)));
    const Channels after = kwctest::ProcessBlocks(*component, noise, 512);
    // There is no Resume between the two runs, so the second starts with audio of the first still
    // inside. Skipping a second leaves that out. Both levels are taken from outputs with the same
    // delay, so no alignment is needed.
    const std::size_t skip = 44100;
    const double drop = kwctest::ToDecibels(kwctest::Rms(after[0].data() + skip, after[0].size() - skip) /
                                            kwctest::Rms(before[0].data() + skip, before[0].size() - skip));
    EXPECT_LT(drop, -15.0);
}

} // namespace
