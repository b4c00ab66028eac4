// The feedback-delay-network reverb kernel: its parameter contract (bounds,
// clamping, the status), the configurations it accepts, that blocks of any
// size and in-place buffers give the same sound, that the decay time holds
// at any rate, and that all 32 channels ring with tails unlike each other.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/reverb/StudioVerb.h"
#include "support/ReverbMeter.h"
#include "support/Signals.h"

namespace {

using dsp::StudioVerb;
using Planar = std::vector<std::vector<float>>;

Planar Reverberate(StudioVerb& reverb, const Planar& in, int block) {
    Planar out(in.size(), std::vector<float>(in[0].size()));
    for (std::size_t start = 0; start < in[0].size(); start += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in[0].size() - start));
        std::vector<const float*> ins;
        std::vector<float*> outs;
        for (std::size_t c = 0; c < in.size(); ++c) {
            ins.push_back(in[c].data() + start);
            outs.push_back(out[c].data() + start);
        }
        reverb.Process(ins.data(), outs.data(), n);
    }
    return out;
}

void Configure(StudioVerb& reverb, int channels, int rate) {
    reverb.SetChannels(channels);
    reverb.SetSampleRate(rate);
    reverb.SetParameter(StudioVerb::kDry, 0.0f);
    reverb.SetParameter(StudioVerb::kWet, 100.0f);
    reverb.Resume();
}

