/*
 * Checks the pitch detector on synthetic frames whose pitch is known in advance. A shared helper
 * configures a detector for 60 to 1200 Hz, and the tests hand it one frame of the length it asks
 * for. Tones are compared in cents, while an estimate of 0 Hz stands for no pitch.
 */
#include "dsp/pitch/YinPitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Signals.h"

namespace {

constexpr int kRate = 48000;

// An octave is 1200 cents, so the error weighs the same at 82 Hz as at 1046 Hz. An estimate of 0
// gives minus infinity and fails the comparison.
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

dsp::YinPitch Detector() {
    dsp::YinPitch yin;
    EXPECT_TRUE(yin.Configure(kRate, 1024, 60.0, 1200.0));
    return yin;
}

TEST(YinPitch, FindsTheFundamentalOfTonesAndHarmonicSounds) {
    dsp::YinPitch yin = Detector();
    // The third value lies 30 cents above 440 Hz, about 447.7 Hz, between two semitones.
    for (double hz : {82.4, 196.0, 440.0 * std::exp2(30.0 / 1200.0), 523.25, 1046.5}) {
        SCOPED_TRACE(hz);
        // A fundamental with two louder harmonics, as a voice has.
        std::vector<float> frame = kwctest::Sine(hz, kRate, static_cast<std::size_t>(yin.GetFrameLength()), 0.2f);
        const std::vector<float> second = kwctest::Sine(2 * hz, kRate, frame.size(), 0.3f, 0.4);
        const std::vector<float> third = kwctest::Sine(3 * hz, kRate, frame.size(), 0.25f, 1.1);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] += second[i] + third[i];
        const auto result = yin.Estimate(frame.data());
        EXPECT_NEAR(Cents(result.hz, hz), 0.0, 1.0);
        EXPECT_LT(result.aperiodicity, 0.05);
    }
}

TEST(YinPitch, SilenceAndNoiseHaveNoPitch) {
    dsp::YinPitch yin = Detector();
    const std::vector<float> silence(static_cast<std::size_t>(yin.GetFrameLength()), 0.0f);
    EXPECT_EQ(yin.Estimate(silence.data()).hz, 0.0);
    const std::vector<float> noise = kwctest::WhiteNoise(silence.size(), 0.5f, 3);
    EXPECT_EQ(yin.Estimate(noise.data()).hz, 0.0);
    EXPECT_EQ(yin.Estimate(nullptr).hz, 0.0);
}

TEST(YinPitch, RefusesRangesWithoutLags) {
    dsp::YinPitch yin;
    EXPECT_FALSE(yin.Configure(0, 1024, 60.0, 1200.0));
    EXPECT_FALSE(yin.Configure(kRate, 4, 60.0, 1200.0));
    EXPECT_FALSE(yin.Configure(kRate, 1024, 500.0, 400.0));
    EXPECT_FALSE(yin.Configure(kRate, 1024, 0.0, 400.0));
    // At 48000 Hz these limits are periods of 2.0001 and 2 samples, which leaves no span of lags
    // to search.
    EXPECT_FALSE(yin.Configure(kRate, 1024, 23999.0, 24000.0));
}

} // namespace
