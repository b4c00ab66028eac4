// Flanger, measured on its output: the latency, where the comb's notches lie
// and how they sweep, what feedback does to peaks and notches, the buses it
// accepts, and recovery from bad input.
#include "components/modulation/Flanger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "support/TransferFunction.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::Flanger;
using FlangerPtr = boost::intrusive_ptr<Flanger>;
using enum Flanger::Parameter;

constexpr float kRate = 48000.0f;
constexpr std::size_t kLatency = Flanger::kCentreLag;

void SetReal(Flanger& flanger, int index, float real) {
    flanger.SetParameterAutomated(index, flanger.GetParameterInfo(index)->ToNormalized(real));
}

float Real(const Flanger& flanger, int index) {
    return flanger.GetParameterInfo(index)->FromNormalized(flanger.GetParameter(index));
}

struct Sweep {
    float initialMs = 1.0f;
    float finalMs = 4.0f;
    float rateHz = 0.25f;
    float mix = 50.0f;
    float feedback = 0.0f;
    bool inverted = false;
    bool special = false;
    bool triangle = false;
    float phasing = 0.0f;
};

void Apply(Flanger& flanger, const Sweep& s) {
    SetReal(flanger, kInitialDelay, s.initialMs);
    SetReal(flanger, kFinalDelay, s.finalMs);
    SetReal(flanger, kRateHz, s.rateHz);
    SetReal(flanger, kMix, s.mix);
    SetReal(flanger, kFeedback, s.feedback);
    SetReal(flanger, kInverted, s.inverted ? 1.0f : 0.0f);
    SetReal(flanger, kSpecialEffects, s.special ? 1.0f : 0.0f);
    SetReal(flanger, kSinusoidal, s.triangle ? 1.0f : 0.0f);
    SetReal(flanger, kStereoPhasing, s.phasing);
}

FlangerPtr Prepared(const Sweep& s, int channels = 2, float rate = kRate) {
    FlangerPtr flanger(new Flanger);
    flanger->SetSampleRate(rate);
    kwctest::Configure(*flanger, channels);
    Apply(*flanger, s);
    flanger->Resume();
    return flanger;
}

// The output with the fixed latency taken off, so that sample n lines up
// with input sample n.
std::vector<float> Aligned(const std::vector<float>& out) {
    return {out.begin() + static_cast<std::ptrdiff_t>(std::min(kLatency, out.size())), out.end()};
}

// Left channel of a stereo run of `signal` in both channels, aligned.
std::vector<float> RunLeft(Flanger& flanger, const std::vector<float>& signal, int block = 1024) {
    std::vector<float> padded = signal;
    padded.resize(signal.size() + kLatency, 0.0f);
    return Aligned(kwctest::ProcessBlocks(flanger, kwctest::Replicate(padded, 2), block)[0]);
}

// The first notch of the left output, frame by frame: `window` samples of
// white noise analysed every `hop`, in 2048-point segments.
struct NotchTrack {
    std::vector<double> hz;
    double hopSeconds;
};

NotchTrack TrackFirstNotch(Flanger& flanger, double seconds) {
    constexpr std::size_t kWindow = 8192;
    constexpr std::size_t kHop = 1024;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    const std::vector<float> noise = kwctest::WhiteNoise(frames, 0.25f, 7);
    const std::vector<float> out = RunLeft(flanger, noise, 4096);
    NotchTrack track{{}, static_cast<double>(kHop) / kRate};
    for (std::size_t at = 0; at + kWindow <= frames; at += kHop) {
        const auto h = kwctest::TransferMagnitude(noise, out, at, kWindow, 4096);
        track.hz.push_back(kwctest::FirstDipHz(h, kRate, 50.0, -12.0));
    }
    // A running median over five frames steadies the single readings.
    std::vector<double> steady = track.hz;
    for (std::size_t i = 2; i + 2 < track.hz.size(); ++i) {
        std::array<double, 5> around;
        std::copy_n(track.hz.begin() + static_cast<std::ptrdiff_t>(i - 2), 5, around.begin());
        std::nth_element(around.begin(), around.begin() + 2, around.end());
        steady[i] = around[2];
    }
    track.hz = std::vector<double>(steady.begin() + 2, steady.end() - 2);
    return track;
}

