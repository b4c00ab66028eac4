/*
 * Renders synthetic signals through the varying-speed resampler and checks pitch, length, timing
 * and purity of the result. AtSpeed or a hand-filled settings struct describes the speed law, and
 * RenderSpeed runs it over an inclusive range of input frames and returns the samples with the
 * counts reported. Stretch is given in percent and speed is 100 divided by it, so a stretch of 50
 * plays twice as fast. Several checks repeat for each quality, since the choice of interpolation
 * must not change length or timing.
 */
#include "components/pitch/VaryingSpeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ResampleRun.h"
#include "support/FrequencyMeter.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::VaryingSpeedOutputFrames;
using kwc::components::VaryingSpeedSettings;
using kwctest::AtSpeed;
using kwctest::kQualities;
using kwctest::Quality;
using kwctest::RenderSpeed;

constexpr double kRate = 48000.0;

TEST(VaryingSpeed, ATonePlayedFasterOrSlowerHasTheRightPitchAndNothingElse) {
    const auto tone = kwctest::Sine(1000.0, kRate, 48000, 0.5f);
    for (const Quality& quality : kQualities) {
        for (double speed : {0.5, 0.9, 1.1, 2.0}) {
            // The last frame is inclusive, so 0 to 47999 is the whole second of tone.
            const auto run = RenderSpeed({tone}, AtSpeed(speed, quality.precision), 0, 47999);
            const auto& out = run.output[0];
            const double expected = 1000.0 * speed;
            // Leaves out 1000 frames at both ends, where the interpolation reaches past the
            // signal. Even at speed 2 the output has 24000 frames, so 22000 remain to measure.
            const std::size_t skip = 1000, frames = out.size() - 2 * skip;
            EXPECT_NEAR(kwctest::MeasureFrequency(out, kRate, skip, frames), expected, expected * 0.0005)
                << quality.name << ", speed " << speed;
            // The allowed level of everything but the tone depends on the quality, as a simpler
            // interpolation leaves more behind.
            EXPECT_LT(kwctest::SpuriousLevelDb(out, expected, kRate, skip, frames), quality.spuriousDb)
                << quality.name << ", speed " << speed;
        }
    }
}

TEST(VaryingSpeed, MakesTheOutputLengthOfTheSpeedLaw) {
    const auto tone = kwctest::Sine(440.0, kRate, 100000, 0.5f);
    struct Row {
        double initialStretch, finalStretch;
        bool gliding;
        std::int64_t inputFrames, outputFrames;
    };
    // The length is the mean of both stretches times the input, plus 0.5, cut to a whole number.
    // Gliding from 100 to 50 over 44100 frames gives 0.75 x 44100 = 33075. A single frame at 37 %
    // gives 0.87, so 0 frames, and at 300 % it gives 3.5, so 3.
    const Row rows[] = {
        {50.0, 50.0, false, 44100, 22050},   // speed 2
        {200.0, 200.0, false, 44100, 88200}, // speed 0.5
        {100.0, 50.0, true, 44100, 33075},   // gliding from speed 1 to 2: 0.75 T, rounded
        {100.0, 50.0, true, 44000, 33000},
        {100.0, 50.0, false, 44100, 44100},  // without gliding the initial stretch holds
        {110.0, 90.0, true, 12345, 12345},   // trunc((0.9 + 1.1) x T / 2 + 0.5)
        {37.0, 37.0, false, 1, 0},           // too short for a single output frame
        {300.0, 300.0, false, 1, 3},
    };
    for (const Row& row : rows) {
        VaryingSpeedSettings settings;
        settings.initialStretch = row.initialStretch;
        settings.finalStretch = row.finalStretch;
        settings.gliding = row.gliding;
        settings.duration = row.inputFrames;
        // The tone is longer than any row needs, so it is the range that sets the length here, not
        // the end of the input.
        const auto run = RenderSpeed({tone, tone}, settings, 0, row.inputFrames - 1);
        EXPECT_EQ(run.answered, row.outputFrames) << row.initialStretch << " -> " << row.finalStretch;
        EXPECT_EQ(run.framesWritten, row.outputFrames);
        ASSERT_EQ(run.output.size(), 2u);
        EXPECT_EQ(std::int64_t(run.output[0].size()), row.outputFrames);
        EXPECT_EQ(std::int64_t(run.output[1].size()), row.outputFrames);
        // Takes speeds, not stretches, hence the divisions. Without gliding the initial speed is
        // passed for both ends, because the final stretch must then have no effect.
        EXPECT_EQ(VaryingSpeedOutputFrames(100.0 / row.initialStretch,
                                           100.0 / (row.gliding ? row.finalStretch : row.initialStretch),
                                           row.inputFrames),
                  row.outputFrames);
    }
}

