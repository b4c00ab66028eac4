#include "dsp/generators/TonesDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "support/FrequencyMeter.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using dsp::tones::TonesDSP;
using Channels = std::vector<std::vector<float>>;

constexpr double kDefaultLevelDb = 0.849485 * 120.0 - 120.0; // about -18.06 dB

// Renders `frames` frames in blocks of 2048, as the engine does; `input`
// (one signal for every channel) is the audio already there.
Channels Render(TonesDSP& k, int channels, std::size_t frames, const std::vector<float>* input = nullptr) {
    k.SetChannels(channels);
    k.Resume();
    Channels out(channels, std::vector<float>(frames));
    for (std::size_t at = 0; at < frames; at += 2048) {
        const int n = static_cast<int>(std::min<std::size_t>(2048, frames - at));
        std::vector<const float*> in(channels, input ? input->data() + at : nullptr);
        std::vector<float*> o(channels);
        for (int c = 0; c < channels; ++c) o[c] = out[c].data() + at;
        k.Process(in.data(), o.data(), n);
    }
    return out;
}

void SetTone(TonesDSP& k, int rate, double hz, int flavor = TonesDSP::kSine) {
    k.SetSampleRate(rate);
    k.SetParameter(TonesDSP::kFlavor, static_cast<float>(flavor));
    k.SetParameter(TonesDSP::kFrequency, static_cast<float>(hz));
}

struct FrequencyCase {
    int rate;
    double hz;
    int flavor;
};

class TonesFrequencyTest : public ::testing::TestWithParam<FrequencyCase> {};

