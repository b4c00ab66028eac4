// Varying speed with Constant Vowels: the lattice predictor keeps a voice's
// formants where they were while its pitch moves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "ResampleRun.h"
#include "components/pitch/RESAMP.h"
#include "support/Signals.h"
#include "support/FormantEnvelope.h"

namespace {

using kwctest::AtSpeed;
using kwctest::RenderSpeed;

constexpr double kRate = 48000.0;
constexpr double kFormants[] = {700.0, 1220.0, 2600.0};
constexpr double kBandwidths[] = {150.0, 195.0, 240.0};
// Linear prediction order of the formant measurement: enough poles for three
// resonances in a 24 kHz band.
constexpr int kEnvelopeOrder = 24;

// A vowel-like sound: a 100 Hz pulse train with a little breath noise through
// three resonators.
std::vector<float> Vowel(std::size_t frames) {
    const auto breath = kwctest::WhiteNoise(frames, 0.1f, 9);
    std::vector<double> x(frames, 0.0);
    for (std::size_t i = 0; i < frames; ++i) x[i] = (i % 480 == 0 ? 1.0 : 0.0) + breath[i];
    for (int k = 0; k < 3; ++k) {
        const double r = std::exp(-std::numbers::pi * kBandwidths[k] / kRate);
        const double a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * kFormants[k] / kRate), a2 = -r * r;
        double y1 = 0.0, y2 = 0.0;
        for (double& v : x) {
            const double y = (1.0 - r) * v + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = float(0.5 * x[i] / peak);
    return out;
}

// The envelope peak nearest each formant.
std::vector<double> FormantsOf(const std::vector<float>& signal, std::size_t start, std::size_t frames) {
    const auto peaks = kwctest::EnvelopePeaks(signal, kRate, start, frames, kEnvelopeOrder, 300.0, 6000.0);
    std::vector<double> nearest;
    for (double formant : kFormants) {
        double best = 0.0;
        for (double p : peaks)
            if (std::fabs(p - formant) < std::fabs(best - formant)) best = p;
        nearest.push_back(best);
    }
    return nearest;
}

TEST(ConstantVowels, FormantsStayWhileThePitchHalvesRisesOrDoubles) {
    const auto vowel = Vowel(144000);
    const auto before = FormantsOf(vowel, 48000, 96000);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(before[k], kFormants[k], 0.03 * kFormants[k]) << "input";

    for (double speed : {0.5, 1.1, 2.0}) {
        for (double precision : {0.0, 1.0, 2.0}) {
            auto settings = AtSpeed(speed, precision);
            settings.constantVowels = true;
            const auto out = RenderSpeed({vowel}, settings, 0, 143999).output[0];
            ASSERT_TRUE(kwctest::AllFinite(out));
            // Once the predictor has settled, as long a stretch as the input's.
            const std::size_t third = out.size() / 3;
            const auto after = FormantsOf(out, third, 2 * third);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(after[k], before[k], 0.05 * before[k])
                    << "formant " << k << ", speed " << speed << ", precision " << precision;
        }
    }
}

// Samples that are not numbers are silence to the predictor too: once they
// have passed, the output is what it would have been without them.
TEST(ConstantVowels, NonFiniteSamplesDoNotThrowThePredictorOff) {
    const auto clean = Vowel(48000);
    auto dirty = clean;
    dirty[10000] = std::numeric_limits<float>::quiet_NaN();
    for (int i = 12000; i < 12100; ++i) dirty[i] = -std::numeric_limits<float>::infinity();
    for (double precision : {0.0, 2.0}) {
        auto settings = AtSpeed(1.1, precision);
        settings.constantVowels = true;
        const auto expected = RenderSpeed({clean}, settings, 0, 47999).output[0];
        const auto out = RenderSpeed({dirty}, settings, 0, 47999).output[0];
        ASSERT_TRUE(kwctest::AllFinite(out)) << precision;
        const std::size_t after = std::size_t(30000 / 1.1), frames = 8000;
        std::vector<float> difference(frames);
        for (std::size_t i = 0; i < frames; ++i) difference[i] = out[after + i] - expected[after + i];
        EXPECT_LT(kwctest::ToDecibels(kwctest::Rms(difference) / kwctest::Rms(expected.data() + after, frames)),
                  -30.0)
            << precision;
    }
}

// The same with the lattice off, or while previewing, moves the formants up an octave with the pitch.
TEST(ConstantVowels, WithoutTheLatticeTheFormantsMoveWithThePitch) {
    const auto vowel = Vowel(96000);
    const auto plain = RenderSpeed({vowel}, AtSpeed(2.0, 2.0), 0, 95999).output[0];
    auto previewSettings = AtSpeed(2.0, 2.0);
    previewSettings.constantVowels = true;
    previewSettings.previewing = true;
    EXPECT_EQ(RenderSpeed({vowel}, previewSettings, 0, 95999).output[0], plain);

    const auto peaks = kwctest::EnvelopePeaks(plain, kRate, 24000, 24000, kEnvelopeOrder, 300.0, 6000.0);
    for (double formant : {kFormants[0], kFormants[1]}) {
        bool moved = false;
        for (double p : peaks) moved = moved || std::fabs(p - 2.0 * formant) < 0.05 * 2.0 * formant;
        EXPECT_TRUE(moved) << formant;
    }
}

TEST(ConstantVowels, EachChannelHasItsOwnLatticeSizedByTheMargin) {
    const std::vector<float> silence(1000, 0.0f);
    struct Row {
        int q, taps, margin, width;
    };
    for (const Row row : {Row{0, 0, 50, 101}, Row{2, 32, 146, 293}, Row{4, 64, 242, 485}}) {
        kwctest::FakeRun fake({silence, silence});
        kwc::components::RESAMP resampler;
        ASSERT_TRUE(resampler.InitForReading(fake.engine, row.q, 1.0, 1.0, 0, 1000.0, 500, false, true));
        EXPECT_EQ(resampler.GetTaps(), row.taps);
        EXPECT_EQ(resampler.GetMargin(), row.margin);
        EXPECT_EQ(resampler.GetLatticeWidth(), row.width);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(resampler.GetLattice(c).GetOrder(), kwc::components::RLS::kOrder);
            EXPECT_EQ(resampler.GetLattice(c).GetWidth(), row.width);
        }
    }
}

} // namespace