// The lag, in seconds, at which the track best matches itself (the
// correlation coefficient of the overlapping parts), searched between lo and
// hi seconds and placed between hops by a parabola.
double TrackPeriod(const std::vector<double>& values, double hopSeconds, double lo, double hi) {
    auto similarity = [&](std::size_t lag) {
        const std::size_t n = values.size() - lag;
        double ma = 0.0, mb = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            ma += values[i];
            mb += values[i + lag];
        }
        ma /= static_cast<double>(n);
        mb /= static_cast<double>(n);
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = values[i] - ma, b = values[i + lag] - mb;
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
    };
    const auto first = static_cast<std::size_t>(lo / hopSeconds);
    const auto last = static_cast<std::size_t>(hi / hopSeconds);
    std::size_t best = first;
    for (std::size_t lag = first; lag <= last; ++lag)
        if (similarity(lag) > similarity(best)) best = lag;
    const double a = similarity(best - 1), m = similarity(best), c = similarity(best + 1);
    const double curve = a - 2.0 * m + c;
    const double shift = curve < 0.0 ? 0.5 * (a - c) / curve : 0.0;
    return (static_cast<double>(best) + shift) * hopSeconds;
}

// The delay, in seconds, whose comb has its first notch at each frequency.
std::vector<double> NotchDelays(const NotchTrack& track) {
    std::vector<double> delays;
    for (double hz : track.hz) delays.push_back(hz > 0.0 ? 1.0 / (2.0 * hz) : 0.0);
    return delays;
}

// Behind-only reading at 50 % is a plain comb whose first notch lies at
// 1 / (2 x delay): the sweep carries it from 1 / (2 x final delay) up to
// 1 / (2 x initial delay) and back once per period of the rate. A sine dwells
// at the ends of its sweep, a triangle moves through it at an even pace.
TEST(Flanger, FirstNotchSweepsBetweenTheDelaysAtTheRate) {
    struct Case {
        bool triangle;
        float rateHz;
    };
    for (const Case c : {Case{false, 0.25f}, Case{true, 0.1f}, Case{false, 0.4f}}) {
        Sweep s;
        s.initialMs = 1.0f;
        s.finalMs = 4.0f;
        s.special = true;
        s.triangle = c.triangle;
        s.rateHz = c.rateHz;
        FlangerPtr flanger = Prepared(s);
        const double period = 1.0 / c.rateHz;
        const NotchTrack track = TrackFirstNotch(*flanger, 3.0 * period + 0.2);
        const std::string what = std::string(c.triangle ? "triangle" : "sine") + " at " + std::to_string(c.rateHz);
        ASSERT_GT(track.hz.size(), 100u) << what;
        const auto [lo, hi] = std::minmax_element(track.hz.begin(), track.hz.end());
        EXPECT_NEAR(*lo, 1.0 / (2.0 * 0.004), 0.05 * 125.0) << what;
        EXPECT_NEAR(*hi, 1.0 / (2.0 * 0.001), 0.05 * 500.0) << what;
        const std::vector<double> delays = NotchDelays(track);
        EXPECT_NEAR(TrackPeriod(delays, track.hopSeconds, 0.6 * period, 1.4 * period), period, 0.02 * period)
            << what;
        // In delay terms, the share of the time spent in the middle half of
        // the sweep: 1/2 for a triangle, 1/3 for a sine.
        const auto [dlo, dhi] = std::minmax_element(delays.begin(), delays.end());
        const double quarter = (*dhi - *dlo) / 4.0;
        const auto middle = std::count_if(delays.begin(), delays.end(),
                                          [&](double d) { return d > *dlo + quarter && d < *dhi - quarter; });
        const double share = static_cast<double>(middle) / static_cast<double>(delays.size());
        if (c.triangle)
            EXPECT_NEAR(share, 0.5, 0.06) << what;
        else
            EXPECT_NEAR(share, 1.0 / 3.0, 0.06) << what;
    }
}

// Gain in dB at `hz` of a static comb (both delays at `delayMs`), from a
// tone aligned with the output.
double StaticCombGainDb(Sweep s, float delayMs, double hz) {
    s.initialMs = s.finalMs = delayMs;
    FlangerPtr flanger = Prepared(s);
    const std::vector<float> tone = kwctest::Sine(hz, kRate, 48000, 0.25f);
    const std::vector<float> out = RunLeft(*flanger, tone);
    return kwctest::ToneGainDb(tone, out, hz, kRate, 24000, 24000);
}

// The deepest dip in dB of a static comb between loHz and hiHz, measured on noise.
double StaticCombDeepestDipDb(Sweep s, float delayMs, double loHz, double hiHz) {
    s.initialMs = s.finalMs = delayMs;
    FlangerPtr flanger = Prepared(s);
    const std::vector<float> noise = kwctest::WhiteNoise(96000, 0.25f, 3);
    const std::vector<float> out = RunLeft(*flanger, noise);
    const auto h = kwctest::TransferMagnitude(noise, out, 4096, 90000, 8192);
    double lowest = 1e9;
    for (std::size_t b = 0; b < h.size(); ++b) {
        const double hz = static_cast<double>(b) * kRate / 8192.0;
        if (hz >= loHz && hz <= hiHz) lowest = std::min(lowest, h[b]);
    }
    return kwctest::ToDecibels(lowest);
}

