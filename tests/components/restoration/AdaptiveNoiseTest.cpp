/*
 * Checks the adaptive noise reducer from two sides: how its parameters reach the kernels, one for
 * each channel, and what it does to sound. Most tests take a prepared instance at 48 kHz from
 * Make; the harness can read a value back from the kernels, so the host's view and theirs can be
 * compared. The sound tests process known noise, with or without a tone, and shift the output by
 * the reported delay before comparing levels. Parameters have two numberings, the host's index and
 * the kernel's own number, and the two must not be mixed up.
 */
#include "components/restoration/AdaptiveNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/ParameterInfo.h"
#include "support/ComponentHarness.h"
#include "support/KernelAccess.h"
#include "support/ParameterHammer.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::AdaptiveNoise;
using kwc::components::GenericParameterInfo;
using kwctest::Channels;
using Kernel = AdaptiveNoise::Kernel;

constexpr float kRate = 48000.0f;
constexpr double kToneHz = 440.0;
// A sine's peak is its RMS times the square root of 2: 0.2512 becomes about 0.355.
constexpr float kToneAmplitude = 0.2511886f * 1.4142136f; // -12 dBFS RMS
// Uniform noise needs the square root of 3 instead, so an RMS of 0.01 means a peak of about
// 0.0173.
constexpr float kNoisePeak = 0.01f * 1.7320508f;          // uniform noise of -40 dBFS RMS

using TestPtr = boost::intrusive_ptr<kwctest::WithKernels<AdaptiveNoise>>;

TestPtr Make(int channels) { return kwctest::PreparedWithKernels<AdaptiveNoise>(channels, kRate); }

TEST(AdaptiveNoise, DescribesNineParametersUnderTheKernelsNumbers) {
    TestPtr c = Make(2);
    ASSERT_EQ(c->GetParameterCount(), 9);
    EXPECT_TRUE(c->GetHasHighCPU());
    EXPECT_FALSE(c->ArePresetsSafeForPlayback());
    struct Row {
        const char* name;
        const char* unit;
        int kernel;
        float lo;
        float hi;
        bool automatable;
    };
    // Row order is the host's index, and the third column is the kernel's number. They differ from
    // the second row on: index 1 is kernel number 4.
    const Row rows[] = {
        {"Reduce Noise By", "dB", 0, 0.0f, 40.0f, true},
        {"Noisiness", "%", 4, 0.0f, 100.0f, true},
        {"Fine Tune Noise Floor", "dB", 1, -10.0f, 10.0f, true},
        {"Signal Threshold", "dB", 2, -16.0f, 16.0f, true},
        {"Spectral Decay Rate", "ms/(60 dB)", 10, 0.0f, 730.0f, true},
        {"Broadband Preservation", "Hz", 6, 0.0f, 500.0f, true},
        {"FFT Size", "", 7, 0.0f, 1.0f, false},
        {"High Quality Mode (slower)", "", 11, 0.0f, 1.0f, false},
        {"Is Processing", "", 13, 0.0f, 1.0f, false},
    };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        auto info = c->GetParameterInfo(i);
        ASSERT_TRUE(info);
        // The index and the bounds are read through the derived type, so the cast must succeed
        // before they can be checked.
        auto* generic = dynamic_cast<GenericParameterInfo*>(info.get());
        ASSERT_NE(generic, nullptr);
        EXPECT_EQ(zorcore::ToUTF8(info->GetName()), rows[i].name);
        EXPECT_EQ(zorcore::ToUTF8(info->GetUnitLabel()), rows[i].unit);
        EXPECT_EQ(generic->GetIndex(), rows[i].kernel);
        // The static table and the parameter's own description must name the same kernel number,
        // since either can be used to address a kernel.
        EXPECT_EQ(AdaptiveNoise::KernelParameter(i), rows[i].kernel);
        EXPECT_EQ(generic->GetLoBound(), rows[i].lo);
        EXPECT_EQ(generic->GetHiBound(), rows[i].hi);
        EXPECT_EQ(info->CanBeAutomated(), rows[i].automatable);
        EXPECT_EQ(info->IsExposed(), rows[i].automatable);
    }
    EXPECT_FALSE(c->GetParameterInfo(9));
    // An index out of range gives 0, which is also the number of the first parameter. A caller
    // cannot tell an error from the result and has to check the index itself.
    EXPECT_EQ(AdaptiveNoise::KernelParameter(9), 0);
    EXPECT_EQ(AdaptiveNoise::KernelParameter(-1), 0);
}