// Every shape, from a sub-bass to near the top of the band, at the common rates.
TEST_P(TonesFrequencyTest, MeasuredFrequencyIsWithinATenthOfAPercent) {
    const FrequencyCase c = GetParam();
    TonesDSP k;
    SetTone(k, c.rate, c.hz, c.flavor);
    const Channels out = Render(k, 1, static_cast<std::size_t>(c.rate)); // one second
    ASSERT_TRUE(kwctest::AllFinite(out[0]));
    EXPECT_NEAR(kwctest::MeasureFrequency(out[0], c.rate), c.hz, c.hz * 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TonesFrequencyTest,
    ::testing::Values(FrequencyCase{8000, 1000.0, TonesDSP::kSine}, FrequencyCase{8000, 3000.0, TonesDSP::kSine},
                      FrequencyCase{22050, 55.0, TonesDSP::kTriangle}, FrequencyCase{44100, 20.0, TonesDSP::kSine},
                      FrequencyCase{44100, 440.0, TonesDSP::kSine}, FrequencyCase{44100, 440.0, TonesDSP::kSquare},
                      FrequencyCase{44100, 1234.5, TonesDSP::kSawtooth},
                      FrequencyCase{44100, 15000.0, TonesDSP::kSine}, FrequencyCase{48000, 997.0, TonesDSP::kSine},
                      FrequencyCase{48000, 5000.0, TonesDSP::kTriangle},
                      FrequencyCase{96000, 30000.0, TonesDSP::kSine}, FrequencyCase{192000, 7.5, TonesDSP::kSine},
                      FrequencyCase{192000, 60000.0, TonesDSP::kSine}));

TEST(TonesDSPTest, LevelsOfComponentsAndGainAddInDecibels) {
    TonesDSP k;
    SetTone(k, 48000, 500.0);
    Channels out = Render(k, 1, 48000);
    EXPECT_NEAR(kwctest::ToDecibels(kwctest::ToneAmplitude(out[0], 500.0, 48000, 0, 48000)), kDefaultLevelDb, 0.01);
    EXPECT_NEAR(kwctest::ToDecibels(kwctest::Peak(out[0])), kDefaultLevelDb, 0.01);

    // A second component three times as high at -30 dB, and -6 dB of gain.
    k.SetParameter(TonesDSP::kEnable + 1, 1.0f);
    k.SetParameter(TonesDSP::kRatio + 1, 3.0f);
    k.SetParameter(TonesDSP::kLevel + 1, -30.0f);
    k.SetParameter(TonesDSP::kGain, -6.0f);
    out = Render(k, 1, 48000);
    EXPECT_NEAR(kwctest::ToDecibels(kwctest::ToneAmplitude(out[0], 500.0, 48000, 0, 48000)), kDefaultLevelDb - 6.0,
                0.01);
    EXPECT_NEAR(kwctest::ToDecibels(kwctest::ToneAmplitude(out[0], 1500.0, 48000, 0, 48000)), -36.0, 0.01);

    // The lowest level is silence, and so is a disabled component.
    k.SetParameter(TonesDSP::kLevel + 1, TonesDSP::kSilentLevelDb);
    k.SetParameter(TonesDSP::kEnable, 0.0f);
    out = Render(k, 1, 4800);
    EXPECT_EQ(kwctest::Peak(out[0]), 0.0);
}

// Without a click: a render starts on a rising zero crossing (the square
// starts on its high half, where it must).
TEST(TonesDSPTest, ShapesStartOnARisingZeroCrossing) {
    for (int flavor : {TonesDSP::kSine, TonesDSP::kTriangle, TonesDSP::kSawtooth}) {
        TonesDSP k;
        SetTone(k, 44100, 100.0, flavor);
        const Channels out = Render(k, 1, 64);
        EXPECT_NEAR(out[0][0], 0.0f, 0.01f) << "flavor " << flavor;
        EXPECT_GT(out[0][20], out[0][0]) << "flavor " << flavor;
    }
}

// The shapes' harmonics in their textbook proportions, and the sub-flavor
// bending the square's duty cycle: low notes (corrected naive shapes) and high
// ones (summed harmonics) alike.
TEST(TonesDSPTest, ShapesHaveTheirHarmonics) {
    struct Case {
        int flavor;
        float subFlavor;
        double second; // amplitude of harmonics 2 and 3 relative to the fundamental
        double third;
    };
    const Case cases[] = {
        {TonesDSP::kSine, 0.0f, 0.0, 0.0},
        {TonesDSP::kTriangle, 0.0f, 0.0, 1.0 / 9.0},
        {TonesDSP::kSquare, 0.0f, 0.0, 1.0 / 3.0},
        {TonesDSP::kSawtooth, 0.0f, 0.5, 1.0 / 3.0},
        // Duty 25 %: |sin(pi k d)| / k relative to k = 1.
        {TonesDSP::kSquare, 0.5f, 1.0 / (2.0 * std::sin(std::numbers::pi / 4)), 1.0 / 3.0},
    };
    constexpr int kRate = 48000;
    for (double hz : {200.0, 2000.0}) {
        for (const Case& c : cases) {
            TonesDSP k;
            SetTone(k, kRate, hz, c.flavor);
            k.SetParameter(TonesDSP::kSubFlavor, c.subFlavor);
            const Channels out = Render(k, 1, kRate);
            const double f1 = kwctest::ToneAmplitude(out[0], hz, kRate, 0, kRate);
            EXPECT_NEAR(kwctest::ToneAmplitude(out[0], 2 * hz, kRate, 0, kRate) / f1, c.second, 0.01)
                << c.flavor << " at " << hz;
            EXPECT_NEAR(kwctest::ToneAmplitude(out[0], 3 * hz, kRate, 0, kRate) / f1, c.third, 0.01)
                << c.flavor << " at " << hz;
        }
    }
}

// A naive sawtooth at 2999 Hz folds its 8th harmonic back to 20108 Hz at
// -18 dB; the band-limited shapes fold back nothing that can be heard.
TEST(TonesDSPTest, HighNotesDoNotAlias) {
    constexpr int kRate = 44100;
    constexpr double kHz = 2999.0;
    for (int flavor : {TonesDSP::kTriangle, TonesDSP::kSawtooth, TonesDSP::kSquare}) {
        TonesDSP k;
        SetTone(k, kRate, kHz, flavor);
        const Channels out = Render(k, 1, kRate);
        const double f1 = kwctest::ToneAmplitude(out[0], kHz, kRate, 0, kRate);
        for (int harmonic : {8, 9}) {
            const double alias = kRate - harmonic * kHz;
            EXPECT_LT(kwctest::ToDecibels(kwctest::ToneAmplitude(out[0], alias, kRate, 0, kRate) / f1), -80.0)
                << flavor << ", harmonic " << harmonic;
        }
    }
}

TEST(TonesDSPTest, NoShapePeaksAboveItsLevel) {
    // At 0 dB, every note from 20 Hz to 22 kHz: whatever harmonics are summed,
    // the peak stays at or below full scale, and the loudest note comes close
    // to it (a 1 % pulse less close: its bound allows for more harmonics at
    // full strength than are ever summed).
    constexpr int kRate = 48000;
    struct Case {
        int flavor;
        float subFlavor;
        double loudestAtLeastDb;
    };
    const Case cases[] = {{TonesDSP::kTriangle, 0.0f, -0.5}, {TonesDSP::kTriangle, 0.9f, -0.5},
                          {TonesDSP::kTriangle, 1.0f, -0.5}, {TonesDSP::kSquare, 0.0f, -0.5},
                          {TonesDSP::kSquare, 0.3f, -0.5},   {TonesDSP::kSquare, 0.6f, -0.5},
                          {TonesDSP::kSquare, 0.9f, -0.5},   {TonesDSP::kSquare, 1.0f, -1.5},
                          {TonesDSP::kSawtooth, 0.0f, -0.5}};
    for (const Case& c : cases) {
        double loudest = 0.0;
        for (double hz = 20.0; hz < 22000.0; hz *= 1.07) {
            TonesDSP k;
            SetTone(k, kRate, hz, c.flavor);
            k.SetParameter(TonesDSP::kSubFlavor, c.subFlavor);
            k.SetParameter(TonesDSP::kLevel, 0.0f);
            const double peak = kwctest::Peak(Render(k, 1, 4800)[0]);
            EXPECT_LE(peak, 1.0) << "shape " << c.flavor << ", sub-flavor " << c.subFlavor << " at " << hz << " Hz";
            loudest = std::max(loudest, peak);
        }
        EXPECT_GT(kwctest::ToDecibels(loudest), c.loudestAtLeastDb)
            << "shape " << c.flavor << ", sub-flavor " << c.subFlavor;
    }
    // Nor while the note and the shape sweep.
    for (int flavor : {TonesDSP::kTriangle, TonesDSP::kSquare, TonesDSP::kSawtooth}) {
        TonesDSP k;
        SetTone(k, kRate, 20.0, flavor);
        k.SetParameter(TonesDSP::kFinalFrequency, 20000.0f);
        k.SetParameter(TonesDSP::kLogSweeping, 1.0f);
        k.SetParameter(TonesDSP::kSubFlavor, 0.0f);
        k.SetParameter(TonesDSP::kFinalSubFlavor, 1.0f);
        k.SetParameter(TonesDSP::kLocked, 0.0f);
        k.SetParameter(TonesDSP::kLevel, 0.0f);
        k.SetParameter(TonesDSP::kFinalLevel, 0.0f);
        k.SetDuration(2 * kRate);
        EXPECT_LE(kwctest::Peak(Render(k, 1, 2 * kRate)[0]), 1.0) << "sweep of shape " << flavor;
    }
}

TEST(TonesDSPTest, SweepsRunFromStartToFinalOverTheDuration) {
    constexpr int kRate = 48000;
    constexpr std::size_t kFrames = 4 * kRate;
    for (bool logarithmic : {false, true}) {
        TonesDSP k;
        SetTone(k, kRate, 100.0);
        k.SetParameter(TonesDSP::kFinalFrequency, 6400.0f);
        k.SetParameter(TonesDSP::kLocked, 0.0f);
        k.SetParameter(TonesDSP::kLogSweeping, logarithmic ? 1.0f : 0.0f);
        k.SetDuration(kFrames);
        const Channels out = Render(k, 1, kFrames);
        // The frequency at the middle of each window (the crossings counted sit
        // up to a period off its edges).
        const auto expected = [&](std::size_t frame) {
            const double x = static_cast<double>(frame) / (kFrames - 1);
            return logarithmic ? 100.0 * std::pow(64.0, x) : 100.0 + 6300.0 * x;
        };
        const std::size_t window = 2048;
        for (std::size_t start : {std::size_t{0}, kFrames / 2 - window / 2, kFrames - window})
            EXPECT_NEAR(kwctest::MeasureFrequency(out[0], kRate, start, window), expected(start + window / 2),
                        expected(start + window / 2) * 0.03)
                << (logarithmic ? "log" : "linear") << " sweep at frame " << start;
    }
}

// Deviation 100 Hz at 100 Hz: modulation index 1, so the carrier keeps J0(1)
// of its amplitude and the first sidebands J1(1).
TEST(TonesDSPTest, FrequencyModulationHasBesselSidebands) {
    constexpr int kRate = 48000;
    TonesDSP k;
    SetTone(k, kRate, 1000.0);
    k.SetParameter(TonesDSP::kModulateBy, 100.0f);
    k.SetParameter(TonesDSP::kModulateFreq, 100.0f);
    const Channels out = Render(k, 1, kRate);
    const double a = std::pow(10.0, kDefaultLevelDb / 20.0);
    EXPECT_NEAR(kwctest::ToneAmplitude(out[0], 1000.0, kRate, 0, kRate) / a, std::cyl_bessel_j(0.0, 1.0), 0.01);
    EXPECT_NEAR(kwctest::ToneAmplitude(out[0], 1100.0, kRate, 0, kRate) / a, std::cyl_bessel_j(1.0, 1.0), 0.01);
    EXPECT_NEAR(kwctest::ToneAmplitude(out[0], 900.0, kRate, 0, kRate) / a, std::cyl_bessel_j(1.0, 1.0), 0.01);
}

TEST(TonesDSPTest, PhaseDifferenceShiftsAndChangeRateTurnsTheNextChannel) {
    constexpr int kRate = 48000;
    TonesDSP k;
    SetTone(k, kRate, 480.0); // 100 frames a period
    k.SetParameter(TonesDSP::kPhaseDifference, 90.0f);
    Channels out = Render(k, 2, 4800);
    // The right channel is a quarter period ahead.
    for (std::size_t i = 100; i < 4700; ++i) ASSERT_NEAR(out[1][i], out[0][i + 25], 1e-4) << i;

    k.SetParameter(TonesDSP::kPhaseDifference, 0.0f);
    k.SetParameter(TonesDSP::kPhaseChangeRate, 2.0f);
    out = Render(k, 2, kRate);
    EXPECT_NEAR(kwctest::MeasureFrequency(out[0], kRate), 480.0, 0.05);
    EXPECT_NEAR(kwctest::MeasureFrequency(out[1], kRate), 482.0, 0.05);
}

TEST(TonesDSPTest, InteractionModesCombineTheToneWithTheAudio) {
    constexpr int kRate = 48000;
    const std::vector<float> audio(4800, 0.5f);
    TonesDSP k;
    SetTone(k, kRate, 480.0);
    const std::vector<float> tone = Render(k, 1, 4800)[0];
    struct Case {
        float mode;
        float (*expected)(float audio, float tone);
    };
    const Case cases[] = {
        {0.0f, [](float, float t) { return t; }},
        {1.0f, [](float a, float t) { return a * 0.5f * (1.0f + t); }},
        {2.0f, [](float a, float t) { return a + t; }},
        {3.0f, [](float a, float t) { return a * t; }},
        {2.6f, [](float a, float t) { return a * t; }}, // rounds to the nearest mode
    };
    for (const Case& c : cases) {
        k.SetParameter(TonesDSP::kInteractionMode, c.mode);
        const std::vector<float> out = Render(k, 1, 4800, &audio)[0];
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], c.expected(0.5f, tone[i]), 1e-6) << "mode " << c.mode << " frame " << i;
    }
}

