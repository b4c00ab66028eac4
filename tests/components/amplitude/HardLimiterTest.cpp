// Hard Limiter as the host drives it: every preset keeps loud noise under
// its ceiling, the reported initial delay is where an impulse comes out, and
// the presets reach the ends of the kernel's ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "components/amplitude/HardLimiter.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::HardLimiter;
using enum HardLimiter::Parameter;
using kwctest::Channels;
using kwctest::Peak;
using kwctest::ToDecibels;

boost::intrusive_ptr<HardLimiter> Prepared(float rate = 48000.0f, int channels = 2) {
    boost::intrusive_ptr<HardLimiter> h(new HardLimiter);
    h->SetSampleRate(rate);
    if (channels != 2) {
        EXPECT_TRUE(kwctest::Configure(*h, channels));
    }
    h->Resume();
    return h;
}

double CeilingDb(HardLimiter& h) { return h.GetParameterInfo(kCeiling)->FromNormalized(h.GetParameter(kCeiling)); }

void SetReal(HardLimiter& h, HardLimiter::Parameter p, float value) {
    h.SetParameter(p, h.GetParameterInfo(p)->ToNormalized(value));
}

boost::intrusive_ptr<HardLimiter> Limiter(float rate, float lookAheadMs, float releaseMs, bool linked) {
    auto h = Prepared(rate);
    SetReal(*h, kLookAhead, lookAheadMs);
    SetReal(*h, kRelease, releaseMs);
    h->SetParameter(kLinkChannels, linked ? 1.0f : 0.0f);
    h->Resume();
    return h;
}