TEST(AdaptiveNoise, AChangeReachesEveryKernelUnderItsOwnNumber) {
    TestPtr c = Make(6);
    // The host's value is normalised: 0.25 of the range 0 to 100 reaches the six kernels as 25,
    // while reading it back gives 0.25 again.
    c->SetParameter(AdaptiveNoise::kNoisiness, 0.25f);
    EXPECT_EQ(c->OnEveryKernel(Kernel::kNoisiness), kwctest::Repeated(6, 25.0f));
    EXPECT_FLOAT_EQ(c->GetParameter(AdaptiveNoise::kNoisiness), 0.25f);
    c->SetFactoryPreset(2); // Heavy Noise Reduction
    EXPECT_EQ(c->OnEveryKernel(Kernel::kFFTSize), kwctest::Repeated(6, 2048.0f));
    EXPECT_EQ(c->OnEveryKernel(Kernel::kHighQuality), kwctest::Repeated(6, 0.0f));
    EXPECT_EQ(c->OnEveryKernel(Kernel::kReduceBy), kwctest::Repeated(6, 24.0f));
    // The FFT size is the exception: the host also sees the raw number of samples. The delay
    // reported below is the same number, so it changes with the preset.
    EXPECT_EQ(c->GetParameter(AdaptiveNoise::kFFTSize), 2048.0f);
    EXPECT_EQ(c->GetInitialDelay(), 2048);
    EXPECT_EQ(zorcore::ToUTF8(c->GetFactoryPresetName(2)), "Heavy Noise Reduction");
}

TEST(AdaptiveNoise, IsProcessingCannotBeSet) {
    TestPtr c = Make(2);
    EXPECT_EQ(c->GetParameter(AdaptiveNoise::kIsProcessing), 1.0f);
    c->SetParameter(AdaptiveNoise::kIsProcessing, 0.0f);
    EXPECT_EQ(c->GetParameter(AdaptiveNoise::kIsProcessing), 1.0f);
    // Nor is the value kept for the host.
    c->SetParameter(AdaptiveNoise::kIsProcessing, 0.7f);
    // The qualified call goes past the override to the value stored by the base class. It is still
    // 0, so the 0.7 was dropped and not merely hidden by the live status.
    EXPECT_EQ(c->kwc::AudioFilter::GetParameter(AdaptiveNoise::kIsProcessing), 0.0f);
    c->Suspend();
    EXPECT_EQ(c->GetParameter(AdaptiveNoise::kIsProcessing), 0.0f);
}

TEST(AdaptiveNoise, TheFFTSizeTravelsRawAndOnlyTheTwoSizesAreKept) {
    TestPtr c = Make(2);
    struct Case {
        float asked;
        float kept;
    };
    // What is asked for ends at one of two sizes. 0.5 and 1.0 would be normal host values, but
    // they are taken as raw sizes and give 512; 1100 already gives 2048.
    for (const Case& k : {Case{2048.0f, 2048.0f}, Case{512.0f, 512.0f}, Case{0.5f, 512.0f}, Case{1.0f, 512.0f},
                          Case{4096.0f, 2048.0f}, Case{-7.0f, 512.0f}, Case{1100.0f, 2048.0f}}) {
        c->SetParameterAutomated(AdaptiveNoise::kFFTSize, k.asked);
        EXPECT_EQ(c->GetParameter(AdaptiveNoise::kFFTSize), k.kept) << k.asked;
        EXPECT_EQ(c->OnEveryKernel(Kernel::kFFTSize), kwctest::Repeated(2, k.kept)) << k.asked;
    }
}

