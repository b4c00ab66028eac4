// The graphic equalizer kernel: its bands share the spectrum out exactly,
// and new filters reach the audio thread while it runs and settings change.
#include "dsp/filters/Graphic.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

TEST(Graphic, BandSharesAddUpToOneAndEachOwnsItsCentre) {
    for (int layout : {0, 1, 2}) {
        const int bands = dsp::Graphic::BandCount(layout);
        for (double hz = 0.0; hz < 24000.0; hz = hz * 1.01 + 1.0) {
            double sum = 0.0;
            for (int b = 0; b < bands; ++b) sum += dsp::Graphic::BandShare(layout, b, hz);
            ASSERT_NEAR(sum, 1.0, 1e-12) << "layout " << layout << " at " << hz << " Hz";
        }
        for (int b = 0; b < bands; ++b)
            EXPECT_DOUBLE_EQ(dsp::Graphic::BandShare(layout, b, dsp::Graphic::BandCentre(layout, b)), 1.0);
    }
    EXPECT_NEAR(dsp::Graphic::BandCentre(2, 0), 25.0, 0.25);
    EXPECT_NEAR(dsp::Graphic::BandCentre(2, 29), 20000.0, 200.0);
    EXPECT_NEAR(dsp::Graphic::BandCentre(1, 19), 22627.0, 1.0);
    EXPECT_DOUBLE_EQ(dsp::Graphic::BandCentre(0, 5), 1000.0);
}

TEST(Graphic, BoundsClampAndTheLayoutTakesWholeValues) {
    dsp::Graphic g;
    g.SetParameter(dsp::Graphic::kFirstBand, 99.0f);
    EXPECT_EQ(g.GetParameter(dsp::Graphic::kFirstBand), 35.0f);
    g.SetParameter(dsp::Graphic::kLayout, 1.4f);
    EXPECT_EQ(g.GetParameter(dsp::Graphic::kLayout), 1.0f);
    g.SetParameter(dsp::Graphic::kReset, -2.71093e+38f);
    EXPECT_EQ(g.GetParameter(dsp::Graphic::kReset), 0.0f);
    EXPECT_EQ(g.GetLatency(), dsp::Graphic::kBlockFrames + 4000);
}

// Redesigns on one thread, gain changes on another, audio on a third: the
// output stays finite and the latency ends at the last design's.
TEST(Graphic, RedesignsOverlapProcessingAndSettings) {
    dsp::Graphic g;
    g.SetSampleRate(48000);
    g.SetChannels(2);
    g.SetParameter(dsp::Graphic::kAccuracy, 100.0f);
    g.Resume();
    std::atomic<bool> done{false};
    std::thread designer([&] {
        for (float points : {400.0f, 50.0f, 1200.0f, 300.0f}) {
            g.SetParameter(dsp::Graphic::kAccuracy, points);
            g.UpdateImpulses();
        }
        done = true;
    });
    std::thread host([&] {
        for (int i = 0; !done; ++i) g.SetParameter(dsp::Graphic::kFirstBand + i % 10, float(i % 24 - 12));
    });
    std::array<float, 2> in{}, out{};
    bool finite = true;
    // Two blocks after the last design, its filters are in force.
    long remaining = -1;
    for (long f = 0; remaining != 0; ++f) {
        if (remaining < 0 && done) remaining = 2 * dsp::Graphic::kBlockFrames;
        if (remaining > 0) --remaining;
        in[0] = float(std::sin(0.05 * double(f)));
        in[1] = -in[0];
        g.ProcessOneSample(in.data(), out.data());
        finite = finite && std::isfinite(out[0]) && std::isfinite(out[1]);
    }
    designer.join();
    host.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(g.GetLatency(), dsp::Graphic::kBlockFrames + 600);
}

} // namespace