// Settings normalized over another rate's range come back to the same place
// in this one's, and the parameter reads as the current rate.
TEST(TonesDSPTest, OriginalSampleRateRescalesTheFrequencies) {
    TonesDSP k;
    EXPECT_FLOAT_EQ(k.GetParameter(TonesDSP::kOriginalSampleRate), 0.2296875f);
    float lo = 0.0f, hi = 0.0f;
    k.GetBounds(TonesDSP::kFrequency, lo, hi);
    EXPECT_EQ(hi, 22050.0f);
    const float normalized = 440.0f / 24000.0f; // 440 Hz made at 48000 Hz
    k.SetParameter(TonesDSP::kFrequency, lo + normalized * (hi - lo));
    k.SetParameter(TonesDSP::kModulateFreq, normalized * hi);
    k.SetParameter(TonesDSP::kOriginalSampleRate, 0.25f);
    EXPECT_NEAR(k.GetParameter(TonesDSP::kFrequency), 440.0f, 0.01f);
    EXPECT_NEAR(k.GetParameter(TonesDSP::kModulateFreq), 440.0f, 0.01f);
    EXPECT_FLOAT_EQ(k.GetParameter(TonesDSP::kOriginalSampleRate), 0.2296875f);
    // The current rate, or none at all, changes nothing.
    k.SetParameter(TonesDSP::kOriginalSampleRate, 0.2296875f);
    k.SetParameter(TonesDSP::kOriginalSampleRate, 0.0f);
    EXPECT_NEAR(k.GetParameter(TonesDSP::kFrequency), 440.0f, 0.01f);

    // A new rate moves the bounds, not the values.
    k.SetSampleRate(96000);
    k.GetBounds(TonesDSP::kFrequency, lo, hi);
    EXPECT_EQ(hi, 48000.0f);
    EXPECT_NEAR(k.GetParameter(TonesDSP::kFrequency), 440.0f, 0.01f);
}

