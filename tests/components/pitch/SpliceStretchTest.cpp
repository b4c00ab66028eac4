#include "components/pitch/SpliceStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ResampleRun.h"
#include "components/pitch/PitchSplice.h"
#include "support/FrequencyMeter.h"
#include "support/Signals.h"

namespace {

using kwc::components::ResamplerEngine;
using kwc::components::SpliceSettings;
using kwctest::Channels;
using kwctest::MethodRun;
using kwctest::RunMethod;

constexpr double kRate = 48000.0;

SpliceSettings Stretching(double percent, double precision, std::int32_t rate = 48000) {
    SpliceSettings s;
    s.initialStretch = s.finalStretch = percent;
    s.precision = precision;
    s.sampleRate = rate;
    return s;
}

// The splice period at the default 52 Hz, the most the low-precision
// stretcher may be off the length law by.
constexpr std::int64_t kSplice = 48000 / 52;

// The high-precision splicer joins its windows in phase: a tone keeps its
// frequency to 0.5 %, even as a zero-crossing counter reads it. The
// low-precision one lays fixed segments at fixed places, so each joint jumps
// by the same fraction of the tone's period and the tone's peak moves by that
// fraction of the splicing frequency (up to half of 52 Hz); the crossfades
// between unaligned phases also lower the level a little.
struct Precision {
    const char* name;
    double value;
    double pitchHz;  // how far the strongest frequency may lie from the tone's
    double levelDb;  // how far from the tone's level the output may be
};
constexpr Precision kPrecisions[] = {
    {"low", 0.0, 26.0, 1.5}, {"high, 32 taps", 1.0, 440.0 * 0.005, 0.5}, {"high, 64 taps", 2.0, 440.0 * 0.005, 0.5}};

MethodRun Stretch(const Channels& input, const SpliceSettings& s, std::int64_t first, std::int64_t last) {
    return RunMethod(input, [&](ResamplerEngine& e) { return kwc::components::RenderSplicing(e, s, first, last); });
}

TEST(SpliceStretch, AToneStretchedKeepsItsPitchAndTakesTheStretchedLength) {
    // The tone goes on after the selection, as a file does around one.
    const auto left = kwctest::Sine(440.0, kRate, 100000, 0.5f);
    const auto right = kwctest::Sine(440.0, kRate, 100000, 0.25f, 1.0);
    for (const Precision& precision : kPrecisions) {
        for (double percent : {50.0, 67.0, 150.0, 200.0}) {
            const auto run = Stretch({left, right}, Stretching(percent, precision.value), 0, 95999);
            const auto expected = static_cast<std::int64_t>(std::trunc(96000 * percent / 100.0 + 0.5));
            ASSERT_EQ(run.output.size(), 2u);
            for (std::size_t c = 0; c < 2; ++c) {
                const auto& out = run.output[c];
                EXPECT_EQ(std::int64_t(out.size()), expected) << precision.name << ", " << percent << " %";
                ASSERT_TRUE(kwctest::AllFinite(out));
                const std::size_t skip = 2000, frames = out.size() - 2 * skip;
                const double heard = kwctest::StrongestFrequency(out, kRate, 440.0 - 2.0 * precision.pitchHz,
                                                                 440.0 + 2.0 * precision.pitchHz, skip, 24000);
                EXPECT_NEAR(heard, 440.0, precision.pitchHz)
                    << precision.name << ", " << percent << " %, channel " << c;
                if (precision.value >= 0.8) {
                    EXPECT_NEAR(kwctest::MeasureFrequency(out, kRate, skip, frames), 440.0, 440.0 * 0.005)
                        << precision.name << ", " << percent << " %, channel " << c;
                }
                // No clicks at the joints: no step beyond the tone's own steepest.
                const auto& in = c ? right : left;
                EXPECT_LT(kwctest::LargestStep(out, 1, out.size()), 1.2 * kwctest::LargestStep(in, 1, in.size()))
                    << precision.name << ", " << percent << " %, channel " << c;
                // No dropouts: the level stays that of the tone.
                const double level = kwctest::Rms(out.data() + skip, frames) / kwctest::Rms(c ? right : left);
                EXPECT_NEAR(kwctest::ToDecibels(level), 0.0, precision.levelDb)
                    << precision.name << ", " << percent << " %";
            }
        }
    }
}

} // namespace

