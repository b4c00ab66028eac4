// Studio Reverb, measured on its output: how long it rings against its Decay,
// the dry and wet levels and the latency, how unlike its channels' tails are,
// the cuts, damping and pre-delay, a long silent tail, bad values and input,
// and the parameter descriptions and presets it builds on the kernel.
#include "components/reverb/StudioReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/ComponentIDs.h"
#include "support/ComponentHarness.h"
#include "support/ReverbMeter.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::StudioReverb;
using ReverbPtr = boost::intrusive_ptr<StudioReverb>;

using enum dsp::StudioVerb::Parameter;
constexpr int kChannelCount = StudioReverb::kChannelCount;

using kwctest::Real;
using kwctest::SetReal;

ReverbPtr Prepared(float rate, int channels) {
    ReverbPtr reverb(new StudioReverb);
    reverb->SetSampleRate(rate);
    kwctest::Configure(*reverb, channels);
    return reverb;
}

// The reverb alone, with nothing cut, damped or reflected early.
ReverbPtr PlainTail(float rate, int channels, float decayMs) {
    ReverbPtr reverb = Prepared(rate, channels);
    SetReal(*reverb, kLowCut, 10.0f);
    SetReal(*reverb, kHighCut, 20000.0f);
    SetReal(*reverb, kDamping, 0.0f);
    SetReal(*reverb, kEarlyReflections, 0.0f);
    SetReal(*reverb, kDry, 0.0f);
    SetReal(*reverb, kWet, 100.0f);
    SetReal(*reverb, kDecay, decayMs);
    reverb->Resume();
    return reverb;
}

kwctest::Channels Play(StudioReverb& reverb, const kwctest::Channels& in, int block = 1024) {
    return kwctest::ProcessBlocks(reverb, in, block);
}

