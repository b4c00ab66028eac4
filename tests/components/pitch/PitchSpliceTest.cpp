#include "components/pitch/PitchSplice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ResampleRun.h"
#include "support/FrequencyMeter.h"
#include "support/Signals.h"

namespace {

using kwc::components::RenderSplicing;
using kwc::components::ResamplerEngine;
using kwc::components::SpliceSettings;
using kwctest::RunMethod;

constexpr double kRate = 48000.0;
// The low-precision splice period at the default 52 Hz: the most an output
// may be off the selection's length by.
constexpr std::int64_t kSplice = 48000 / 52;

SpliceSettings Shifting(double semitones, double precision) {
    SpliceSettings s;
    s.preservePitch = false;
    s.pitchShift = s.finalPitchShift = semitones;
    s.precision = precision;
    s.sampleRate = 48000;
    return s;
}

kwctest::MethodRun Shift(const kwctest::Channels& input, const SpliceSettings& s, std::int64_t first,
                         std::int64_t last) {
    return RunMethod(input, [&](ResamplerEngine& e) { return RenderSplicing(e, s, first, last); });
}

// How far the tone's peak may lie from where it belongs: to 0.5 % at high
// precision; at low precision the fixed segments' phase jumps move a pure
// tone's peak by up to half the splicing frequency, scaled by the ratio.
struct Precision {
    const char* name;
    double value;
    bool inPhase;
};
constexpr Precision kPrecisions[] = {{"low", 0.0, false}, {"high, 32 taps", 1.0, true}, {"high, 64 taps", 2.0, true}};

TEST(PitchSplice, SevenSemitonesUpOrDownMoveAToneByTheirRatioAtTheSameLength) {
    const auto left = kwctest::Sine(440.0, kRate, 100000, 0.5f);
    const auto right = kwctest::Sine(440.0, kRate, 100000, 0.3f, 2.0);
    for (const Precision& precision : kPrecisions) {
        for (double semitones : {7.0, -7.0}) {
            const double ratio = std::exp2(semitones / 12.0);
            const double expected = 440.0 * ratio;
            const double tolerance = precision.inPhase ? expected * 0.005 : 26.0 * std::max(ratio, 1.0);
            const auto run = Shift({left, right}, Shifting(semitones, precision.value), 0, 95999);
            ASSERT_EQ(run.output.size(), 2u);
            for (std::size_t c = 0; c < 2; ++c) {
                const auto& out = run.output[c];
                EXPECT_NEAR(double(out.size()), 96000.0, double(kSplice))
                    << precision.name << ", " << semitones << " semitones";
                ASSERT_TRUE(kwctest::AllFinite(out));
                const std::size_t skip = 3000, frames = out.size() - 2 * skip;
                const double heard = kwctest::StrongestFrequency(out, kRate, expected - 2.0 * tolerance,
                                                                 expected + 2.0 * tolerance, skip, 24000);
                EXPECT_NEAR(heard, expected, tolerance)
                    << precision.name << ", " << semitones << " semitones, channel " << c;
                if (precision.inPhase) {
                    EXPECT_NEAR(kwctest::MeasureFrequency(out, kRate, skip, frames), expected, tolerance)
                        << precision.name << ", " << semitones << " semitones, channel " << c;
                }
                const double levelDb = kwctest::ToDecibels(kwctest::Rms(out.data() + skip, frames) /
                                                           kwctest::Rms(c ? right : left));
                EXPECT_NEAR(levelDb, 0.0, precision.inPhase ? 0.5 : 1.5)
                    << precision.name << ", " << semitones << " semitones";
            }
        }
    }
}

// A glide runs from the initial to the final ratio. Raising the pitch (a
// positive initial shift) pushes through the resampler, whose ratio runs
// linearly over the output: from 12 semitones to 0, the frequency falls
// linearly from 880 Hz to 440 Hz. Lowering it (an initial shift of 0 or less)
// glides the lengthening resampler over the lengthened selection, which the
// splicer then maps back by the stretch law: from 0 to 12 semitones the
// frequency rises from 440 Hz to 880 Hz, faster at first.
TEST(PitchSplice, AGlidingShiftRunsFromTheInitialToTheFinalRatio) {
    const auto tone = kwctest::Sine(440.0, kRate, 100000, 0.5f);
    for (bool rising : {false, true}) {
        SpliceSettings s = Shifting(rising ? 0.0 : 12.0, 2.0);
        s.finalPitchShift = rising ? 12.0 : 0.0;
        s.gliding = true;
        s.duration = 96000;
        const auto run = Shift({tone}, s, 0, 95999);
        const auto& out = run.output[0];
        ASSERT_NEAR(double(out.size()), 96000.0, double(kSplice));
        double previous = rising ? 0.0 : 1e9;
        for (std::size_t at = 1000; at + 8000 <= 95000; at += 10000) {
            const double heard = kwctest::MeasureFrequency(out, kRate, at, 8000);
            if (rising) {
                EXPECT_GT(heard, previous) << "from " << at;
            } else {
                const double t = (double(at) + 4000.0) / 96000.0;
                EXPECT_NEAR(heard, 440.0 * (2.0 - t), 440.0 * (2.0 - t) * 0.005) << "from " << at;
            }
            previous = heard;
        }
        const double start = kwctest::MeasureFrequency(out, kRate, 500, 2000);
        const double end = kwctest::MeasureFrequency(out, kRate, out.size() - 2500, 2000);
        EXPECT_NEAR(rising ? start : end, 440.0, 440.0 * 0.03);
        EXPECT_NEAR(rising ? end : start, 880.0, 880.0 * 0.03);
    }
}

TEST(PitchSplice, AShortSelectionIsShiftedNotLost) {
    const auto tone = kwctest::Sine(440.0, kRate, 5000, 0.5f);
    for (const Precision& precision : kPrecisions) {
        for (double semitones : {5.0, -5.0}) {
            // Fewer frames than a splice: too few for the high-precision splicer.
            const auto run = Shift({tone}, Shifting(semitones, precision.value), 1000, 1599);
            const auto& out = run.output[0];
            EXPECT_NEAR(double(out.size()), 600.0, double(kSplice)) << precision.name << ", " << semitones;
            EXPECT_GT(kwctest::Rms(out), 0.2) << precision.name << ", " << semitones;
            EXPECT_TRUE(kwctest::AllFinite(out));
        }
    }
}

// With Constant Vowels the lattice keeps the spectral envelope; a tone still
// moves by the ratio, and a preview never runs the lattice.
TEST(PitchSplice, ConstantVowelsStillMoveTheTone) {
    const auto tone = kwctest::Sine(440.0, kRate, 30000, 0.5f);
    for (bool previewing : {false, true}) {
        SpliceSettings s = Shifting(7.0, 2.0);
        s.constantVowels = true;
        s.previewing = previewing;
        const auto run = Shift({tone}, s, 0, 23999);
        const auto& out = run.output[0];
        ASSERT_TRUE(kwctest::AllFinite(out));
        const double expected = 440.0 * std::exp2(7.0 / 12.0);
        EXPECT_NEAR(kwctest::StrongestFrequency(out, kRate, expected - 20.0, expected + 20.0, 4000, 16000), expected,
                    expected * 0.005);
    }
}

} // namespace
