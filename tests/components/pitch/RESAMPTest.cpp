#include "components/pitch/RESAMP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ResampleRun.h"
#include "support/FrequencyMeter.h"
#include "support/OfflineFakes.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::RESAMP;
using kwctest::kQualities;
using kwctest::Pull;
using kwctest::Push;
using kwctest::Quality;
using kwctest::RatioSetup;

constexpr double kRate = 48000.0;

RatioSetup PitchRatio(int q, double frequencyRatio) {
    RatioSetup setup;
    setup.q = q;
    // Output-timed ratios are inverse frequency ratios.
    setup.ratio0 = setup.ratio1 = 1.0 / frequencyRatio;
    return setup;
}

// Pulled or pushed with a pitch ratio, a 1 kHz tone comes out at the ratio's
// frequency, with everything else far below it.
TEST(VaryingRatioResampler, PullingAndPushingMoveATonesPitchCleanly) {
    const auto tone = kwctest::Sine(1000.0, kRate, 120000, 0.5f);
    for (const Quality& quality : kQualities) {
        for (double ratio : {0.5, 0.9, 1.1, 2.0}) {
            const RatioSetup setup = PitchRatio(quality.q, ratio);
            const auto pulled = Pull(tone, setup, 40000, 1000, 1000);
            const auto pushed = Push(tone, setup, 80000, 4096);
            const double expected = 1000.0 * ratio;
            for (const auto* out : {&pulled, &pushed}) {
                const char* way = out == &pulled ? "pulled" : "pushed";
                ASSERT_GE(out->size(), 38000u) << way;
                EXPECT_NEAR(kwctest::MeasureFrequency(*out, kRate, 1000, 36000), expected, expected * 0.0005)
                    << quality.name << ", " << way << ", ratio " << ratio;
                EXPECT_LT(kwctest::SpuriousLevelDb(*out, expected, kRate, 1000, 36000), quality.spuriousDb)
                    << quality.name << ", " << way << ", ratio " << ratio;
            }
        }
    }
}

// A tone close to the input's Nyquist frequency, played an octave down and
// slightly up: the sinc kernels keep its images and aliases far below it.
TEST(VaryingRatioResampler, KeepsImagesOfATonesNearNyquistLow) {
    struct Row {
        int q;
        double frequency, ratio, worstDb;
    };
    const Row rows[] = {
        {4, 15000.0, 1.1, -80.0}, {4, 18000.0, 0.5, -75.0}, {4, 20000.0, 0.5, -70.0},
        {2, 15000.0, 1.1, -60.0}, {2, 18000.0, 0.5, -50.0},
    };
    for (const Row& row : rows) {
        const auto tone = kwctest::Sine(row.frequency, kRate, 120000, 0.5f);
        const auto out = Pull(tone, PitchRatio(row.q, row.ratio), 40000, 1000, 1000);
        EXPECT_LT(kwctest::SpuriousLevelDb(out, row.frequency * row.ratio, kRate, 1000, 36000), row.worstDb)
            << "q " << row.q << ", " << row.frequency << " Hz, ratio " << row.ratio;
    }
}

// The output frames do not depend on how they are pulled: requests that
// overlap, re-reading what the resampler still holds, give the same glide.
TEST(VaryingRatioResampler, PulledFramesDoNotDependOnTheRequests) {
    const auto tone = kwctest::Sine(700.0, kRate, 200000, 0.5f);
    for (const Quality& quality : kQualities) {
        RatioSetup glide;
        glide.q = quality.q;
        glide.ratio0 = 1.0;
        glide.ratio1 = 0.5; // the pitch glides up an octave over 60000 output frames
        glide.length = 60000.0;
        const auto straight = Pull(tone, glide, 80000, 1000, 1000);
        const auto overlapping = Pull(tone, glide, 80000, 1000, 370);
        EXPECT_EQ(overlapping, straight) << quality.name;
        // The glide reaches the octave at its end and holds it beyond.
        EXPECT_NEAR(kwctest::MeasureFrequency(straight, kRate, 70000, 9000), 1400.0, 1.0) << quality.name;
    }
}

TEST(VaryingRatioResampler, ReadsOnlyForward) {
    const auto tone = kwctest::Sine(440.0, kRate, 20000, 0.5f);
    kwctest::FakeRun fake({tone});
    auto& engine = fake.engine;
    RESAMP resampler;
    ASSERT_TRUE(resampler.InitForReading(engine, 2, 1.0, 1.0, 100, 10000.0, 500, true, false));
    resampler.PrimeForReading(engine, 100);
    std::vector<float> block(500);
    float* destination[] = {block.data()};
    EXPECT_EQ(resampler.Read(engine, destination, 100, 500), 500);
    const std::vector<float> first = block;
    EXPECT_EQ(resampler.Read(engine, destination, 2100, 500), 500);
    // Frames the resampler no longer holds are refused, and the buffer is left alone.
    block.assign(500, 7.0f);
    EXPECT_EQ(resampler.Read(engine, destination, 100, 500), 0);
    EXPECT_EQ(block[0], 7.0f);
    EXPECT_EQ(resampler.Read(engine, destination, 99, 1), 0);
    // The engine's read position follows the blocks the resampler took.
    EXPECT_GT(engine.position, 2100);
    EXPECT_NEAR(first[200], 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * 300.0 / kRate), 0.02);
}

