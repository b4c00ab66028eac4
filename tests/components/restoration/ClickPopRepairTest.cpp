#include "components/restoration/ClickPopRepair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Signals.h"

namespace {

using kwc::components::ClickPopRepair;

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 8192;
constexpr std::int64_t kCentre = 4096;

double LargestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(double(a[i]) - b[i]));
    return d;
}

// Spectral interpolation has nothing to take from a steady sine: the rebuilt
// stretch equals the input but for the window-to-window ripple of the
// sine's spectrum (more than 40 dB down with 64 points or more).
TEST(ClickPopRepair, SteadySinePassesThroughUnchanged) {
    for (const int N : {64, 256, 512}) {
        const auto sine = kwctest::Sine(1000.0, kRate, kFrames, 0.5f);
        std::vector<float> channel = sine;
        ClickPopRepair repair;
        repair.Reserve(N, 400);
        ASSERT_TRUE(repair.RepairClick(kCentre - 100, kCentre + 100, N, false, 0.0, kCentre, kCentre, channel.data(), 0));
        EXPECT_LT(LargestDifference(channel, sine), 0.005) << "N " << N;
    }
}

// A spike in digital silence is removed but for what the unlimited bins carry;
// nothing outside the rebuilt samples changes.
TEST(ClickPopRepair, SpikeInSilenceIsRemoved) {
    struct Case {
        int N;
        std::int64_t halfRegion;
    };
    for (const Case c : {Case{16, 20}, Case{32, 2}, Case{64, 100}}) {
        std::vector<float> channel = kwctest::Impulse(kFrames, kCentre, 0.5f);
        ClickPopRepair repair;
        repair.Reserve(c.N, 2 * c.halfRegion + 1);
        const std::int64_t rs = kCentre - c.halfRegion, re = kCentre + c.halfRegion;
        ASSERT_TRUE(repair.RepairClick(rs, re, c.N, false, 0.0, kCentre, kCentre, channel.data(), 0));
        EXPECT_LT(kwctest::ToDecibels(kwctest::Peak(channel) / 0.5), -20.0) << "N " << c.N;
        for (std::int64_t i = 0; i < std::int64_t(kFrames); ++i)
            if (i < rs - c.N / 2 + 1 || i > re + c.N / 2 - 3) {
                ASSERT_EQ(channel[i], 0.0f) << i;
            }
    }
}

// A buffer whose index 0 is not position 0: positions are taken relative to it.
TEST(ClickPopRepair, PositionsAreRelativeToTheBlockOffset) {
    const std::int64_t offset = 5'000'000'000; // beyond 32 bits
    std::vector<float> channel = kwctest::Impulse(kFrames, kCentre, 0.5f);
    ClickPopRepair repair;
    repair.Reserve(32, 64);
    ASSERT_TRUE(repair.RepairClick(offset + kCentre - 8, offset + kCentre + 8, 32, false, 0.0, offset + kCentre,
                                   offset + kCentre, channel.data(), offset));
    EXPECT_LT(kwctest::Peak(channel), 0.05);
}

std::vector<float> NoiseWithClick(float clickAmplitude) {
    std::vector<float> channel = kwctest::WhiteNoise(kFrames, 0.01f, 11);
    for (int i = 0; i < 4; ++i) channel[kCentre + i] += clickAmplitude * (i % 2 ? -1.0f : 1.0f);
    return channel;
}

// Verification repairs a click that stands out of the spectrum around it,
// spares audio whose spectrum is the same as its surroundings, and a negative
// threshold verifies everything.
TEST(ClickPopRepair, VerificationRejectsWhatDoesNotStandOut) {
    struct Case {
        float click;
        double threshold;
        bool repaired;
    };
    for (const Case c : {Case{0.8f, 18.0, true}, Case{0.0f, 18.0, false}, Case{0.0f, -5.0, true}}) {
        std::vector<float> channel = NoiseWithClick(c.click);
        const std::vector<float> before = channel;
        ClickPopRepair repair;
        repair.Reserve(32, 64);
        EXPECT_EQ(repair.RepairClick(kCentre - 6, kCentre + 9, 32, true, c.threshold, kCentre, kCentre + 3,
                                     channel.data(), 0),
                  c.repaired)
            << c.click << " " << c.threshold;
        if (!c.repaired) {
            EXPECT_EQ(channel, before);
        }
        if (c.click > 0.0f) {
            EXPECT_LT(kwctest::Peak(channel), 0.1);
        }
    }
}

// With a score output the click is only scored: no change, false, and a score
// that tells a click from its absence.
TEST(ClickPopRepair, ScoringLeavesTheAudioAlone) {
    double clickScore = -1.0, quietScore = -1.0;
    for (const float click : {0.8f, 0.0f}) {
        std::vector<float> channel = NoiseWithClick(click);
        const std::vector<float> before = channel;
        ClickPopRepair repair;
        double& score = click > 0.0f ? clickScore : quietScore;
        EXPECT_FALSE(repair.RepairClick(kCentre - 6, kCentre + 9, 32, true, 0.0, kCentre, kCentre + 3,
                                        channel.data(), 0, &score));
        EXPECT_EQ(channel, before);
    }
    EXPECT_GE(quietScore, 0.0);
    EXPECT_GT(clickScore, 2.0 * quietScore);
    EXPECT_TRUE(std::isfinite(clickScore));
}

// Sizes the scratch area does not hold are refused, not written past.
TEST(ClickPopRepair, RefusesWhatItWasNotSizedFor) {
    std::vector<float> channel = kwctest::Impulse(kFrames, kCentre, 0.5f);
    const std::vector<float> before = channel;
    ClickPopRepair repair;
    repair.Reserve(64, 100);
    EXPECT_FALSE(repair.RepairClick(kCentre - 1000, kCentre + 1000, 64, false, 0.0, kCentre, kCentre, channel.data(), 0));
    EXPECT_FALSE(repair.RepairClick(kCentre, kCentre - 1, 64, false, 0.0, kCentre, kCentre, channel.data(), 0));
    EXPECT_FALSE(repair.RepairClick(kCentre, kCentre, 2, false, 0.0, kCentre, kCentre, channel.data(), 0));
    EXPECT_EQ(channel, before);
}

} // namespace