// The response of every channel to an impulse into channel 0, long enough to
// ring out by far more than 35 dB.
kwctest::Channels ImpulseResponse(StudioReverb& reverb, int channels, double seconds) {
    const std::size_t frames = static_cast<std::size_t>(seconds * reverb.GetSampleRate());
    kwctest::Channels in(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
    in[0][0] = 1.0f;
    return Play(reverb, in);
}

TEST(StudioReverb, RingsForTheDecayTime) {
    constexpr float kRate = 48000.0f;
    double previous = 0.0;
    for (float decayMs : {500.0f, 2500.0f, 6000.0f}) {
        ReverbPtr reverb = PlainTail(kRate, 2, decayMs);
        const kwctest::Channels response = ImpulseResponse(*reverb, 2, 1.6 * decayMs / 1000.0 + 0.3);
        for (int ch = 0; ch < 2; ++ch) {
            const double measured = kwctest::DecayTime(response[static_cast<std::size_t>(ch)], kRate);
            EXPECT_NEAR(measured, decayMs / 1000.0, 0.2 * decayMs / 1000.0) << decayMs << " ms, channel " << ch;
            if (ch == 0) {
                EXPECT_GT(measured, previous) << decayMs << " ms";
                previous = measured;
            }
        }
    }
}

TEST(StudioReverb, DampingShortensTheHighFrequencies) {
    constexpr float kRate = 48000.0f;
    struct Result {
        double low, high;
    };
    auto measure = [&](float damping) {
        ReverbPtr reverb = PlainTail(kRate, 1, 2000.0f);
        SetReal(*reverb, kDamping, damping);
        reverb->Resume();
        const kwctest::Channels response = ImpulseResponse(*reverb, 1, 3.5);
        return Result{kwctest::BandDecayTime(response[0], kRate, 250.0), kwctest::BandDecayTime(response[0], kRate, 8000.0)};
    };
    const Result flat = measure(0.0f);
    EXPECT_NEAR(flat.low, 2.0, 0.4);
    EXPECT_NEAR(flat.high, 2.0, 0.4);
    const Result damped = measure(100.0f);
    EXPECT_NEAR(damped.low, 2.0, 0.4);
    EXPECT_LT(damped.high, 0.5 * damped.low);
}

TEST(StudioReverb, DryAndWetLevelsAndTheLatency) {
    constexpr float kRate = 44100.0f;
    const std::vector<float> noise = kwctest::WhiteNoise(30000, 0.5f, 11);
    // Dry 0 and wet 0: silence from the first sample after the latency.
    ReverbPtr silent = PlainTail(kRate, 2, 3000.0f);
    SetReal(*silent, kWet, 0.0f);
    silent->Resume();
    ASSERT_EQ(silent->GetInitialDelay(), 0);
    const kwctest::Channels quiet = Play(*silent, kwctest::Replicate(noise, 2));
    for (const auto& channel : quiet)
        for (float s : channel) ASSERT_EQ(s, 0.0f);
    // Dry alone is the input itself, as late as the reported latency.
    ReverbPtr dry = PlainTail(kRate, 2, 3000.0f);
    SetReal(*dry, kDry, 100.0f);
    SetReal(*dry, kWet, 0.0f);
    dry->Resume();
    const std::size_t latency = static_cast<std::size_t>(dry->GetInitialDelay());
    const kwctest::Channels passed = Play(*dry, kwctest::Replicate(noise, 2), 333);
    for (std::size_t i = latency; i < noise.size(); ++i) ASSERT_EQ(passed[1][i], noise[i - latency]) << i;
    // Wet alone comes later than the dry signal and holds its level: the tail
    // of white noise is about as loud as the noise.
    ReverbPtr wet = PlainTail(kRate, 2, 1500.0f);
    const kwctest::Channels reverberated = Play(*wet, kwctest::Replicate(kwctest::WhiteNoise(88200, 0.5f, 12), 2));
    EXPECT_EQ(reverberated[0][latency], 0.0f);
    const double level = kwctest::ToDecibels(kwctest::Rms(reverberated[0].data() + 44100, 44100) / kwctest::Rms(noise));
    EXPECT_NEAR(level, 0.0, 6.0);
}

TEST(StudioReverb, LongDecaysSoundFullerWithoutPilingUp) {
    constexpr float kRate = 48000.0f;
    // The steady wet level of noise: a long hall is louder than a short
    // room, but not by the 10 dB its longer tail would add on its own.
    auto wetLevel = [&](float decayMs) {
        ReverbPtr reverb = PlainTail(kRate, 2, decayMs);
        const std::vector<float> noise = kwctest::WhiteNoise(static_cast<std::size_t>(8 * kRate), 0.25f, 17);
        const kwctest::Channels out = Play(*reverb, kwctest::Replicate(noise, 2));
        const std::size_t from = static_cast<std::size_t>(4 * kRate);
        return kwctest::ToDecibels(kwctest::Rms(out[0].data() + from, from) / kwctest::Rms(noise));
    };
    const double room = wetLevel(1000.0f), hall = wetLevel(10000.0f);
    EXPECT_GT(hall, room + 1.0);
    EXPECT_LT(hall, room + 8.0);
}

TEST(StudioReverb, WidthDecorrelatesTheChannelsTails) {
    constexpr float kRate = 48000.0f;
    // The same burst on both channels: at full width the tails are unlike
    // each other, at width 0 they are one.
    for (float width : {100.0f, 0.0f}) {
        ReverbPtr reverb = PlainTail(kRate, 2, 2500.0f);
        SetReal(*reverb, kWidth, width);
        reverb->Resume();
        std::vector<float> burst = kwctest::WhiteNoise(96000, 0.5f, 13);
        std::fill(burst.begin() + 4800, burst.end(), 0.0f);
        const kwctest::Channels out = Play(*reverb, kwctest::Replicate(burst, 2));
        const double correlation = kwctest::Correlation(out[0], out[1], 24000, 72000);
        if (width > 0.0f)
            EXPECT_LT(std::fabs(correlation), 0.3);
        else
            EXPECT_GT(correlation, 0.999);
    }
    // Six channels at full width: every pair of tails is unlike.
    ReverbPtr surround = PlainTail(kRate, 6, 2500.0f);
    SetReal(*surround, kWidth, 100.0f);
    surround->Resume();
    std::vector<float> burst = kwctest::WhiteNoise(72000, 0.5f, 14);
    std::fill(burst.begin() + 4800, burst.end(), 0.0f);
    const kwctest::Channels out = Play(*surround, kwctest::Replicate(burst, 6));
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            EXPECT_LT(std::fabs(kwctest::Correlation(out[a], out[b], 24000, 48000)), 0.3) << a << " and " << b;
}

TEST(StudioReverb, CutsShapeWhatReverberates) {
    constexpr float kRate = 48000.0f;
    // The wet level of a steady tone with the cuts open and then closed
    // around it.
    auto wetLevel = [&](double hz, float lowCut, float highCut) {
        ReverbPtr reverb = PlainTail(kRate, 1, 1000.0f);
        SetReal(*reverb, kLowCut, lowCut);
        SetReal(*reverb, kHighCut, highCut);
        reverb->Resume();
        const kwctest::Channels out = Play(*reverb, {kwctest::Sine(hz, kRate, 96000, 0.5f)});
        return kwctest::ToneAmplitude(out[0], hz, kRate, 48000, 48000);
    };
    EXPECT_LT(kwctest::ToDecibels(wetLevel(100.0, 2000.0f, 20000.0f) / wetLevel(100.0, 10.0f, 20000.0f)), -40.0);
    EXPECT_LT(kwctest::ToDecibels(wetLevel(10000.0, 10.0f, 1000.0f) / wetLevel(10000.0, 10.0f, 20000.0f)), -30.0);
    EXPECT_NEAR(kwctest::ToDecibels(wetLevel(1000.0, 100.0f, 10000.0f) / wetLevel(1000.0, 10.0f, 20000.0f)), 0.0, 1.0);
}

TEST(StudioReverb, TheReflectionsDelayMovesTheFirstArrival) {
    constexpr float kRate = 48000.0f;
    auto firstArrival = [&](float delayPercent) {
        ReverbPtr reverb = PlainTail(kRate, 1, 1000.0f);
        SetReal(*reverb, kRoomSize, 100.0f);
        SetReal(*reverb, kEarlyReflections, 100.0f);
        SetReal(*reverb, kEarlyReflectionsDelay, delayPercent);
        reverb->Resume();
        const kwctest::Channels response = ImpulseResponse(*reverb, 1, 0.5);
        for (std::size_t i = 0; i < response[0].size(); ++i)
            if (std::fabs(response[0][i]) > 1e-3f) return static_cast<double>(i) / kRate;
        return 1.0;
    };
    // 50 ms of pre-delay at full delay in the largest room, then the first
    // reflection.
    const double none = firstArrival(0.0f), full = firstArrival(100.0f);
    EXPECT_LT(none, 0.005);
    EXPECT_NEAR(full - none, 0.050, 0.001);
}

TEST(StudioReverb, ASilentTailFallsToTrueSilence) {
    constexpr float kRate = 48000.0f;
    ReverbPtr reverb = PlainTail(kRate, 2, 2000.0f);
    std::vector<float> burst = kwctest::WhiteNoise(4800, 0.5f, 15);
    Play(*reverb, kwctest::Replicate(burst, 2));
    // A minute of silence: the tail decays by 1800 dB, far through the range
    // of subnormal numbers (from about 25 s on), which are flushed rather
    // than computed slowly.
    const kwctest::Channels silence = kwctest::Replicate(std::vector<float>(static_cast<std::size_t>(kRate), 0.0f), 2);
    kwctest::Channels out;
    for (int second = 0; second < 60; ++second) {
        out = Play(*reverb, silence, 4096);
        for (const auto& channel : out)
            for (float s : channel) ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL) << "second " << second;
    }
    for (const auto& channel : out) EXPECT_EQ(kwctest::Peak(channel), 0.0);
}

