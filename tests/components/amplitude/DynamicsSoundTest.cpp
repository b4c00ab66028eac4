// Dynamics Processing measured on what comes out: the static curve on steady
// tones, attack and release on level steps, ducking by a side chain, the
// delay it reports, and the same sound whatever the blocks or buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DynamicsTestSupport.h"
#include "support/ComponentHarness.h"
#include "support/SideChainHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using namespace dynamicstest;
using kwctest::Channels;

constexpr float kRate = 48000.0f;

float Amplitude(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// Level in dB of the tone at `hz` over the last half of `signal`.
double ToneLevelDb(const std::vector<float>& signal, double hz, double rate = kRate) {
    const std::size_t half = signal.size() / 2;
    return kwctest::ToDecibels(kwctest::ToneAmplitude(signal, hz, rate, half, half));
}

// Peak detection with quick level following and gain smoothing, so a steady
// tone is read at its peak level.
void SteadyPeakCompressor(Dynamics& d) {
    SetFourToOneAboveMinus20(d);
    SetValue(d, idx::kPeakRMS, 0);
    SetTimes(d, 1, 100, 0.5f, 300);
}

double FourToOneAboveMinus20(double in) { return in <= -20.0 ? in : -20.0 + (in + 20.0) / 4.0; }

TEST(DynamicsSound, SteadyTonesFollowTheStaticCurve) {
    for (double in : {-50.0, -35.0, -25.0, -20.0, -16.0, -10.0, -6.0, -3.0, 0.0}) {
        DynamicsPtr d = Prepared(kRate, 1, SteadyPeakCompressor);
        const Channels out = kwctest::ProcessBlocks(*d, {kwctest::Sine(1000, kRate, 48000, Amplitude(in))}, 512);
        EXPECT_NEAR(ToneLevelDb(out[0], 1000), FourToOneAboveMinus20(in), 0.5) << "input " << in << " dB";
    }
}

// The gain the component applies at each output sample, for a DC input.
std::vector<double> GainCurveDb(Dynamics& d, const std::vector<float>& dc) {
    const Channels out = kwctest::ProcessBlocks(d, {dc}, 512);
    const std::size_t delay = static_cast<std::size_t>(d.GetInitialDelay());
    std::vector<double> gain;
    for (std::size_t i = delay; i < dc.size(); ++i) gain.push_back(kwctest::ToDecibels(out[0][i] / dc[i - delay]));
    return gain;
}

// Samples the gain takes from the first 1 % to 99 % of its change, measured
// in dB or as a factor.
double SettleSamples(const std::vector<double>& gainDb, bool linear) {
    auto value = [linear](double db) { return linear ? std::pow(10.0, db / 20.0) : db; };
    const double from = value(gainDb.front()), to = value(gainDb.back());
    std::size_t start = 0, end = 0;
    for (std::size_t i = 0; i < gainDb.size(); ++i) {
        const double progress = (value(gainDb[i]) - from) / (to - from);
        if (start == 0 && progress >= 0.01) start = i;
        if (progress < 0.99) end = i + 1;
    }
    return static_cast<double>(end - start);
}

TEST(DynamicsSound, AttackAndReleaseTakeTheirTimesOnALevelStep) {
    // Steps between -20 dB (the threshold: no reduction) and -4 dB (12 dB of
    // reduction). The level detector times smooth the gain as a factor; the
    // gain processor times smooth the level in dB, and with it the gain in dB.
    struct Case {
        const char* what;
        float levelAttack, levelRelease, gainAttack, gainRelease;
        bool rising;
        double expectedMs;
        bool linear;
        bool gating = false;
    };
    const Case cases[] = {
        {"level detector attack", 20, 0, 0, 0, true, 20, true},
        {"level detector release", 0, 80, 0, 0, false, 80, true},
        {"gain processor attack", 0, 0, 15, 0, true, 15, false},
        {"gain processor release", 0, 0, 0, 120, false, 120, false},
        // Noise gating exchanges the level detector's times.
        {"gating: release time on a rise", 0, 30, 0, 0, true, 30, true, true},
        {"gating: attack time on a fall", 60, 0, 0, 0, false, 60, true, true},
    };
    for (const Case& c : cases) {
        DynamicsPtr d = Prepared(kRate, 1, [&](Dynamics& dyn) {
            SetFourToOneAboveMinus20(dyn);
            SetValue(dyn, idx::kPeakRMS, 0);
            SetTimes(dyn, c.levelAttack, c.levelRelease, c.gainAttack, c.gainRelease);
            if (c.gating) {
                SetValue(dyn, idx::kNoiseGating, 1);
                SetValue(dyn, idx::kLookahead, 0); // no level filter: the times alone
            }
        });
        const float before = Amplitude(c.rising ? -20 : -4), after = Amplitude(c.rising ? -4 : -20);
        std::vector<float> dc(24000, before);
        std::fill(dc.begin() + 12000, dc.end(), after);
        const std::vector<double> gain = GainCurveDb(*d, dc);
        EXPECT_NEAR(gain.back(), c.rising ? -12.0 : 0.0, 0.05) << c.what;
        const double ms = SettleSamples(gain, c.linear) * 1000.0 / kRate;
        EXPECT_NEAR(ms, c.expectedMs, 0.05 * c.expectedMs + 0.1) << c.what;
    }
}

TEST(DynamicsSound, ASideChainDucksWhatWouldPassAlone) {
    // The main tone at -30 dB is below the threshold; a side-chain tone at
    // -4 dB asks for 12 dB of reduction.
    const std::vector<float> main = kwctest::Sine(1000, kRate, 48000, Amplitude(-30));
    const std::vector<float> loud = kwctest::Sine(200, kRate, 48000, Amplitude(-4));
    const std::vector<float> quiet(48000, 0.0f);
    struct Case {
        const char* what;
        int mainChannels, routed;
        std::vector<std::vector<float>> sideChain;
        double expectedDb;
    };
    const Case cases[] = {
        {"alone", 1, 0, {}, -30},
        {"mono side chain", 1, 1, {loud}, -42},
        {"quiet side chain", 1, 1, {quiet}, -30},
        {"stereo side chain, loud first channel", 2, 2, {loud, quiet}, -42},
        {"stereo side chain, loud second channel", 2, 2, {quiet, loud}, -30},
        {"one routed channel of a stereo side chain", 2, 1, {loud}, -42},
    };
    for (const Case& c : cases) {
        DynamicsPtr d = Create();
        d->SetSampleRate(kRate);
        ASSERT_TRUE(kwctest::ConfigureWithSideChain(*d, c.mainChannels, c.routed)) << c.what;
        SteadyPeakCompressor(*d);
        d->Resume();
        ASSERT_EQ(d->GetActiveSideChainChannels(), c.routed) << c.what;
        const Channels out = kwctest::ProcessWithSideChain(*d, kwctest::Replicate(main, c.mainChannels),
                                                          c.sideChain, 512);
        ASSERT_EQ(static_cast<int>(out.size()), c.mainChannels);
        for (const auto& channel : out) EXPECT_NEAR(ToneLevelDb(channel, 1000), c.expectedDb, 0.7) << c.what;
    }
}

TEST(DynamicsSound, LinkedChannelsFollowTheLoudest) {
    for (bool link : {false, true}) {
        DynamicsPtr d = Prepared(kRate, 2, [&](Dynamics& dyn) {
            SteadyPeakCompressor(dyn);
            SetValue(dyn, idx::kLinkChannels, link ? 1.0f : 0.0f);
        });
        const Channels out = kwctest::ProcessBlocks(
            *d, {kwctest::Sine(1000, kRate, 48000, Amplitude(-4)), kwctest::Sine(700, kRate, 48000, Amplitude(-30))},
            512);
        EXPECT_NEAR(ToneLevelDb(out[0], 1000), -16, 0.5) << "link " << link;
        EXPECT_NEAR(ToneLevelDb(out[1], 700), link ? -42 : -30, 0.5) << "link " << link;
    }
}

TEST(DynamicsSound, TheReportedDelayIsTheDelayHeard) {
    struct Case {
        float rate, lookaheadMs, low, high;
    };
    const Case cases[] = {
        {44100, 3, 20, 22050}, {48000, 0, 20, 24000},   {48000, 10, 20, 24000},
        {44100, 2, 4000, 12000}, {48000, 3, 20, 30}, {96000, 25, 200, 2000},
    };
    for (const Case& c : cases) {
        DynamicsPtr d = Prepared(c.rate, 1, [&](Dynamics& dyn) {
            SetValue(dyn, idx::kLookahead, c.lookaheadMs);
            SetValue(dyn, idx::kLowCutoff, c.low);
            SetValue(dyn, idx::kHighCutoff, c.high);
        });
        const int delay = d->GetInitialDelay();
        const int expectedLookahead = static_cast<int>(c.lookaheadMs / 1000.0f * c.rate);
        EXPECT_EQ(d->GetSignalPath().GetLookahead(), expectedLookahead);
        const Channels out = kwctest::ProcessBlocks(*d, {kwctest::Impulse(8192, 100, 0.5f)}, 256);
        EXPECT_EQ(static_cast<int>(kwctest::PeakIndex(out[0])), 100 + delay)
            << c.rate << " Hz, look-ahead " << c.lookaheadMs << " ms, band " << c.low << ".." << c.high;
        EXPECT_NEAR(out[0][100 + static_cast<std::size_t>(delay)], 0.5f, 1e-4);
    }
}

// Noise with level jumps, through a band-limited, linked stereo compressor.
DynamicsPtr BusyCompressor() {
    return Prepared(kRate, 2, [](Dynamics& dyn) {
        SetFourToOneAboveMinus20(dyn);
        SetValue(dyn, idx::kLowCutoff, 300);
        SetValue(dyn, idx::kHighCutoff, 6000);
        SetValue(dyn, idx::kLinkChannels, 1);
        SetValue(dyn, idx::kMakeupGain, 6);
    });
}

Channels BusyInput(std::size_t frames) {
    Channels in = {kwctest::WhiteNoise(frames, 0.5f, 21), kwctest::WhiteNoise(frames, 0.5f, 22)};
    for (auto& channel : in)
        for (std::size_t i = 0; i < frames; ++i) channel[i] *= (i / 3000) % 2 ? 1.0f : 0.05f;
    return in;
}

TEST(DynamicsSound, BlocksOfAnyLengthSoundTheSame) {
    const Channels in = BusyInput(140000);
    DynamicsPtr reference = BusyCompressor();
    const Channels expected = kwctest::ProcessBlocks(*reference, in, 64);
    for (int block : {1, 255, 4096, 65536, 140000}) {
        DynamicsPtr d = BusyCompressor(); // its block size is 512
        EXPECT_EQ(kwctest::ProcessBlocks(*d, in, block), expected) << "blocks of " << block;
    }
}

TEST(DynamicsSound, ProcessingInPlaceSoundsTheSame) {
    const Channels in = BusyInput(20000);
    DynamicsPtr separate = BusyCompressor();
    const Channels expected = kwctest::ProcessBlocks(*separate, in, 1000);

    DynamicsPtr inPlace = BusyCompressor();
    Channels buffers = in;
    for (std::size_t start = 0; start < in[0].size(); start += 1000) {
        float* pointers[] = {buffers[0].data() + start, buffers[1].data() + start};
        inPlace->Process(pointers, pointers, 1000);
    }
    EXPECT_EQ(buffers, expected);
}

TEST(DynamicsSound, OnlyTheBandIsProcessed) {
    // A band of 4 to 12 kHz compressed 6:1 above -30 dB: a -6 dB tone in the
    // middle of it comes out near -26 dB (less the little of it the short band
    // filter leaves outside the band), one far outside passes untouched.
    auto highBand = [](Dynamics& d) {
        SetCurve(d, {{-100, -100}, {-30, -30}, {0, -25}});
        SetValue(d, idx::kPeakRMS, 0);
        SetValue(d, idx::kLowCutoff, 4000);
        SetValue(d, idx::kHighCutoff, 12000);
    };
    constexpr float kHighRate = 96000.0f; // 8 kHz then has a sample on every peak
    for (auto [hz, expectedDb, tolerance] : {std::tuple{8000.0, -26.0, 1.5}, std::tuple{300.0, -6.0, 0.2}}) {
        DynamicsPtr d = Prepared(kHighRate, 1, highBand);
        const Channels out =
            kwctest::ProcessBlocks(*d, {kwctest::Sine(hz, kHighRate, 96000, Amplitude(-6))}, 512);
        EXPECT_NEAR(ToneLevelDb(out[0], hz, kHighRate), expectedDb, tolerance) << hz << " Hz";
    }
}

TEST(DynamicsSound, EnvelopeOnlyPlaysTheDetectedLevel) {
    DynamicsPtr d = Prepared(kRate, 1, [](Dynamics& dyn) {
        SetValue(dyn, idx::kEnvelopeOnly, 1);
        SetValue(dyn, idx::kPeakRMS, 0);
        SetValue(dyn, idx::kMakeupGain, 20); // not applied to the envelope
    });
    const Channels out = kwctest::ProcessBlocks(*d, {kwctest::Sine(1000, kRate, 48000, 0.5f)}, 512);
    const std::vector<float> tail(out[0].begin() + 24000, out[0].end());
    EXPECT_GT(*std::min_element(tail.begin(), tail.end()), 0.45f);
    EXPECT_LT(*std::max_element(tail.begin(), tail.end()), 0.51f);
}

TEST(DynamicsSound, ARebuildDuringPlaybackMutesAndClearsTheLines) {
    DynamicsPtr d = Prepared(44100.0f, 1);
    const std::vector<float> tone = kwctest::Sine(500, 44100.0, 20000, 0.25f);
    (void)kwctest::ProcessBlocks(*d, {tone}, 512);
    SetValue(*d, idx::kHighCutoff, 15000);
    const Channels out = kwctest::ProcessBlocks(*d, {tone}, 512);
    const std::size_t silent = 441 + static_cast<std::size_t>(d->GetInitialDelay());
    EXPECT_EQ(kwctest::Peak(out[0].data(), silent), 0.0) << "muted, then the cleared lines";
    EXPECT_GT(kwctest::Peak(out[0].data() + silent + 100, 1000), 0.2);
    // Resume starts without a mute.
    d->Resume();
    const Channels resumed = kwctest::ProcessBlocks(*d, {tone}, 512);
    EXPECT_GT(kwctest::Peak(resumed[0].data() + d->GetInitialDelay() + 10, 100), 0.05);
}

TEST(DynamicsSound, HostileInputLeavesNoTrace) {
    DynamicsPtr d = Prepared(kRate, 2, SteadyPeakCompressor);
    std::vector<float> hostile(4096, 0.0f);
    for (std::size_t i = 0; i < hostile.size(); i += 5) hostile[i] = (i % 2) ? 1e30f : -1e30f;
    (void)kwctest::ProcessBlocks(*d, {hostile, hostile}, 512);
    // Once the hostile samples have left the lines and the gain has
    // recovered, a tone is compressed as before.
    const Channels out =
        kwctest::ProcessBlocks(*d, kwctest::Replicate(kwctest::Sine(1000, kRate, 96000, Amplitude(-10)), 2), 512);
    ASSERT_TRUE(kwctest::AllFinite(out));
    EXPECT_NEAR(ToneLevelDb(out[0], 1000), FourToOneAboveMinus20(-10), 0.5);
}

} // namespace