// A pass that starts inside a gliding selection starts at the stretch reached there.
TEST(VaryingSpeed, APassInsideAGlideStartsAtTheStretchReachedThere) {
    const auto tone = kwctest::Sine(1000.0, kRate, 100000, 0.5f);
    VaryingSpeedSettings settings;
    settings.initialStretch = 100.0;
    settings.finalStretch = 50.0;
    settings.gliding = true;
    settings.selectionStart = 0;
    settings.duration = 88200;
    // Starts halfway through the 88200 frames, where a stretch falling from 100 to 50 has reached
    // 75.
    const auto run = RenderSpeed({tone}, settings, 44100, 88199);
    // Speeds 100 / 75 to 2 over the second half.
    EXPECT_EQ(run.answered, VaryingSpeedOutputFrames(100.0 / 75.0, 2.0, 44100));
    // The expected pitch is 1000 / 0.75, about 1333 Hz. It goes on rising during the 1000 frames
    // measured, so the tolerance is 10 Hz; a pass that began again at 100 % would read near 1000
    // Hz.
    EXPECT_NEAR(kwctest::MeasureFrequency(run.output[0], kRate, 0, 1000), 1000.0 * 100.0 / 75.0, 10.0);
}

// The output covers exactly the input: a tone that ends with the selection
// ends with the output, and an impulse lands at its input frame over the speed.
TEST(VaryingSpeed, TheOutputStartsAndEndsWhereTheInputDoes) {
    for (const Quality& quality : kQualities) {
        for (double speed : {0.5, 1.0, 2.0}) {
            const auto impulse = kwctest::Impulse(24000, 4800);
            const auto run = RenderSpeed({impulse}, AtSpeed(speed, quality.precision), 0, 23999);
            // The peak must be at frame 9600, 4800 or 2400 for the three speeds. An interpolation
            // delay left in the output would move it.
            EXPECT_EQ(kwctest::PeakIndex(run.output[0]), std::size_t(4800 / speed)) << quality.name << ", " << speed;

            const auto tone = kwctest::Sine(500.0, kRate, 24000, 0.5f);
            const auto toneRun = RenderSpeed({tone}, AtSpeed(speed, quality.precision), 0, 23999);
            const auto& out = toneRun.output[0];
            const std::size_t tail = 200;
            // Measures 200 frames starting 800 before the end. The slowest tone here is 250 Hz,
            // with a period of 192 frames, so the window holds at least one full period; a full
            // tone reads about 0.354.
            EXPECT_GT(kwctest::Rms(out.data() + out.size() - 4 * tail, tail), 0.3) << quality.name << ", " << speed;
        }
    }
}

TEST(VaryingSpeed, AtSpeedOneCatmullRomGivesBackTheInput) {
    const auto noise = kwctest::WhiteNoise(10000, 0.5f, 7);
    const auto run = RenderSpeed({noise}, AtSpeed(1.0, 0.0), 0, 9999);
    // At speed 1 the output positions fall on input samples, and a Catmull-Rom curve passes
    // through its points, so the result can be compared exactly.
    EXPECT_EQ(run.output[0], noise);
}