TEST(StudioReverb, BadInputAndValuesAreContained) {
    constexpr float kRate = 48000.0f;
    ReverbPtr reverb = Prepared(kRate, 2);
    // Normalized values beyond 0..1 are held at the ends of the ranges.
    reverb->SetParameterAutomated(kDecay, 1.5f);
    reverb->SetParameterAutomated(kLowCut, -2.0f);
    reverb->SetParameterAutomated(kWet, std::nanf(""));
    EXPECT_NEAR(Real(*reverb, kDecay), 10000.0f, 1e-2f);
    EXPECT_NEAR(Real(*reverb, kLowCut), 10.0f, 1e-3f);
    EXPECT_NEAR(Real(*reverb, kWet), 25.0f, 1e-3f);
    reverb->Resume();
    // NaN and infinities in the input are silence; the reverb keeps ringing
    // cleanly, and after Resume starts again from nothing.
    std::vector<float> poisoned = kwctest::WhiteNoise(48000, 0.5f, 16);
    for (std::size_t i = 100; i < poisoned.size(); i += 997) poisoned[i] = (i % 2) ? std::nanf("") : INFINITY;
    const kwctest::Channels out = Play(*reverb, kwctest::Replicate(poisoned, 2));
    EXPECT_TRUE(kwctest::AllFinite(out));
    EXPECT_GT(kwctest::Rms(out[0]), 0.01);
    reverb->Suspend();
    reverb->Resume();
    const kwctest::Channels after = Play(*reverb, kwctest::Replicate(std::vector<float>(4800, 0.0f), 2));
    EXPECT_EQ(kwctest::Peak(after[0]), 0.0);
    for (float rate : {-5.0f, std::nanf(""), 1e9f}) {
        reverb->SetSampleRate(rate);
        EXPECT_TRUE(kwctest::AllFinite(Play(*reverb, kwctest::Replicate(kwctest::WhiteNoise(4096), 2))));
    }
}

