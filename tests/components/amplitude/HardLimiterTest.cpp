// Hard Limiter as the host drives it: every preset keeps loud noise under
// its ceiling, the reported initial delay is where an impulse comes out, and
// the presets reach the ends of the kernel's ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