// The longest run of consecutive samples that sit at the ceiling: the mark
// of a waveform clipped flat instead of turned down.
std::size_t LongestRunAtTheCeiling(const std::vector<float>& v, double ceiling) {
    std::size_t longest = 0, run = 0;
    for (float x : v) {
        run = std::fabs(x) >= ceiling * (1.0 - 1e-4) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Channel 0: silence, then a 1 kHz burst 12 dB over full scale (its crests
// land exactly on samples), then a quiet DC level. Channel 1: the quiet DC
// level throughout, which the limiter leaves alone unless it follows the
// other channel; divided by it, the output of either reads as the gain.
constexpr float kQuietLevel = 0.1f;
constexpr float kBurstLevel = 4.0f;

Channels BurstAfterSilence(float rate, std::size_t silence, std::size_t burst, std::size_t after) {
    std::vector<float> loud(silence, 0.0f);
    const auto tone = kwctest::Sine(rate / 48.0, rate, burst, kBurstLevel);
    loud.insert(loud.end(), tone.begin(), tone.end());
    loud.resize(silence + burst + after, kQuietLevel);
    return {loud, std::vector<float>(loud.size(), kQuietLevel)};
}

struct LimitingCase {
    float rate;
    float lookAheadMs;
    bool linked;
};

class HardLimiterLimiting : public testing::TestWithParam<LimitingCase> {};

// A limiter with look-ahead turns a transient down before it arrives: the
// gain has fallen to what the first crest needs by the time that crest
// leaves the delay line, so no crest is clipped flat.
TEST_P(HardLimiterLimiting, ABurstAfterSilenceIsTurnedDownBeforeItLeavesTheLookAhead) {
    const LimitingCase c = GetParam();
    auto h = Limiter(c.rate, c.lookAheadMs, 150.0f, c.linked);
    const std::size_t silence = 2400, burst = 4800;
    const Channels out = kwctest::ProcessBlocks(*h, BurstAfterSilence(c.rate, silence, burst, 2400), 512);
    const double ceiling = std::pow(10.0, CeilingDb(*h) / 20.0);
    const std::size_t delay = static_cast<std::size_t>(h->GetInitialDelay());
    ASSERT_GT(delay, 0u);

    EXPECT_LE(LongestRunAtTheCeiling(out[0], ceiling), 2u) << "crests clipped flat";
    // Turned down to the ceiling, not below it: the crests reach it.
    EXPECT_NEAR(ToDecibels(Peak(out[0].data() + silence + delay, burst)), CeilingDb(*h), 0.01);
    if (c.linked) {
        // The first crest is a quarter period into the burst.
        const std::size_t firstCrest = silence + 12;
        const double gain = out[1][firstCrest + delay] / kQuietLevel;
        EXPECT_LE(gain, ceiling / kBurstLevel * (1.0 + 1e-4)) << "the shared gain was late";
    } else {
        EXPECT_NEAR(ToDecibels(Peak(out[1].data() + delay, out[1].size() - delay)), ToDecibels(kQuietLevel), 1e-4)
            << "an unlinked quiet channel keeps its level";
    }
}

INSTANTIATE_TEST_SUITE_P(LookAheads, HardLimiterLimiting,
                         testing::Values(LimitingCase{48000.0f, 2.0f, true}, LimitingCase{48000.0f, 2.0f, false},
                                         LimitingCase{44100.0f, 10.0f, true}, LimitingCase{96000.0f, 15.0f, false}),
                         [](const auto& info) {
                             return (info.param.linked ? "Linked" : "PerChannel") +
                                    std::to_string(static_cast<int>(info.param.lookAheadMs)) + "msAt" +
                                    std::to_string(static_cast<int>(info.param.rate)) + "Hz";
                         });

struct ReleaseCase {
    float rate;
    float releaseMs;
    bool linked;
};

class HardLimiterRelease : public testing::TestWithParam<ReleaseCase> {};

// After the burst the gain comes back as 1 - g(t) = d * exp(-t / release):
// the time it takes to fall from e^-1 to e^-3 of its depth is two release
// times.
TEST_P(HardLimiterRelease, TheGainRecoversWithTheReleaseTimeSet) {
    const ReleaseCase c = GetParam();
    auto h = Limiter(c.rate, 2.0f, c.releaseMs, c.linked);
    const std::size_t silence = 2400, burst = 4800;
    const std::size_t after = static_cast<std::size_t>(c.rate * c.releaseMs / 1000.0f * 5.0f) + 4800;
    const Channels out = kwctest::ProcessBlocks(*h, BurstAfterSilence(c.rate, silence, burst, after), 1024);
    const std::size_t delay = static_cast<std::size_t>(h->GetInitialDelay());
    // Linked, the quiet channel shows the gain the loud one gets.
    for (std::size_t channel : {std::size_t{0}, std::size_t{1}}) {
        if (channel == 1 && !c.linked) continue;
        SCOPED_TRACE(channel);
        const std::size_t end = silence + burst;
        std::vector<double> depth; // 1 - gain from the end of the burst on
        for (std::size_t f = end; f + delay < out[channel].size(); ++f)
            depth.push_back(1.0 - out[channel][f + delay] / kQuietLevel);
        const double deepest = *std::max_element(depth.begin(), depth.end());
        ASSERT_GT(deepest, 0.5) << "the burst was limited";
        const auto firstBelow = [&](double fraction) {
            const std::size_t from = static_cast<std::size_t>(std::max_element(depth.begin(), depth.end()) - depth.begin());
            for (std::size_t i = from; i < depth.size(); ++i)
                if (depth[i] <= deepest * fraction) return i;
            return depth.size();
        };
        const double frames = static_cast<double>(firstBelow(std::exp(-3.0)) - firstBelow(std::exp(-1.0)));
        const double releaseMs = frames / 2.0 / c.rate * 1000.0;
        EXPECT_NEAR(releaseMs, c.releaseMs, 0.1 * c.releaseMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, HardLimiterRelease,
                         testing::Values(ReleaseCase{48000.0f, 150.0f, true}, ReleaseCase{48000.0f, 150.0f, false},
                                         ReleaseCase{44100.0f, 25.0f, true}, ReleaseCase{96000.0f, 400.0f, false}),
                         [](const auto& info) {
                             return (info.param.linked ? "Linked" : "PerChannel") +
                                    std::to_string(static_cast<int>(info.param.releaseMs)) + "msAt" +
                                    std::to_string(static_cast<int>(info.param.rate)) + "Hz";
                         });

TEST(HardLimiter, EveryPresetKeepsNoiseBoostedBy20dBUnderItsCeiling) {
    const std::size_t frames = 96000;
    // Full-scale noise, 20 dB up.
    const Channels in = {kwctest::WhiteNoise(frames, 10.0f, 11), kwctest::WhiteNoise(frames, 10.0f, 12)};
    auto h = Prepared();
    ASSERT_EQ(h->GetNumFactoryPresets(), 9);
    for (int p = 0; p < 9; ++p) {
        h->SetFactoryPreset(p);
        h->Resume();
        const Channels out = kwctest::ProcessBlocks(*h, in, 1000 + 37 * p);
        for (const auto& channel : out) {
            ASSERT_TRUE(kwctest::AllFinite(channel));
            EXPECT_LE(ToDecibels(Peak(channel)), CeilingDb(*h) + 0.01) << "preset " << p;
        }
    }
}

TEST(HardLimiter, ReportedInitialDelayIsWhereAnImpulseComesOut) {
    struct Case {
        float rate;
        int preset;
        int delay;
    };
    for (const Case c : {Case{48000, 0, 96}, Case{44100, 0, 88}, Case{48000, 1, 0}, Case{48000, 8, 240},
                         Case{8000, 8, 40}, Case{192000, 0, 384}}) {
        auto h = Prepared(c.rate);
        h->SetFactoryPreset(c.preset);
        h->Resume();
        EXPECT_EQ(h->GetInitialDelay(), c.delay);
        for (float height : {0.5f, 8.0f}) {
            const auto impulse = kwctest::Impulse(4096, 1000, height);
            const Channels out = kwctest::ProcessBlocks(*h, {impulse, impulse}, 512);
            EXPECT_EQ(kwctest::PeakIndex(out[0]), std::size_t(1000 + h->GetInitialDelay()))
                << "rate " << c.rate << ", preset " << c.preset << ", height " << height;
        }
    }
}

TEST(HardLimiter, PresetsReachTheEndsOfTheRanges) {
    auto h = Prepared();
    h->SetFactoryPreset(8); // That's one DEAD horse
    EXPECT_EQ(h->GetParameter(kInputBoost), 1.0f);
    EXPECT_EQ(h->GetParameter(kRelease), 0.0f);
    EXPECT_EQ(h->GetKernel().GetParameter(kInputBoost), 24.0f);
    EXPECT_EQ(h->GetKernel().GetParameter(kRelease), 0.0f);
    struct Case {
        int preset;
        double ceilingDb;
    };
    for (const Case c : {Case{0, -0.1}, Case{4, -0.1}, Case{5, -3.0}, Case{6, -6.0}}) {
        h->SetFactoryPreset(c.preset);
        EXPECT_NEAR(CeilingDb(*h), c.ceilingDb, 1e-4) << "preset " << c.preset;
    }
    EXPECT_EQ(zorcore::ToUTF8(h->GetFactoryPresetName(8)), "That's one DEAD horse");
    EXPECT_EQ(zorcore::ToUTF8(h->GetParameterString(kLookAhead)), "2.00");
    EXPECT_EQ(zorcore::ToUTF8(h->GetParameterInfo(kLookAhead)->GetUnitLabel()), "ms");
}

TEST(HardLimiter, QuietMaterialComesOutUnchangedAfterTheDelay) {
    for (int channels : {1, 32}) {
        auto h = Prepared(48000.0f, channels);
        Channels in;
        for (int c = 0; c < channels; ++c) in.push_back(kwctest::Sine(100.0 + 37.0 * c, 48000.0, 4800, 0.5f));
        const Channels out = kwctest::ProcessBlocks(*h, in, 480);
        const std::size_t delay = static_cast<std::size_t>(h->GetInitialDelay());
        for (int c = 0; c < channels; ++c)
            for (std::size_t f = delay; f < 4800; ++f)
                ASSERT_NEAR(out[static_cast<std::size_t>(c)][f], in[static_cast<std::size_t>(c)][f - delay], 1e-6f)
                    << channels << " channels, channel " << c << ", frame " << f;
    }
}

TEST(HardLimiter, ABlockOfNoFramesLeavesTheOutputUntouched) {
    auto h = Prepared();
    std::vector<float> in(4, 1.0f), out(4, 7.0f);
    float* ins[] = {in.data(), in.data()};
    float* outs[] = {out.data(), out.data()};
    h->Process(ins, outs, 0);
    h->Process(ins, outs, -3);
    EXPECT_EQ(out, std::vector<float>(4, 7.0f));
}

TEST(HardLimiter, KernelLearnsTheRateAndChannelsAndBadIndicesAreIgnored) {
    HardLimiter fresh;
    EXPECT_EQ(fresh.GetKernel().GetChannels(), 2);
    auto h = Prepared(96000.0f, 6);
    EXPECT_EQ(h->GetKernel().GetSampleRate(), 96000);
    EXPECT_EQ(h->GetKernel().GetChannels(), 6);
    h->SetSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(h->GetKernel().GetSampleRate(), 96000);

    kwctest::ExpectBadParameterCallsChangeNothing(*h);
    for (int index : {-1, 5, 1000}) EXPECT_EQ(h->GetParameter(index), 0.0f);
    h->SetParameter(kCeiling, 5.0f);
    EXPECT_EQ(CeilingDb(*h), 0.0) << "beyond 1 stops at the top of the range";
}

} // namespace