TEST(StudioReverb, DescribesTheKernelsParameters) {
    ReverbPtr reverb(new StudioReverb);
    ASSERT_EQ(reverb->GetParameterCount(), 13);
    auto info = [&](int index) { return reverb->GetParameterInfo(index); };
    EXPECT_EQ(zorcore::ToUTF8(info(kLowCut)->GetName()), "Low Frequency Cut");
    EXPECT_EQ(zorcore::ToUTF8(info(kDecay)->GetUnitLabel()), "ms");
    EXPECT_EQ(zorcore::ToUTF8(info(kChannelCount)->GetName()), "Number of Channels");
    // Ranges are the kernel's; the channel count runs from 1 to the channels.
    for (int index = 0; index < 12; ++index) {
        float lo = 0.0f, hi = 0.0f;
        reverb->GetKernel().GetBounds(index, lo, hi);
        EXPECT_FLOAT_EQ(info(index)->FromNormalized(0.0f), lo) << index;
        EXPECT_FLOAT_EQ(info(index)->FromNormalized(1.0f), hi) << index;
    }
    EXPECT_FLOAT_EQ(info(kChannelCount)->FromNormalized(1.0f), 2.0f);
    for (int hidden : {int{kRoomSize}, int{kEarlyReflectionsDelay}, int{kIsProcessing}, kChannelCount})
        EXPECT_FALSE(info(hidden)->IsExposed()) << hidden;
    for (int shown : {kLowCut, kWidth, kDecay, kWet}) EXPECT_TRUE(info(shown)->CanBeAutomated()) << shown;
    EXPECT_FALSE(info(13));
    EXPECT_FALSE(info(-1));
    EXPECT_EQ(zorcore::ToUTF8(reverb->GetParameterString(kDecay)), "2500.00");
    EXPECT_FLOAT_EQ(reverb->GetParameter(kChannelCount), 0.0625f);
    EXPECT_FALSE(reverb->ArePresetsSafeForPlayback());

    // "Is Processing" is the kernel's status: a value set for it reaches
    // neither the kernel nor the host's copy.
    EXPECT_EQ(reverb->GetParameter(kIsProcessing), 0.0f);
    reverb->Resume();
    EXPECT_EQ(reverb->GetParameter(kIsProcessing), 1.0f);
    reverb->SetParameter(kIsProcessing, 0.0f);
    EXPECT_EQ(reverb->GetParameter(kIsProcessing), 1.0f);
    EXPECT_EQ(reverb->AudioFilter::GetParameter(kIsProcessing), 0.0f);
    reverb->SetParameter(kDecay, 0.5f);
    EXPECT_FLOAT_EQ(reverb->AudioFilter::GetParameter(kDecay), 0.5f);
    EXPECT_FLOAT_EQ(reverb->GetKernel().GetParameter(kDecay), 5100.0f);
    reverb->Suspend();
    EXPECT_EQ(reverb->GetParameter(kIsProcessing), 0.0f);

    ASSERT_TRUE(kwctest::Configure(*reverb, 6));
    EXPECT_EQ(reverb->GetKernel().GetChannels(), 6);
    EXPECT_FLOAT_EQ(reverb->GetParameter(kChannelCount), 6.0f / 32.0f);
}

