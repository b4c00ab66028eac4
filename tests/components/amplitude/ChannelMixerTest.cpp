// The mixing matrix measured on distinct tones per input channel: each
// output's share of every tone is the gain set for that pair, with separate
// and with shared (in-place) buffers, for the mono, stereo and general paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "components/amplitude/ChannelMixer.h"
#include "components/amplitude/ChannelMixerPresets.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"
#include "zormediatypes/ChannelLayout.h"

namespace {

using kwc::components::ChannelMixer;
using kwctest::Channels;

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 4800; // every tone below completes whole cycles
// Over this 0.1 s window the tones run 20 to 190 whole cycles, each a different number, so they
// are orthogonal: measuring one reads zero from the others.
constexpr double kTones[8] = {200, 300, 500, 700, 1100, 1300, 1700, 1900};

Channels Tones(int channels) {
    Channels in;
    for (int c = 0; c < channels; ++c) in.push_back(kwctest::Sine(kTones[c], kRate, kFrames));
    return in;
}

// Signed amplitude of the unit sine of `frequency` in x.
double Share(const std::vector<float>& x, double frequency) {
    double sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) sum += x[n] * std::sin(2.0 * std::numbers::pi * frequency * n / kRate);
    // Over whole cycles the squared sine sums to half the sample count, so 2/N turns the
    // correlation into an amplitude. A gain of -0.5 reads as -0.5, because the phase is kept.
    return 2.0 * sum / static_cast<double>(x.size());
}

// Stereo is used as a new mixer stands, without a configuration request; other counts must be
// accepted by Configure. The rate and layout are set before Resume, so processing starts from the
// final setup.
boost::intrusive_ptr<ChannelMixer> Mixer(int channels) {
    boost::intrusive_ptr<ChannelMixer> m(new ChannelMixer);
    m->SetSampleRate(static_cast<float>(kRate));
    if (channels != 2) {
        EXPECT_TRUE(kwctest::Configure(*m, channels));
    }
    m->Resume();
    return m;
}

// Maps a gain of -100..100 % to the parameter range 0..1: -50 gives 0.25, 0 gives 0.5 and 100
// gives 1. Silence is therefore 0.5, while 0 is full gain with inverted sign.
float Percent(double percent) { return static_cast<float>((percent + 100.0) / 200.0); }

// A matrix in which every pair has its own gain.
double PairGain(int output, int input) { return 0.1 * ((output * 7 + input * 3) % 19) - 0.9; }

// Only pairs inside the configured channel count are measured.
void ExpectMatrix(const Channels& out, int channels, double (*gain)(int, int), const char* how) {
    for (int o = 0; o < channels; ++o)
        for (int i = 0; i < channels; ++i)
            EXPECT_NEAR(Share(out[static_cast<std::size_t>(o)], kTones[i]), gain(o, i), 1e-4)
                << how << ": input " << i + 1 << " in output " << o + 1 << " of " << channels;
}

TEST(ChannelMixer, EachOutputIsTheMatrixMixOfTheInputTones) {
    for (int channels : {1, 2, 3, 6, 8}) {
        auto m = Mixer(channels);
        // All 64 gains are set whatever the channel count. They lie in -0.9..0.9, for example
        // output index 1, input index 2: 13 % 19 = 13, so 1.3 - 0.9 = 0.4. Gains differ along each
        // row and column, and swapping output and input changes them too, so a mixed-up index
        // shows.
        for (int o = 0; o < 8; ++o)
            for (int i = 0; i < 8; ++i)
                m->SetParameter(ChannelMixer::GainIndex(o, i), Percent(100.0 * PairGain(o, i)));
        const Channels in = Tones(channels);
        // 333 does not divide 4800, so the run ends on a short block of 138 frames.
        ExpectMatrix(kwctest::ProcessBlocks(*m, in, 333), channels, PairGain, "separate buffers");

        // The host may hand the same buffers for input and output.
        Channels shared = in;
        // These pointers stay at the channel starts; each round builds a shifted copy, so the
        // array handed to Process can be changed without upsetting the next offset.
        std::vector<float*> pointers;
        for (auto& c : shared) pointers.push_back(c.data());
        for (std::size_t start = 0; start < kFrames; start += 1000) {
            std::vector<float*> at;
            for (float* p : pointers) at.push_back(p + start);
            // The same array is both input and output, so an output written before all inputs of
            // that frame are read would spoil the later outputs. The last block has 800 frames.
            m->Process(at.data(), at.data(), static_cast<int>(std::min<std::size_t>(1000, kFrames - start)));
        }
        ExpectMatrix(shared, channels, PairGain, "in place");
    }
}