TEST(TonesDSPTest, BadValuesAreRefusedOrClamped) {
    TonesDSP k;
    const float before = k.GetParameter(TonesDSP::kFrequency);
    k.SetParameter(TonesDSP::kFrequency, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(k.GetParameter(TonesDSP::kFrequency), before);
    k.SetParameter(TonesDSP::kFrequency, std::numeric_limits<float>::infinity());
    EXPECT_EQ(k.GetParameter(TonesDSP::kFrequency), 22050.0f);
    k.SetParameter(TonesDSP::kGain, -1e30f);
    EXPECT_EQ(k.GetParameter(TonesDSP::kGain), TonesDSP::kSilentLevelDb);
    k.SetParameter(-1, 1.0f);
    k.SetParameter(TonesDSP::kParameterCount, 1.0f);
    EXPECT_EQ(k.GetParameter(TonesDSP::kParameterCount), 0.0f);
    float lo = 1.0f, hi = 1.0f;
    k.GetBounds(99, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    k.SetSampleRate(0);
    k.SetSampleRate(-44100);
    EXPECT_EQ(k.GetSampleRate(), 44100);
    k.SetDuration(-5);
    EXPECT_EQ(k.GetProcessedDuration(), 0.0);

    // Every parameter at its extremes still renders finite samples.
    for (int i = 0; i < TonesDSP::kParameterCount; ++i) {
        for (bool high : {false, true}) {
            TonesDSP x;
            x.GetBounds(i, lo, hi);
            x.SetParameter(i, high ? hi : lo);
            x.SetDuration(4096);
            ASSERT_TRUE(kwctest::AllFinite(Render(x, 2, 4096)[1])) << "parameter " << i;
        }
    }
}

} // namespace