// Calls the channel hook directly, as a host's same-sized layout would.
class ReconfiguredReverb : public StudioReverb {
public:
    void ChannelsChanged(std::size_t channels) { OnNumberOfChannelsChanged(channels); }
};

TEST(StudioReverb, TheSameChannelCountStillReachesTheKernel) {
    boost::intrusive_ptr<ReconfiguredReverb> reverb(new ReconfiguredReverb);
    reverb->SetSampleRate(48000.0f);
    reverb->Resume();
    Play(*reverb, kwctest::Replicate(kwctest::WhiteNoise(4800, 0.5f), 2));
    reverb->ChannelsChanged(2);
    // The kernel started over: its tail is gone.
    const kwctest::Channels after = Play(*reverb, kwctest::Replicate(std::vector<float>(4800, 0.0f), 2));
    EXPECT_EQ(kwctest::Peak(after[0]), 0.0);
}

TEST(StudioReverb, PresetsSoundAsTheyAreNamed) {
    constexpr float kRate = 44100.0f;
    ReverbPtr reverb = Prepared(kRate, 2);
    ASSERT_EQ(reverb->GetNumFactoryPresets(), 15);
    EXPECT_EQ(zorcore::ToUTF8(reverb->GetFactoryPresetName(4)), "Great Hall");
    EXPECT_TRUE(reverb->GetFactoryPresetName(15).empty());
    // The default row is the kernel's own default.
    std::vector<float> initial;
    for (int i = 0; i < 11; ++i) initial.push_back(Real(*reverb, i));
    reverb->SetFactoryPreset(0);
    for (int i = 0; i < 11; ++i) EXPECT_NEAR(Real(*reverb, i), initial[static_cast<std::size_t>(i)], 0.01f) << i;

    // How long each preset rings, from its impulse response after the dry
    // sample; a named hall rings longer than a room, a room longer than the
    // mastering touch.
    auto ringing = [&](int preset) {
        ReverbPtr played = Prepared(kRate, 2);
        played->SetFactoryPreset(preset);
        played->Resume();
        const kwctest::Channels response = ImpulseResponse(*played, 2, 9.0);
        return kwctest::DecayTime(response[0], kRate, 1);
    };
    const double hall = ringing(4), plate = ringing(1), room = ringing(10), mastering = ringing(7);
    EXPECT_GT(hall, 4.0);
    EXPECT_GT(hall, plate);
    EXPECT_GT(plate, room);
    EXPECT_GT(room, mastering);
    EXPECT_LT(mastering, 0.8);
}

TEST(StudioReverb, IsRegisteredUnderItsIdentifier) {
    kwc::AudioFilterPtr reverb = kwctest::Create(kwc::components::kStudioReverbComponentID);
    ASSERT_TRUE(reverb);
    EXPECT_EQ(zorcore::ToUTF8(reverb->GetDisplayName()), "Studio Reverb");
    EXPECT_EQ(zorcore::ToUTF8(kwc::components::kStudioReverbComponentID), "7ea99d31-ca8f-454f-acd7-81a258efb336");
}

} // namespace