TEST(ChannelMixer, ANewMixerPassesEveryChannelThrough) {
    for (int channels : {2, 8}) {
        auto m = Mixer(channels);
        const Channels in = Tones(channels);
        // Compared bit for bit, not within a tolerance: the default matrix must pass samples on
        // unchanged.
        EXPECT_EQ(kwctest::ProcessBlocks(*m, in, 512), in);
    }
}

TEST(ChannelMixer, PresetsMixAsTheirNamesSay) {
    struct Case {
        int preset;
        int channels;
        // output, then the expected share of each input tone
        std::vector<std::vector<double>> shares;
    };
    // The preset gain of 70.7106 % as a factor, 1/sqrt(2) cut to six decimals.
    const double h = 0.707106;
    const std::vector<Case> cases = {
        {20, 2, {{0, 1}, {1, 0}}},                                                 // Swap Left & Right
        {20, 6, {{0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 1}}}, // the rest pass
        {4, 6, {{h, h, 1, 0, 0.5, 0.5}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},  // Downmix to mono
        {5, 6, {{1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}, {0, 0, 0, 0, 0, 0}}},      // Downmix to stereo
        {19, 2, {{h, h}, {h, -h}}},                                                // Stereo to Mid/Side
        {11, 2, {{1, 0}, {1, 0}}},                                                 // Fill Right with Left
    };
    for (const Case& c : cases) {
        auto m = Mixer(c.channels);
        m->SetFactoryPreset(c.preset);
        const Channels out = kwctest::ProcessBlocks(*m, Tones(c.channels), 1024);
        for (std::size_t o = 0; o < c.shares.size(); ++o) {
            // Rows stand for outputs in order, except the fourth row of the six-channel swap,
            // which describes the sixth output. Outputs without a row are not checked.
            const std::size_t output = (c.preset == 20 && c.channels == 6 && o == 3) ? 5 : o;
            for (std::size_t i = 0; i < c.shares[o].size(); ++i)
                EXPECT_NEAR(Share(out[output], kTones[i]), c.shares[o][i], 1e-4)
                    << "preset " << c.preset << ", input " << i + 1 << " in output " << output + 1;
        }
    }
}

TEST(ChannelMixer, PresetGainsAreTheStoredSixDecimalValues) {
    struct Case {
        double percent;
        float stored;
    };
    // The match is exact, so the conversion must land on the same float as the literal: (-70.7106
    // + 100) / 200 = 0.146447.
    for (const Case c : {Case{-100, 0.0f}, Case{-70.7106, 0.146447f}, Case{-17.6776, 0.411612f},
                         Case{-15.43, 0.42285f}, Case{7.97, 0.53985f}, Case{16.9, 0.5845f}, Case{17.6776, 0.588388f},
                         Case{45.63, 0.72815f}, Case{50, 0.75f}, Case{70.7106, 0.853553f}, Case{100, 1.0f}})
        EXPECT_EQ(kwc::components::ChannelMixerNormalized(c.percent), c.stored) << c.percent;
    const auto values = kwc::components::ChannelMixerPresetValues(kwc::components::kChannelMixerPresets[1]);
    // Starts at 1 because entry 0 is the channel count, not a gain; 50 % is stored as (50 + 100) /
    // 200 = 0.75.
    for (std::size_t p = 1; p < values.size(); ++p) EXPECT_EQ(values[p], 0.75f) << "All Channels 50%, " << p;
    EXPECT_EQ(values[0], 1.0f);
}

TEST(ChannelMixer, GainsBeyondTheChannelCountAreKeptHiddenUntilTheConfigurationGrows) {
    auto m = Mixer(2);
    const int hidden = ChannelMixer::GainIndex(2, 0); // input 1 into output 3
    // Set while the mixer is stereo, so the value has to survive the change to six channels below.
    m->SetParameter(hidden, Percent(-50.0));
    EXPECT_FALSE(m->GetParameterInfo(hidden)->IsExposed());
    EXPECT_TRUE(m->GetParameterInfo(ChannelMixer::GainIndex(1, 1))->IsExposed());
    ASSERT_TRUE(kwctest::Configure(*m, 6));
    EXPECT_TRUE(m->GetParameterInfo(hidden)->IsExposed());
    const Channels out = kwctest::ProcessBlocks(*m, Tones(6), 512);
    EXPECT_NEAR(Share(out[2], kTones[0]), -0.5, 1e-4);
    // The third input still reaches the third output at its default full gain, next to the -0.5
    // set for the first input.
    EXPECT_NEAR(Share(out[2], kTones[2]), 1.0, 1e-4);
}

TEST(ChannelMixer, ParametersAreNamedInToOutAndReadBackTheirGain) {
    auto m = Mixer(2);
    // One channel count plus 8 x 8 gains.
    EXPECT_EQ(m->GetParameterCount(), 65);
    EXPECT_EQ(zorcore::ToUTF8(m->GetParameterInfo(ChannelMixer::GainIndex(0, 0))->GetName()), "L to L");
    // GainIndex takes the output first, whereas the name puts the input first: (0, 1) is "R to L".
    EXPECT_EQ(zorcore::ToUTF8(m->GetParameterInfo(ChannelMixer::GainIndex(0, 1))->GetName()), "R to L");
    EXPECT_EQ(zorcore::ToUTF8(m->GetParameterInfo(ChannelMixer::GainIndex(1, 0))->GetName()), "L to R");
    // A channel the stereo layout has no label for is named by its number, counted from 1.
    EXPECT_EQ(zorcore::ToUTF8(m->GetParameterInfo(ChannelMixer::GainIndex(0, 2))->GetName()), "3 to L");

    ChannelMixer unlabelled;
    const kwc::ChannelLayout four(4, zormediatypes::kAudioChannelLabelUnlabeled);
    unlabelled.RequestIOConfiguration({four}, {four});
    EXPECT_EQ(zorcore::ToUTF8(unlabelled.GetParameterInfo(ChannelMixer::GainIndex(0, 2))->GetName()), "3 to 1");

    m->SetParameter(ChannelMixer::GainIndex(0, 1), 1.0f);
    EXPECT_EQ(m->GetParameter(ChannelMixer::GainIndex(0, 1)), 1.0f);
    m->SetParameter(ChannelMixer::GainIndex(0, 1), 0.0f);
    EXPECT_EQ(m->GetParameter(ChannelMixer::GainIndex(0, 1)), 0.0f);
    EXPECT_EQ(zorcore::ToUTF8(m->GetParameterString(ChannelMixer::GainIndex(0, 1))), "-100.00");
    // The channel count reads as a share of eight: 2 / 8 = 0.25.
    EXPECT_EQ(m->GetParameter(ChannelMixer::kChannelCountIndex), 0.25f);
}

TEST(ChannelMixer, ATenChannelRequestConfiguresTheFirstEight) {
    ChannelMixer m;
    const kwc::ChannelLayout ten(10, zormediatypes::kAudioChannelLabelUnlabeled);
    // Asking for more than the matrix holds is cut down to eight, not refused, and parameter 0
    // then reads 8 / 8 = 1.
    m.RequestIOConfiguration({ten}, {ten});
    EXPECT_EQ(m.GetNumberOfInputChannels(), 8);
    EXPECT_EQ(m.GetNumberOfOutputChannels(), 8);
    EXPECT_EQ(m.GetParameter(ChannelMixer::kChannelCountIndex), 1.0f);
}

TEST(ChannelMixer, ParameterZeroAndBadInputChangeNothing) {
    auto m = Mixer(2);
    m->SetParameter(ChannelMixer::kChannelCountIndex, 0.9f);
    EXPECT_EQ(m->GetParameter(ChannelMixer::kChannelCountIndex), 0.25f);
    // The qualified call bypasses the override and reads the base's own value. It is still 0, so
    // the 0.25 above does not come from there.
    EXPECT_EQ(m->zoraudiofilterhost::AudioFilter::GetParameter(ChannelMixer::kChannelCountIndex), 0.0f)
        << "parameter 0 never reaches the base";
    kwctest::ExpectBadParameterCallsChangeNothing(*m);
    // Valid indexes are 0 to 64, so 65 is the first one past the end; reading outside gives 0.
    for (int index : {-1, 65, 1000}) EXPECT_EQ(m->GetParameter(index), 0.0f);

    // Far outside 0..1 the gain stops at +-100 %.
    m->SetParameter(ChannelMixer::GainIndex(0, 0), 1e30f);
    // Both extremes feed the first output, which should then be the first tone minus the second,
    // at full gain each.
    m->SetParameter(ChannelMixer::GainIndex(0, 1), -1e30f);
    const Channels out = kwctest::ProcessBlocks(*m, Tones(2), 512);
    EXPECT_TRUE(kwctest::AllFinite(out));
    EXPECT_NEAR(Share(out[0], kTones[0]), 1.0, 1e-4);
    EXPECT_NEAR(Share(out[0], kTones[1]), -1.0, 1e-4);
}

} // namespace