TEST(AdaptiveNoise, ValuesSurviveAChangeOfChannelCount) {
    TestPtr c = Make(2);
    c->SetFactoryPreset(1); // DeReverb Single Source
    std::vector<float> before;
    // Stops before index 8, the processing status, which is not a setting to keep.
    for (int i = 0; i < 8; ++i) before.push_back(c->GetParameter(i));
    // Going down to one channel and back to two means the second channel's kernel must be given
    // the current values again, or it would run with others than the first.
    ASSERT_TRUE(kwctest::Configure(*c, 1));
    ASSERT_TRUE(kwctest::Configure(*c, 2));
    for (int i = 0; i < 8; ++i) {
        const int number = AdaptiveNoise::KernelParameter(i);
        const auto info = c->GetParameterInfo(i);
        // Turns the host's value into the kernel's for comparison. For the FFT size this has to
        // leave the raw number as it is.
        EXPECT_EQ(c->OnEveryKernel(number), kwctest::Repeated(2, info->FromNormalized(before[i]))) << i;
    }
    EXPECT_EQ(c->GetParameter(AdaptiveNoise::kHighQualityMode), 1.0f);
}

// The delay travels with the sound because it depends on the settings of the instance, which is
// gone by the time the result is measured.
struct Render {
    Channels in;
    Channels out;
    int delay;
};

// The tone under white noise for `seconds`, through a fresh stereo instance
// set up by `setUp`.
template <class SetUp>
Render ToneUnderNoise(double seconds, SetUp setUp) {
    TestPtr c = Make(2);
    // Applied before any sound is processed, so the whole render runs with the wanted settings.
    setUp(*c);
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    Render r;
    const std::vector<float> tone = kwctest::Sine(kToneHz, kRate, frames, kToneAmplitude);
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        // The seed differs by channel, so the two noises are not copies of each other and mixed-up
        // channels would not go unnoticed.
        std::vector<float> mix = kwctest::WhiteNoise(frames, kNoisePeak, 17 + ch);
        for (std::size_t i = 0; i < frames; ++i) mix[i] += tone[i];
        r.in.push_back(mix);
    }
    r.out = kwctest::ProcessBlocks(*c, r.in, 1024);
    r.delay = c->GetInitialDelay();
    return r;
}

// Noise (everything but the tone) and tone gain, in dB, over the second
// after `from` seconds.
struct Measured {
    // Both figures describe the worse of the two channels: the smallest noise drop and the largest
    // change of the tone, up or down.
    double noiseDropDb;
    double toneGainDb;
};

Measured Measure(const Render& r, double from) {
    const auto start = static_cast<std::size_t>(from * kRate);
    const auto frames = static_cast<std::size_t>(kRate);
    // Starting values beyond any real result, so the first channel replaces them.
    Measured m{1e9, -1e9};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // Removes the delay so that output and input line up. The render must therefore last at
        // least `from` plus one second plus the delay: 3.2 s are 153600 frames, and 151552 remain
        // after a delay of 2048, enough for the 144000 used.
        const std::vector<float> aligned(r.out[ch].begin() + r.delay, r.out[ch].end());
        const double before = kwctest::SpuriousLevelDb(r.in[ch], kToneHz, kRate, start, frames);
        const double after = kwctest::SpuriousLevelDb(aligned, kToneHz, kRate, start, frames);
        const double gain = kwctest::ToneGainDb(r.in[ch], aligned, kToneHz, kRate, start, frames);
        // The level of everything but the tone is taken the same way before and after, so the
        // difference is what the reducer removed.
        m.noiseDropDb = std::min(m.noiseDropDb, before - after);
        m.toneGainDb = std::max(m.toneGainDb, std::fabs(gain));
    }
    return m;
}