// With equal delays the sweep stands still and the effect is a fixed comb:
// at 2 ms (96 samples) the normal modes subtract the two taps around the
// centre, with notches every 1 / delay and peaks half way; behind-only
// reading adds one tap 95 samples back, with its notches half way.
TEST(Flanger, EqualDelaysMakeAStaticComb) {
    struct Case {
        bool special;
        double notchHz;
        double peakHz;
    };
    for (const Case c : {Case{false, kRate / 95.5, kRate / 191.0}, Case{true, kRate / 190.0, kRate / 95.0}}) {
        Sweep s;
        s.special = c.special;
        EXPECT_LT(StaticCombGainDb(s, 2.0f, c.notchHz), -30.0) << c.special;
        EXPECT_NEAR(StaticCombGainDb(s, 2.0f, c.peakHz), 0.0, 0.3) << c.special;
    }
}

// Positive feedback builds the comb's peaks up; negative feedback (Inverted
// Mode) digs its notches in.
TEST(Flanger, FeedbackDeepensPeaksOrNotches) {
    Sweep positive;
    positive.special = true;
    const double peakHz = kRate / 95.0;
    const double flatPeak = StaticCombGainDb(positive, 2.0f, peakHz);
    positive.feedback = 70.0f;
    EXPECT_GE(StaticCombGainDb(positive, 2.0f, peakHz) - flatPeak, 6.0);

    Sweep negative;
    negative.inverted = true;
    const double flatNotch = StaticCombDeepestDipDb(negative, 2.0f, 300.0, 1200.0);
    negative.feedback = 70.0f;
    EXPECT_LE(StaticCombDeepestDipDb(negative, 2.0f, 300.0, 1200.0) - flatNotch, -6.0);
}

// The reported latency is where the input comes back: exactly, with mix and
// feedback at 0, and as the largest sample of the impulse response at depth 0.
TEST(Flanger, LatencyIsWhereTheInputComesBack) {
    {
        Sweep s;
        s.mix = 0.0f;
        FlangerPtr flanger = Prepared(s);
        ASSERT_EQ(flanger->GetInitialDelay(), static_cast<int>(kLatency));
        const std::vector<float> noise = kwctest::WhiteNoise(20000, 0.5f, 5);
        const auto out = kwctest::ProcessBlocks(*flanger, kwctest::Replicate(noise, 2), 333);
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < noise.size(); ++i)
                ASSERT_EQ(out[ch][i], i < kLatency ? 0.0f : noise[i - kLatency]) << ch << " " << i;
    }
    for (bool special : {false, true}) {
        for (float delayMs : {0.0f, 2.0f, 20.0f}) {
            Sweep s;
            s.special = special;
            s.mix = 40.0f;
            s.initialMs = s.finalMs = delayMs;
            FlangerPtr flanger = Prepared(s);
            const auto out = kwctest::ProcessBlocks(*flanger, kwctest::Replicate(kwctest::Impulse(12000, 100), 2), 512);
            EXPECT_EQ(kwctest::PeakIndex(out[0]), 100 + kLatency) << special << " " << delayMs;
            EXPECT_EQ(kwctest::PeakIndex(out[1]), 100 + kLatency) << special << " " << delayMs;
        }
    }
}