// From speed 1 to speed 2: the pitch rises smoothly from 1 kHz to 2 kHz, and
// no sample steps further from the one before than the tone itself can.
TEST(VaryingSpeed, AGlideHasNoStepAboveTheSignalsOwn) {
    const double amplitude = 0.5;
    const auto tone = kwctest::Sine(1000.0, kRate, 96000, float(amplitude));
    for (const Quality& quality : kQualities) {
        VaryingSpeedSettings settings;
        settings.initialStretch = 100.0;
        settings.finalStretch = 50.0;
        settings.gliding = true;
        settings.precision = quality.precision;
        settings.duration = 96000;
        const auto run = RenderSpeed({tone}, settings, 0, 95999);
        const auto& out = run.output[0];
        ASSERT_EQ(out.size(), 72000u);
        // The pitch already moves within these 960 frames, which is why the tolerance is far wider
        // than for a steady speed.
        EXPECT_NEAR(kwctest::MeasureFrequency(out, kRate, 0, 960), 1000.0, 15.0) << quality.name;
        EXPECT_NEAR(kwctest::MeasureFrequency(out, kRate, out.size() - 960, 960), 2000.0, 30.0) << quality.name;
        // A sine of frequency f moves at most 2 A sin(pi f / rate) between samples.
        const double largest = 2.0 * amplitude * std::sin(std::numbers::pi * 2000.0 / kRate) * 1.01;
        // The bound just set is taken at the glide's highest pitch, 2 kHz, and comes to about
        // 0.132 with its 1 % margin. A jump in position between two blocks would show as a larger
        // step.
        double steepest = 0.0;
        for (std::size_t i = 1; i < out.size(); ++i)
            steepest = std::max(steepest, double(std::fabs(out[i] - out[i - 1])));
        EXPECT_LT(steepest, largest) << quality.name;
        EXPECT_TRUE(kwctest::AllFinite(out));
    }
}

TEST(VaryingSpeed, StopsBetweenBlocksOnceTheRunIsCancelled) {
    const auto tone = kwctest::Sine(440.0, kRate, 200000, 0.5f);
    // The last argument cancels the run after 5000 frames. The block under way is still finished,
    // so the count ends on a whole number of blocks.
    const auto run = RenderSpeed({tone, tone}, AtSpeed(1.0, 2.0), 0, 199999, 5000);
    // Stereo blocks are 3050 frames: the block that passed 5000 is the last.
    EXPECT_EQ(run.framesWritten, 6100);
    // The answer reports what was written, not the 200000 frames that were planned.
    EXPECT_EQ(run.answered, 6100);
    EXPECT_EQ(run.output[0].size(), 6100u);
}

TEST(VaryingSpeed, RefusesStretchesThatAreNotPositiveAndFinite) {
    const auto tone = kwctest::Sine(440.0, kRate, 1000, 0.5f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double stretch : {0.0, -50.0, nan, inf}) {
        VaryingSpeedSettings settings;
        settings.finalStretch = stretch;
        // Needed for the first half of each round: without gliding the final stretch is not used,
        // and a bad one would go unnoticed.
        settings.gliding = true;
        settings.duration = 1000;
        const auto run = RenderSpeed({tone}, settings, 0, 999);
        EXPECT_EQ(run.answered, 0) << stretch;
        EXPECT_TRUE(run.output[0].empty()) << stretch;
        // Now the bad value moves to the start of the glide and the end becomes valid, so both
        // ends are checked separately.
        settings.initialStretch = stretch;
        settings.finalStretch = 100.0;
        EXPECT_EQ(RenderSpeed({tone}, settings, 0, 999).answered, 0) << stretch;
    }
    // An empty range.
    EXPECT_EQ(RenderSpeed({tone}, AtSpeed(1.0, 2.0), 10, 9).answered, 0);
}

// Input samples that are not numbers are silence: nothing but finite output,
// and once they have passed the output is what it would have been without them.
TEST(VaryingSpeed, NonFiniteInputIsPlayedAsSilence) {
    const auto clean = kwctest::Sine(1000.0, kRate, 48000, 0.5f);
    auto dirty = clean;
    // One lone bad sample and, below, a run of 100, so that the interpolation meets both a single
    // gap and stretches made up of nothing else.
    dirty[10000] = std::numeric_limits<float>::quiet_NaN();
    for (int i = 20000; i < 20100; ++i) dirty[i] = std::numeric_limits<float>::infinity();
    for (const Quality& quality : kQualities) {
        const auto settings = AtSpeed(1.1, quality.precision);
        const auto expected = RenderSpeed({clean}, settings, 0, 47999).output[0];
        const auto out = RenderSpeed({dirty}, settings, 0, 47999).output[0];
        ASSERT_TRUE(kwctest::AllFinite(out)) << quality.name;
        // Input frame 21000 lies 900 frames behind the last bad sample, beyond the interpolation's
        // reach, and is played at output frame 19090.
        const std::size_t after = std::size_t(21000 / 1.1);
        // Exact equality shows that nothing of the bad samples is carried on from one output frame
        // to later ones.
        for (std::size_t i = after; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << quality.name << ", " << i;
    }
}

} // namespace