// Pushed in any pieces, even far longer than the resampler's blocks, the
// output is the same, and every frame pushed comes out once flushed.
TEST(VaryingRatioResampler, PushedOutputDoesNotDependOnThePieces) {
    const auto noise = kwctest::WhiteNoise(70000, 0.5f, 21);
    for (const Quality& quality : kQualities) {
        for (double ratio : {0.75, 1.0, 1.6}) {
            const RatioSetup setup = PitchRatio(quality.q, ratio);
            const auto whole = Push(noise, setup, 60000, 4096, 1000);
            EXPECT_EQ(Push(noise, setup, 60000, 1, 1000), whole) << quality.name << ", ratio " << ratio;
            EXPECT_EQ(Push(noise, setup, 60000, 777, 1000), whole) << quality.name << ", ratio " << ratio;
            EXPECT_EQ(Push(noise, setup, 60000, 60000, 1000), whole) << quality.name << ", ratio " << ratio;
            // One output frame per 1 / ratio input frames pushed.
            EXPECT_NEAR(double(whole.size()), 60000 * setup.ratio0, 1.0) << quality.name;
        }
    }
}

TEST(VaryingRatioResampler, ASignalShorterThanThePrimingStillComesOut) {
    const auto tone = kwctest::Sine(1000.0, kRate, 2000, 0.5f);
    for (const Quality& quality : kQualities) {
        const auto out = Push(tone, PitchRatio(quality.q, 1.0), 60, 60);
        ASSERT_EQ(out.size(), 60u) << quality.name;
        if (quality.q == 0) {
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], tone[i]) << i;
        }
        EXPECT_GT(kwctest::Rms(out), 0.3) << quality.name;
    }
}

TEST(VaryingRatioResampler, WritesOnlyWhileTheRunGoesOn) {
    const auto tone = kwctest::Sine(1000.0, kRate, 20000, 0.5f);
    kwctest::FakeRun fake({tone});
    auto& engine = fake.engine;
    RESAMP resampler;
    ASSERT_TRUE(resampler.InitForWriting(engine, 2, 1.0, 1.0, 0, 20000.0, 2000, true, false));
    const float* source[] = {tone.data()};
    EXPECT_GT(resampler.Write(engine, source, 2000), 0);
    const auto written = engine.framesWritten;
    EXPECT_GT(written, 0);
    engine.stopRequested = true;
    source[0] = tone.data() + 2000;
    EXPECT_GT(resampler.Write(engine, source, 2000), 0); // frames made, none handed on
    EXPECT_EQ(engine.framesWritten, written);
    EXPECT_EQ(fake.writer->Snapshot().FramesTaken(), written);
}

TEST(VaryingRatioResampler, RefusesSetupsItCannotRun) {
    const std::vector<float> silence(100, 0.0f);
    boost::intrusive_ptr<kwctest::SignalReader> reader(new kwctest::SignalReader({silence}));
    boost::intrusive_ptr<kwctest::RecordingWriter> writer(new kwctest::RecordingWriter(1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        int channels, q;
        double ratio0, ratio1, length;
        int extra;
    };
    const Row rows[] = {
        {0, 2, 1.0, 1.0, 100.0, 100},  {33, 2, 1.0, 1.0, 100.0, 100}, {1, 6, 1.0, 1.0, 100.0, 100},
        {1, -1, 1.0, 1.0, 100.0, 100}, {1, 2, 0.0, 1.0, 100.0, 100},  {1, 2, 1.0, -2.0, 100.0, 100},
        {1, 2, nan, 1.0, 100.0, 100},  {1, 2, 1.0, inf, 100.0, 100},  {1, 2, 1.0, 1.0, 0.0, 100},
        {1, 2, 1.0, 1.0, nan, 100},    {1, 2, 1e-9, 1.0, 100.0, 100}, {1, 2, 1.0, 65.0, 100.0, 100},  {1, 2, 1.0, 1.0, 100.0, -1000},
        {1, 2, 1.0, 1.0, 100.0, std::numeric_limits<int>::max()},
    };
    for (const Row& row : rows) {
        kwctest::FakeResamplerEngine engine(*reader, *writer, row.channels);
        for (bool outputTimed : {false, true}) {
            RESAMP resampler;
            EXPECT_FALSE(resampler.InitForReading(engine, row.q, row.ratio0, row.ratio1, 0, row.length, row.extra,
                                                  outputTimed, true))
                << row.channels << " " << row.q << " " << row.ratio0 << " " << row.ratio1 << " " << row.length;
            EXPECT_FALSE(resampler.InitForWriting(engine, row.q, row.ratio0, row.ratio1, 0, row.length, row.extra,
                                                  outputTimed, true));
            // A refused resampler does nothing.
            std::vector<float> block(10, 3.0f);
            float* destination[] = {block.data()};
            const float* source[] = {silence.data()};
            resampler.PrimeForReading(engine, 0);
            EXPECT_EQ(resampler.Read(engine, destination, 0, 10), 0);
            EXPECT_EQ(resampler.Write(engine, source, 10), 0);
            resampler.Flush(engine, 0);
            EXPECT_EQ(block[0], 3.0f);
        }
        EXPECT_EQ(engine.reads, 0);
        EXPECT_EQ(engine.framesWritten, 0);
    }
}

} // namespace