// The line is moved back every 200000 samples and long blocks are taken in
// parts: none of it may be heard, whatever the block sizes. At 384 kHz the
// delays reach the longest the line allows. (The sine is re-anchored on its
// phase at every block, which moves the output by rounding only.)
TEST(Flanger, BlockSizesAndLineMovesAreInaudible) {
    struct Case {
        float rate;
        Sweep sweep;
    };
    Sweep fast;
    fast.initialMs = 0.0f;
    fast.finalMs = 20.0f;
    fast.rateHz = 3.0f;
    fast.feedback = 80.0f;
    fast.phasing = 90.0f;
    Sweep longest = fast;
    longest.initialMs = 19.0f;
    longest.triangle = true;
    longest.special = true;
    for (const Case& c : {Case{48000.0f, fast}, Case{384000.0f, longest}, Case{384000.0f, fast}}) {
        const std::vector<float> noise = kwctest::WhiteNoise(470000, 0.3f, 11);
        const kwctest::Channels in = {noise, kwctest::WhiteNoise(470000, 0.3f, 12)};
        FlangerPtr whole = Prepared(c.sweep, 2, c.rate);
        const auto reference = kwctest::ProcessBlocks(*whole, in, 470000);
        ASSERT_TRUE(kwctest::AllFinite(reference));
        EXPECT_GT(kwctest::Rms(reference[1]), 0.05);
        for (int block : {1, 4093, 200001}) {
            if (block == 1 && c.rate > 48000.0f) continue;
            FlangerPtr flanger = Prepared(c.sweep, 2, c.rate);
            const auto out = kwctest::ProcessBlocks(*flanger, in, block);
            for (int ch = 0; ch < 2; ++ch) {
                float largest = 0.0f;
                for (std::size_t i = 0; i < out[ch].size(); ++i)
                    largest = std::max(largest, std::fabs(out[ch][i] - reference[ch][i]));
                EXPECT_LT(largest, 1e-5f) << c.rate << " block " << block << " channel " << ch;
            }
        }
    }
}

// A mono stream runs both lines on the one input and hears their average.
TEST(Flanger, MonoIsTheAverageOfTheTwoLines) {
    Sweep s;
    s.phasing = 180.0f;
    s.feedback = 50.0f;
    s.rateHz = 2.0f;
    const std::vector<float> noise = kwctest::WhiteNoise(30000, 0.3f, 4);
    FlangerPtr stereo = Prepared(s, 2);
    const auto both = kwctest::ProcessBlocks(*stereo, kwctest::Replicate(noise, 2), 700);
    FlangerPtr mono = Prepared(s, 1);
    ASSERT_EQ(mono->GetNumberOfOutputChannels(), 1);
    const auto one = kwctest::ProcessBlocks(*mono, {noise}, 700);
    EXPECT_LT(kwctest::Correlation(both[0], both[1], 8000, 20000), 0.99);
    for (std::size_t i = 0; i < noise.size(); ++i)
        ASSERT_NEAR(one[0][i], 0.5f * (both[0][i] + both[1][i]), 1e-6f) << i;
}

std::vector<kwc::UTF16String> BusNames(const Flanger& flanger) {
    std::vector<kwc::UTF16String> names;
    for (const auto& bus : flanger.GetInputBuses()) names.push_back(bus.GetName());
    for (const auto& bus : flanger.GetOutputBuses()) names.push_back(bus.GetName());
    return names;
}

// Only one mono or stereo input with a matching output is taken; anything
// else leaves the buses as they were.
TEST(Flanger, AcceptsOnlyMonoOrStereo) {
    FlangerPtr flanger(new Flanger);
    using zormediatypes::CreateChannelLayout;
    flanger->RequestIOConfiguration({CreateChannelLayout(1)}, {CreateChannelLayout(1)});
    ASSERT_EQ(flanger->GetNumberOfInputChannels(), 1);
    const std::vector<kwc::UTF16String> mono = {kwc::AsciiToUTF16String("Mono In"),
                                                kwc::AsciiToUTF16String("Mono Out")};
    EXPECT_EQ(BusNames(*flanger), mono);
    struct Request {
        std::vector<int> inputs, outputs;
    };
    for (const Request& r : {Request{{3}, {3}}, Request{{6}, {6}}, Request{{2}, {1}}, Request{{0}, {0}},
                             Request{{2, 2}, {2, 2}}, Request{{}, {2}}}) {
        std::vector<kwc::ChannelLayout> in, out;
        for (int n : r.inputs) in.push_back(CreateChannelLayout(n));
        for (int n : r.outputs) out.push_back(CreateChannelLayout(n));
        flanger->RequestIOConfiguration(in, out);
        EXPECT_EQ(flanger->GetNumberOfInputChannels(), 1);
        EXPECT_EQ(flanger->GetNumberOfOutputChannels(), 1);
        EXPECT_EQ(BusNames(*flanger), mono);
        EXPECT_EQ(flanger->GetInputBuses().size(), 1u);
    }
    flanger->RequestIOConfiguration({CreateChannelLayout(2)}, {CreateChannelLayout(2)});
    EXPECT_EQ(flanger->GetNumberOfOutputChannels(), 2);
    const std::vector<kwc::UTF16String> stereo = {kwc::AsciiToUTF16String("Stereo In"),
                                                  kwc::AsciiToUTF16String("Stereo Out")};
    EXPECT_EQ(BusNames(*flanger), stereo);
}