TEST(AdaptiveNoise, LearnsStationaryNoiseAndKeepsTheTone) {
    for (float size : {512.0f, 2048.0f}) {
        SCOPED_TRACE(size);
        // The size goes in as a raw value, 512 or 2048, not as a fraction.
        const Render r = ToneUnderNoise(3.2, [size](AdaptiveNoise& c) {
            c.SetParameterAutomated(AdaptiveNoise::kFFTSize, size);
        });
        // Measures the third second, which leaves the noise estimate two seconds to settle.
        const Measured m = Measure(r, 2.0);
        EXPECT_GE(m.noiseDropDb, 10.0);
        EXPECT_LE(m.toneGainDb, 1.0);
        RecordProperty("noise drop dB at " + std::to_string(int(size)), std::to_string(m.noiseDropDb));
    }
}

TEST(AdaptiveNoise, NoiseFromTheStartIsLearnedWithinHalfASecond) {
    TestPtr c = Make(2);
    const Channels in = {kwctest::WhiteNoise(48000, kNoisePeak, 4), kwctest::WhiteNoise(48000, kNoisePeak, 5)};
    const Channels out = kwctest::ProcessBlocks(*c, in, 512);
    const auto from = static_cast<std::size_t>(0.25 * kRate);
    const auto frames = static_cast<std::size_t>(0.25 * kRate);
    const auto delay = static_cast<std::size_t>(c->GetInitialDelay());
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // Compares the second quarter of the second, with the output read later by the delay. With
        // no tone present plain RMS is enough, and 15 dB means the noise fell to less than a
        // fifth.
        const double drop = kwctest::ToDecibels(kwctest::Rms(in[ch].data() + from, frames) /
                                                kwctest::Rms(out[ch].data() + from + delay, frames));
        EXPECT_GE(drop, 15.0) << "channel " << ch;
    }
}

TEST(AdaptiveNoise, HeavyReducesMoreThanLight) {
    // Makes a setup function for a preset number, so both renders get the same signal and differ
    // in the preset alone.
    auto preset = [](int p) { return [p](AdaptiveNoise& c) { c.SetFactoryPreset(p); }; };
    const Measured heavy = Measure(ToneUnderNoise(3.2, preset(2)), 2.0);
    const Measured light = Measure(ToneUnderNoise(3.2, preset(3)), 2.0);
    // The margin of 3 dB makes the order of the two presets a clear one and not a matter of
    // rounding.
    EXPECT_GT(heavy.noiseDropDb, light.noiseDropDb + 3.0);
    EXPECT_GE(light.noiseDropDb, 6.0);
    EXPECT_LE(heavy.toneGainDb, 1.0);
    EXPECT_LE(light.toneGainDb, 1.0);
}

TEST(AdaptiveNoise, NonFiniteInputDoesNotStickAfterResume) {
    TestPtr c = Make(2);
    std::vector<float> hostile = kwctest::WhiteNoise(20000, 0.5f, 3);
    // Multiples of five are odd and even in turn, so NaN and infinity alternate and 4000 samples
    // are bad.
    for (std::size_t i = 0; i < hostile.size(); i += 5)
        hostile[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    kwctest::ProcessBlocks(*c, kwctest::Replicate(hostile, 2), 1024);
    // Suspending and resuming has to clear what the bad samples left behind, such as a noise
    // estimate that is no longer a number.
    c->Suspend();
    c->Resume();
    // An instance that has not met the bad input gives the reference. The outputs must be equal to
    // the bit, so even a small leftover in the old one would show.
    TestPtr fresh = Make(2);
    const Channels in = kwctest::Replicate(kwctest::WhiteNoise(30000, 0.1f, 9), 2);
    const Channels out = kwctest::ProcessBlocks(*c, in, 1024);
    const Channels expected = kwctest::ProcessBlocks(*fresh, in, 1024);
    ASSERT_TRUE(kwctest::AllFinite(out));
    EXPECT_EQ(out, expected);
}

TEST(AdaptiveNoise, TakesChangesWhileProcessing) {
    // Everything but the FFT size (a raw value, not 0.5 afterwards) and the
    // status; the quality mode switches the framing on the audio thread.
    AdaptiveNoise c;
    // These are the host's indices, not the kernel's numbers: the first six settings and the
    // quality mode.
    kwctest::HammerWhileProcessing(c, {0, 1, 2, 3, 4, 5, AdaptiveNoise::kHighQualityMode});
}

} // namespace