TEST(StudioVerb, ParametersStayWithinTheirBounds) {
    StudioVerb reverb;
    struct Bound {
        int index;
        float lo, hi, initial;
    };
    const Bound bounds[] = {{StudioVerb::kLowCut, 10, 2000, 440},   {StudioVerb::kHighCut, 20, 20000, 13800},
                            {StudioVerb::kRoomSize, 1, 100, 70},    {StudioVerb::kWidth, 0, 100, 25},
                            {StudioVerb::kDecay, 200, 10000, 2500}, {StudioVerb::kDry, 0, 100, 75},
                            {StudioVerb::kIsProcessing, 0, 1, 0}};
    for (const Bound& b : bounds) {
        float lo = -1.0f, hi = -1.0f;
        reverb.GetBounds(b.index, lo, hi);
        EXPECT_EQ(lo, b.lo) << b.index;
        EXPECT_EQ(hi, b.hi) << b.index;
        EXPECT_FLOAT_EQ(reverb.GetParameter(b.index), b.initial) << b.index;
    }
    float lo = -1.0f, hi = -1.0f;
    reverb.GetBounds(StudioVerb::kParameterCount, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    EXPECT_EQ(reverb.GetParameter(-1), 0.0f);

    reverb.SetParameter(StudioVerb::kDecay, 50000.0f);
    EXPECT_EQ(reverb.GetParameter(StudioVerb::kDecay), 10000.0f);
    reverb.SetParameter(StudioVerb::kLowCut, -4.0f);
    EXPECT_EQ(reverb.GetParameter(StudioVerb::kLowCut), 10.0f);
    reverb.SetParameter(StudioVerb::kWet, std::nanf(""));
    EXPECT_EQ(reverb.GetParameter(StudioVerb::kWet), 25.0f);
    reverb.SetParameter(12, 2.0f); // the component's channel count: not a kernel value
    reverb.SetParameter(-7, 2.0f);

    // The status follows Resume and Suspend; setting it changes nothing.
    reverb.SetParameter(StudioVerb::kIsProcessing, 1.0f);
    EXPECT_EQ(reverb.GetParameter(StudioVerb::kIsProcessing), 0.0f);
    reverb.Resume();
    EXPECT_EQ(reverb.GetParameter(StudioVerb::kIsProcessing), 1.0f);
    reverb.Suspend();
    EXPECT_EQ(reverb.GetParameter(StudioVerb::kIsProcessing), 0.0f);
    EXPECT_EQ(reverb.GetLatency(), 0);
}

TEST(StudioVerb, RefusesConfigurationsItCannotRun) {
    StudioVerb reverb;
    reverb.SetChannels(-3);
    EXPECT_EQ(reverb.GetChannels(), 0);
    reverb.SetChannels(99);
    EXPECT_EQ(reverb.GetChannels(), StudioVerb::kMaxChannels);
    reverb.SetSampleRate(48000);
    for (int rate : {0, -44100, StudioVerb::kMaxSampleRate + 1}) {
        reverb.SetSampleRate(rate);
        EXPECT_EQ(reverb.GetSampleRate(), 48000) << rate;
    }
    // No channels, no buffers, no frames: nothing happens.
    reverb.SetChannels(0);
    float sample = 0.5f;
    float* buffers[1] = {&sample};
    reverb.Process(buffers, buffers, 1);
    EXPECT_EQ(sample, 0.5f);
    reverb.SetChannels(1);
    reverb.Process(nullptr, buffers, 1);
    float* missing[1] = {nullptr};
    reverb.Process(missing, buffers, 1);
    reverb.Process(buffers, buffers, -5);
    EXPECT_EQ(sample, 0.5f);
}

TEST(StudioVerb, BlockSizesAndInPlaceBuffersGiveTheSameSound) {
    const Planar in{kwctest::WhiteNoise(20000, 0.5f, 21), kwctest::WhiteNoise(20000, 0.5f, 22)};
    StudioVerb reference;
    Configure(reference, 2, 44100);
    reference.SetParameter(StudioVerb::kDry, 40.0f);
    reference.Resume();
    const Planar expected = Reverberate(reference, in, 4096);
    for (int block : {1, 7, 256, 257, 20000}) {
        StudioVerb reverb;
        Configure(reverb, 2, 44100);
        reverb.SetParameter(StudioVerb::kDry, 40.0f);
        reverb.Resume();
        EXPECT_EQ(Reverberate(reverb, in, block), expected) << "block " << block;
    }
    StudioVerb inPlace;
    Configure(inPlace, 2, 44100);
    inPlace.SetParameter(StudioVerb::kDry, 40.0f);
    inPlace.Resume();
    Planar buffers = in;
    float* pointers[2] = {buffers[0].data(), buffers[1].data()};
    inPlace.Process(pointers, pointers, 20000);
    EXPECT_EQ(buffers, expected);
}

TEST(StudioVerb, TheDecayTimeHoldsAtEveryRate) {
    for (int rate : {8000, 44100, 192000}) {
        StudioVerb reverb;
        Configure(reverb, 1, rate);
        reverb.SetParameter(StudioVerb::kDamping, 0.0f);
        reverb.SetParameter(StudioVerb::kLowCut, 10.0f);
        reverb.SetParameter(StudioVerb::kEarlyReflections, 0.0f);
        reverb.SetParameter(StudioVerb::kDecay, 1200.0f);
        for (float room : {1.0f, 100.0f}) {
            reverb.SetParameter(StudioVerb::kRoomSize, room);
            reverb.Resume();
            const Planar response = Reverberate(reverb, {kwctest::Impulse(static_cast<std::size_t>(2.2 * rate))}, 4096);
            EXPECT_NEAR(kwctest::DecayTime(response[0], rate), 1.2, 0.24) << rate << " Hz, room " << room;
        }
    }
}

TEST(StudioVerb, AllChannelsRingWithTheirOwnTails) {
    constexpr int kRate = 24000;
    StudioVerb reverb;
    Configure(reverb, StudioVerb::kMaxChannels, kRate);
    reverb.SetParameter(StudioVerb::kWidth, 100.0f);
    reverb.Resume();
    std::vector<float> burst = kwctest::WhiteNoise(36000, 0.5f, 23);
    std::fill(burst.begin() + 2400, burst.end(), 0.0f);
    const Planar out = Reverberate(reverb, Planar(StudioVerb::kMaxChannels, burst), 1000);
    for (int c = 0; c < StudioVerb::kMaxChannels; ++c) {
        ASSERT_TRUE(kwctest::AllFinite(out[static_cast<std::size_t>(c)])) << c;
        EXPECT_GT(kwctest::Rms(out[static_cast<std::size_t>(c)].data() + 12000, 12000), 1e-3) << c;
    }
    // Neighbours, and each channel and its partner 16 further on.
    for (int c = 0; c + 1 < StudioVerb::kMaxChannels; ++c) {
        const auto& a = out[static_cast<std::size_t>(c)];
        EXPECT_LT(std::fabs(kwctest::Correlation(a, out[static_cast<std::size_t>(c + 1)], 12000, 24000)), 0.3) << c;
        if (c < 16) {
            const auto& partner = out[static_cast<std::size_t>(c + 16)];
            EXPECT_LT(std::fabs(kwctest::Correlation(a, partner, 12000, 24000)), 0.3) << c;
        }
    }
}

} // namespace