// Rate in hertz and in beats are one quantity: rate x beats = 2.
TEST(Flanger, RateAndBeatsStayCoupled) {
    struct Case {
        int index;
        float value;
        float hz;
        float beats;
    };
    for (const Case c : {Case{kRateHz, 0.001f, 0.001f, 2000.0f}, Case{kRateHz, 0.5f, 0.5f, 4.0f},
                         Case{kRateBeats, 0.03333f, 60.0f, 0.03333f}, Case{kRateBeats, 8.0f, 0.25f, 8.0f}}) {
        FlangerPtr flanger(new Flanger);
        SetReal(*flanger, c.index, c.value);
        EXPECT_NEAR(Real(*flanger, kRateHz), c.hz, 1e-3f * c.hz) << c.index << " " << c.value;
        EXPECT_NEAR(Real(*flanger, kRateBeats), c.beats, 2e-3f * c.beats) << c.index << " " << c.value;
    }
    // The beats set the rate heard: 8 beats sweep once every 4 s.
    FlangerPtr flanger(new Flanger);
    flanger->SetSampleRate(kRate);
    Sweep s;
    s.special = true;
    Apply(*flanger, s);
    SetReal(*flanger, kRateBeats, 8.0f);
    flanger->Resume();
    const NotchTrack track = TrackFirstNotch(*flanger, 8.5);
    EXPECT_NEAR(TrackPeriod(NotchDelays(track), track.hopSeconds, 2.5, 5.5), 4.0, 0.08);
}

// Factory presets: 18 named rows whose switches read as on or off.
TEST(Flanger, FactoryPresetsSetTheirRows) {
    FlangerPtr flanger(new Flanger);
    ASSERT_EQ(flanger->GetNumFactoryPresets(), 18);
    EXPECT_TRUE(flanger->GetFactoryPresetName(18).empty());
    EXPECT_TRUE(flanger->GetFactoryPresetName(-1).empty());
    EXPECT_EQ(flanger->GetFactoryPresetName(1), kwc::AsciiToUTF16String("Aural"));
    flanger->SetFactoryPreset(12); // Robotic
    EXPECT_NEAR(Real(*flanger, kInitialDelay), 20.0f, 1e-3f);
    EXPECT_NEAR(Real(*flanger, kMix), 100.0f, 1e-3f);
    EXPECT_EQ(flanger->GetParameter(kSpecialEffects), 1.0f);
    EXPECT_EQ(flanger->GetParameter(kSinusoidal), 1.0f);
    flanger->SetFactoryPreset(0); // (Default): the switches are off
    EXPECT_EQ(flanger->GetParameter(kInverted), 0.0f);
    EXPECT_EQ(flanger->GetParameter(kSinusoidal), 0.0f);
    EXPECT_NEAR(Real(*flanger, kRateHz), 0.232f, 1e-3f);
    EXPECT_NEAR(Real(*flanger, kRateBeats), 8.62069f, 1e-2f);
}

// Non-finite input is silence and never reaches the feedback; after Resume
// the flanger sounds exactly as a fresh one.
TEST(Flanger, RecoversFromNonFiniteInputAfterResume) {
    Sweep s;
    s.feedback = 100.0f;
    s.mix = 100.0f;
    s.rateHz = 1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> poisoned = kwctest::WhiteNoise(30000, 0.5f, 9);
    for (std::size_t i = 1000; i < 30000; i += 997) poisoned[i] = (i / 997) % 2 ? nan : -inf;
    const std::vector<float> clean = kwctest::WhiteNoise(30000, 0.5f, 10);
    FlangerPtr flanger = Prepared(s);
    const auto bad = kwctest::ProcessBlocks(*flanger, kwctest::Replicate(poisoned, 2), 512);
    EXPECT_TRUE(kwctest::AllFinite(bad));
    flanger->Suspend();
    flanger->Resume();
    const auto after = kwctest::ProcessBlocks(*flanger, kwctest::Replicate(clean, 2), 512);
    FlangerPtr fresh = Prepared(s);
    const auto expected = kwctest::ProcessBlocks(*fresh, kwctest::Replicate(clean, 2), 512);
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(kwctest::AllFinite(after));
}

// A sample rate of 0 or below is refused; the flanger keeps running at the old one.
TEST(Flanger, RefusesImpossibleSampleRates) {
    FlangerPtr flanger = Prepared(Sweep{});
    for (float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f}) {
        flanger->SetSampleRate(rate);
        EXPECT_EQ(flanger->GetSampleRate(), kRate);
    }
    const auto out = kwctest::ProcessBlocks(*flanger, kwctest::Replicate(kwctest::WhiteNoise(8000), 2), 256);
    EXPECT_TRUE(kwctest::AllFinite(out));
}

} // namespace