namespace {

using kwc::components::kSpliceRefused;
using kwc::components::SpliceStretch;
using kwc::components::SpliceStretchPrecise;

// The writer gets exactly the frames of the length law, all finite, from
// every splicer, including selections shorter than a splice, which the
// high-precision splicer cannot take and the low-precision one passes on.
TEST(SpliceStretch, TheWriterGetsExactlyTheFramesOfTheLengthLaw) {
    const auto noise = kwctest::WhiteNoise(200000, 0.5f, 7);
    const auto other = kwctest::WhiteNoise(200000, 0.5f, 8);
    struct Row {
        double initial, final;
        bool gliding;
        std::int64_t frames, expected;
    };
    const Row rows[] = {
        {100.0, 100.0, false, 44100, 44100}, // N = T
        {200.0, 200.0, false, 44100, 88200}, // N = 2 T
        {12.5, 12.5, false, 44100, 5513},
        {800.0, 800.0, false, 20000, 160000},
        {100.0, 200.0, true, 44100, 66150},  // gliding: T (r0 + r1) / 2
        {150.0, 50.0, true, 30001, 30001},
        {100.0, 200.0, false, 44100, 44100}, // without gliding the initial stretch holds
        {100.0, 100.0, false, 847, 847},     // shorter than the 848-frame splice
        {150.0, 150.0, false, 800, 1200},
        {33.0, 33.0, false, 600, 198},
        {200.0, 200.0, false, 1, 2},
        {100.0, 100.0, false, 849, 849},     // one segment and a frame
        {67.0, 67.0, false, 1697, 1137},
    };
    for (const Precision& precision : kPrecisions) {
        for (const Row& row : rows) {
            SpliceSettings s = Stretching(row.initial, precision.value, 44100);
            s.finalStretch = row.final;
            s.gliding = row.gliding;
            s.duration = row.frames;
            const auto run = Stretch({noise, other}, s, 0, row.frames - 1);
            EXPECT_EQ(run.answered, 0);
            EXPECT_EQ(run.framesWritten, row.expected) << precision.name << ", " << row.initial << " -> " << row.final
                                                       << " over " << row.frames;
            ASSERT_EQ(run.output.size(), 2u);
            for (const auto& channel : run.output) {
                EXPECT_EQ(std::int64_t(channel.size()), row.expected);
                EXPECT_TRUE(kwctest::AllFinite(channel));
            }
        }
    }
}

TEST(SpliceStretch, ASelectionShorterThanASpliceComesThroughUnchanged) {
    const auto tone = kwctest::Sine(440.0, 44100.0, 5000, 0.5f);
    // 52 Hz at 44100 Hz: a splice of 848 frames.
    for (const Precision& precision : kPrecisions) {
        const auto run = Stretch({tone}, Stretching(100.0, precision.value, 44100), 1000, 1799);
        ASSERT_EQ(run.output[0].size(), 800u) << precision.name;
        for (std::size_t i = 0; i < 800; ++i) ASSERT_EQ(run.output[0][i], tone[1000 + i]) << precision.name;
    }
    // Stretched, it goes on with what follows it, without a jump.
    const auto run = Stretch({tone}, Stretching(150.0, 0.0, 44100), 1000, 1799);
    ASSERT_EQ(run.output[0].size(), 1200u);
    for (std::size_t i = 0; i < 1200; ++i) ASSERT_EQ(run.output[0][i], tone[1000 + i]);
}

TEST(SpliceStretch, TheHighPrecisionSplicerRefusesWhatFewerThanTwoWindowsCover) {
    const auto tone = kwctest::Sine(440.0, 44100.0, 5000, 0.5f);
    // trunc(800 x 52 / 44100 + 0.5) = 1 window.
    const auto refused = RunMethod({tone}, [](ResamplerEngine& e) {
        return SpliceStretchPrecise(e, Stretching(100.0, 2.0, 44100), 0, 799, 0);
    });
    EXPECT_EQ(refused.answered, kSpliceRefused);
    EXPECT_EQ(refused.framesWritten, 0);
    // Two windows fit 1300 frames.
    const auto taken = RunMethod({tone}, [](ResamplerEngine& e) {
        return SpliceStretchPrecise(e, Stretching(100.0, 2.0, 44100), 0, 1299, 0);
    });
    EXPECT_EQ(taken.answered, 0);
    EXPECT_EQ(taken.framesWritten, 1300);
}

TEST(SpliceStretch, StopsSoonAfterTheRunStops) {
    const auto noise = kwctest::WhiteNoise(96000, 0.5f);
    for (const Precision& precision : kPrecisions) {
        const auto s = Stretching(200.0, precision.value);
        const auto run = RunMethod(
            {noise, noise}, [&](ResamplerEngine& e) { return kwc::components::RenderSplicing(e, s, 0, 95999); },
            20000);
        EXPECT_GE(run.framesWritten, 20000) << precision.name;
        // At most one more splice, or one more piece of the window accumulator.
        EXPECT_LT(run.framesWritten, 20000 + 240000 / 8) << precision.name;
        EXPECT_LE(std::int64_t(run.output[0].size()), run.framesWritten);
    }
}

// A glide from 100 % to 200 % takes T x 1.5 frames, and a pass that starts
// halfway starts at the 150 % reached there.
TEST(SpliceStretch, AGlideKeepsThePitchAndAPassInsideItStartsWhereItGot) {
    const auto tone = kwctest::Sine(440.0, kRate, 96000, 0.5f);
    SpliceSettings s = Stretching(100.0, 2.0);
    s.finalStretch = 200.0;
    s.gliding = true;
    s.duration = 96000;
    const auto whole = Stretch({tone}, s, 0, 95999);
    ASSERT_EQ(whole.output[0].size(), 144000u);
    const auto& out = whole.output[0];
    for (std::size_t start : {2000u, 70000u, 120000u})
        EXPECT_NEAR(kwctest::MeasureFrequency(out, kRate, start, 20000), 440.0, 440.0 * 0.005) << "from " << start;

    const auto inside = Stretch({tone}, s, 48000, 95999);
    EXPECT_EQ(inside.framesWritten, 84000); // 48000 x (1.5 + 2) / 2
}

TEST(SpliceStretch, NonFiniteInputSamplesComeOutAsSilenceOnly) {
    auto tone = kwctest::Sine(440.0, kRate, 48000, 0.5f);
    const auto clean = tone;
    tone[10000] = std::numeric_limits<float>::quiet_NaN();
    tone[20000] = std::numeric_limits<float>::infinity();
    for (std::size_t i = 30000; i < 30100; ++i) tone[i] = -std::numeric_limits<float>::infinity();
    for (const Precision& precision : kPrecisions) {
        for (double percent : {50.0, 150.0}) {
            const auto run = Stretch({tone}, Stretching(percent, precision.value), 0, 47999);
            ASSERT_TRUE(kwctest::AllFinite(run.output[0])) << precision.name << ", " << percent << " %";
            EXPECT_LE(kwctest::Peak(run.output[0]), 0.5 + 1e-3) << precision.name << ", " << percent << " %";
        }
    }
    // The low-precision splicer lays the same segments as without them:
    // only the splices that hold them differ.
    const auto dirty = Stretch({tone}, Stretching(150.0, 0.0), 0, 47999).output[0];
    const auto reference = Stretch({clean}, Stretching(150.0, 0.0), 0, 47999).output[0];
    ASSERT_EQ(dirty.size(), reference.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < dirty.size(); ++i) differing += dirty[i] != reference[i];
    EXPECT_GT(differing, 0u);
    EXPECT_LT(differing, 3u * 2u * 3u * std::size_t(kSplice)); // three places, each in a splice or two, repeated
}

} // namespace
