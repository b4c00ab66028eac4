// The Graphic Phase Shifter as the host drives it: a 0 degree curve is a
// pure delay, a flat curve shifts every tone by the same angle at unchanged
// level, Channel picks the shifted channel while the other is only delayed,
// odd quarter sizes work like even ones, and its settings survive a save and
// load while malformed chunks are refused.
#include "components/filters/GraphicPhaseShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::GraphicPhaseShifter;
using ShifterPtr = boost::intrusive_ptr<GraphicPhaseShifter>;

constexpr float kRate = 48000.0f;

// The scale runs downwards, from 360 degrees at 0 to -360 at 1. So 0 degrees is 0.5, 90 degrees is
// 270 / 720 = 0.375 and 180 degrees is 0.25.
float Normalized(float degrees) { return (360.0f - degrees) / 720.0f; }

// The parameter holds the count divided by 128, so two pairs read 0.015625. Rounding keeps a small
// float error from losing a pair.
int PairCount(const GraphicPhaseShifter& shifter) {
    return static_cast<int>(std::lround(shifter.GetParameter(GraphicPhaseShifter::kNumberOfPairs) * 128.0f));
}

// Maps sizes 32 to 65536 onto 0..1. 4096 becomes 4064 / 65504, about 0.062.
void SetSize(GraphicPhaseShifter& shifter, int size) {
    shifter.SetParameterAutomated(GraphicPhaseShifter::kFFTSize, static_cast<float>(size - 32) / 65504.0f);
}

// A flat curve of `degrees` over the whole axis.
void Flat(GraphicPhaseShifter& shifter, float degrees) {
    // X and Y alternate from kFirstX on, so pair 1 has its Y at kFirstX + 3. Only the pairs now in
    // use are written, and their X values stay as they are.
    for (int pair = 0; pair < PairCount(shifter); ++pair)
        shifter.SetParameterAutomated(GraphicPhaseShifter::kFirstX + 2 * pair + 1, Normalized(degrees));
}

// Everything is set before Resume, so the first block already runs with the wanted curve.
// `channel` is on a scale of 0 to 33, and fullTurn chooses whether a turn is 360 or 720 degrees.
ShifterPtr Prepared(int size = 4096, float degrees = 0.0f, int channel = 0, bool fullTurn = true) {
    ShifterPtr shifter(new GraphicPhaseShifter);
    shifter->SetSampleRate(kRate);
    // 4096 is not written at all, so a plain call tests the size that a new component holds.
    if (size != 4096) SetSize(*shifter, size);
    shifter->SetParameterAutomated(GraphicPhaseShifter::kChannel, static_cast<float>(channel) / 33.0f);
    shifter->SetParameterAutomated(GraphicPhaseShifter::kVerticalRange, fullTurn ? 1.0f : 0.0f);
    Flat(*shifter, degrees);
    shifter->Resume();
    return shifter;
}

// Phase in degrees of the tone at `hz` in signal[start, start + frames), by
// a least-squares fit of a cosine and a sine.
double PhaseDeg(const std::vector<float>& signal, double hz, std::size_t start, std::size_t frames) {
    // The sums of the normal equations for x = a cos w + b sin w. Solving for both at once stays
    // exact even when the window holds no whole number of cycles, where the cross term cs is not
    // zero.
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Time counts from the start of the window, so the phase is relative to `start`. Two
        // results can be compared only if the difference between their starts is accounted for.
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        const double c = std::cos(w), s = std::sin(w), x = signal[start + i];
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x * c;
        xs += x * s;
    }
    // Zero at 0 Hz, where every sine term vanishes, so hz has to lie strictly between 0 and
    // Nyquist.
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det;
    const double b = (xs * cc - xc * cs) / det;
    // a cos w + b sin w equals A cos(w + phase) with a = A cos(phase) and b = -A sin(phase), hence
    // the minus sign. A pure sine has a = 0 and b = 1 and gives -90 degrees.
    return std::atan2(-b, a) * 180.0 / std::numbers::pi;
}

// How far the output lags the input at `hz`, in degrees (−180 .. 180], and
// its level against the input's, in dB, once the delay has been allowed for.
struct Shift {
    // Positive when the output is behind the input.
    double degrees;
    double gainDb;
};
Shift Measure(const std::vector<float>& in, const std::vector<float>& out, double hz, int delay) {
    // Frame 20000 lies well past the filling of the filters at the sizes measured here. The output
    // must hold at least 28000 frames plus the delay.
    const std::size_t start = 20000;
    const std::size_t frames = 8000;
    // The output window starts `delay` frames later, so a pure delay gives a lag of 0 and only the
    // added phase is left. The difference of two angles can leave the range: -170 - 100 = -270 is
    // wrapped to 90.
    double lag = PhaseDeg(in, hz, start, frames) - PhaseDeg(out, hz, start + static_cast<std::size_t>(delay), frames);
    while (lag <= -180.0) lag += 360.0;
    while (lag > 180.0) lag -= 360.0;
    const double level = kwctest::ToneAmplitude(out, hz, kRate, start + static_cast<std::size_t>(delay), frames) /
                         kwctest::ToneAmplitude(in, hz, kRate, start, frames);
    return {lag, kwctest::ToDecibels(level)};
}

// The largest difference between out[i + delay] and in[i], in dB of the
// input's peak.
double DelayedCopyErrorDb(const std::vector<float>& in, const std::vector<float>& out, int delay) {
    double largest = 0.0;
    // Stops where the delayed index would run past the output, so the last `delay` input frames
    // are not compared.
    for (std::size_t i = 0; i + static_cast<std::size_t>(delay) < out.size(); ++i)
        largest = std::max(largest, std::fabs(double(out[i + static_cast<std::size_t>(delay)]) - in[i]));
    // The tiny addend keeps the logarithm finite when the copy is exact. The input must not be
    // silent, since its peak is the divisor.
    return kwctest::ToDecibels(largest / kwctest::Peak(in) + 1e-300);
}

// The two channels carry different noise, so a swap or a mix of channels shows up as an error.
kwctest::Channels Noise(std::size_t frames) {
    return {kwctest::WhiteNoise(frames, 0.5f, 3), kwctest::WhiteNoise(frames, 0.5f, 4)};
}

TEST(GraphicPhaseShifterSound, TheDefaultCurveIsADelayOfTheReportedLatency) {
    // 4100 has an odd quarter, 1025, and 32 is the smallest size the parameter can hold.
    for (int size : {4096, 4100, 32}) {
        ShifterPtr shifter = Prepared(size);
        const int delay = shifter->GetInitialDelay();
        // Both fixed delays equal seven eighths of the size plus one: 3584 + 1 here and 28 + 1 for
        // size 32.
        if (size == 4096) {
            EXPECT_EQ(delay, 3585);
        }
        if (size == 32) {
            EXPECT_EQ(delay, 29);
        }
        const kwctest::Channels in = Noise(static_cast<std::size_t>(3 * delay + 5000));
        const kwctest::Channels out = kwctest::ProcessBlocks(*shifter, in, 1000);
        // -100 dB is a hundred-thousandth of the input's peak, which leaves room for rounding in
        // the filter but not for a delay that is one frame off.
        for (int c = 0; c < 2; ++c)
            EXPECT_LT(DelayedCopyErrorDb(in[c], out[c], delay), -100.0) << "size " << size << ", channel " << c;
    }
}

TEST(GraphicPhaseShifterSound, AFlatCurveShiftsEveryToneByItsAngleAtTheSameLevel) {
    struct Case {
        int size;
        bool fullTurn;
        double lagDegrees;
    };
    // A curve of 90 degrees is a quarter turn when a turn is 360 degrees
    // and an eighth when it is 720; a quarter of 4100 is odd.
    const Case cases[] = {{4096, true, 90.0}, {4096, false, 45.0}, {4100, true, 90.0}};
    for (const Case& c : cases) {
        ShifterPtr shifter = Prepared(c.size, 90.0f, 0, c.fullTurn);
        const int delay = shifter->GetInitialDelay();
        // Ten steps of the rate divided by a quarter of the size: 48000 / 1024 × 10 = 468.75 Hz
        // for 4096. The tones scale with the size so that the lowest stays clear of 0 Hz.
        const double lowest = 10.0 * kRate / (c.size / 4);
        for (double hz : {lowest, 1000.0, 3000.0, 7500.0, 15000.0, 0.9 * kRate / 2}) {
            const std::vector<float> tone = kwctest::Sine(hz, kRate, 40000, 0.5f);
            const kwctest::Channels out = kwctest::ProcessBlocks(*shifter, {tone, tone}, 4096);
            for (int ch = 0; ch < 2; ++ch) {
                const Shift shift = Measure(tone, out[static_cast<std::size_t>(ch)], hz, delay);
                EXPECT_NEAR(shift.degrees, c.lagDegrees, 1.0) << c.size << " at " << hz << " Hz, channel " << ch;
                EXPECT_NEAR(shift.gainDb, 0.0, 0.1) << c.size << " at " << hz << " Hz, channel " << ch;
            }
            shifter->Resume();
        }
    }
}

TEST(GraphicPhaseShifterSound, ChannelChoosesWhichChannelIsShiftedAndTheOtherIsOnlyDelayed) {
    struct Case {
        int channel;
        bool firstShifted;
        bool secondShifted;
    };
    // 1 and 2 name a single channel and 0 means both. 5 names a channel that a stereo signal
    // doesn't have, and both are shifted then too.
    const Case cases[] = {{1, true, false}, {2, false, true}, {0, true, true}, {5, true, true}};
    const double hz = 1000.0;
    const std::vector<float> tone = kwctest::Sine(hz, kRate, 40000, 0.5f);
    for (const Case& c : cases) {
        ShifterPtr shifter = Prepared(4096, 90.0f, c.channel);
        const int delay = shifter->GetInitialDelay();
        const kwctest::Channels out = kwctest::ProcessBlocks(*shifter, {tone, tone}, 512);
        const bool shifted[2] = {c.firstShifted, c.secondShifted};
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float>& o = out[static_cast<std::size_t>(ch)];
            if (shifted[ch]) {
                EXPECT_NEAR(Measure(tone, o, hz, delay).degrees, 90.0, 1.0) << "Channel " << c.channel << ", " << ch;
            } else {
                // Compared sample by sample and not by phase, with a limit 20 dB stricter than for
                // the default curve, because this channel is only delayed.
                EXPECT_LT(DelayedCopyErrorDb(tone, o, delay), -120.0) << "Channel " << c.channel << ", " << ch;
            }
        }
    }
}

TEST(GraphicPhaseShifterSound, TheLogarithmicAxisReadsTheCurveTenOctavesBelowNyquist) {
    EXPECT_DOUBLE_EQ(GraphicPhaseShifter::LogAxisPosition(1.0, 2.0, 0.0, 1.0), 1.0);
    // The ten octaves below Nyquist fill the axis from 1/1024 to 1. Half of Nyquist is one octave
    // down, so it lies nine tenths of the way along: 1/1024 + 0.9 × 1023/1024, about 0.9001.
    EXPECT_NEAR(GraphicPhaseShifter::LogAxisPosition(0.5, 2.0, 0.0, 1.0), 0.9 * 1023.0 / 1024.0 + 1.0 / 1024.0,
                1e-12);
    EXPECT_NEAR(GraphicPhaseShifter::LogAxisPosition(1.0 / 1024.0, 2.0, 0.0, 1.0), 1.0 / 1024.0, 1e-12);

    // 0 degrees up to X = 0.85, 90 degrees from X = 0.95 on. On a
    // logarithmic axis 12 kHz (half of Nyquist) sits at X = 0.9 (45 degrees
    // between them); on a linear one at 0.5 (0 degrees).
    for (bool linear : {false, true}) {
        ShifterPtr shifter = Prepared(4096, 0.0f, 0);
        shifter->SetParameterAutomated(GraphicPhaseShifter::kScale, linear ? 1.0f : 0.0f);
        // The ramp climbs 90 degrees within a tenth of the axis, so 0.01 in X is worth 9 degrees.
        // The tolerance of 2 degrees thus pins the position to about 0.002.
        const float pairs[][2] = {{0.0f, 0.0f}, {0.85f, 0.0f}, {0.95f, 90.0f}, {1.0f, 90.0f}};
        for (int i = 0; i < 4; ++i) {
            shifter->SetParameterAutomated(GraphicPhaseShifter::kFirstX + 2 * i, pairs[i][0]);
            shifter->SetParameterAutomated(GraphicPhaseShifter::kFirstX + 2 * i + 1, Normalized(pairs[i][1]));
        }
        // The count is raised only after all four pairs have been written, so the two added ones
        // come into use with their values in place.
        shifter->SetParameterAutomated(GraphicPhaseShifter::kNumberOfPairs, 4.0f / 128.0f);
        const std::vector<float> tone = kwctest::Sine(12000.0, kRate, 40000, 0.5f);
        const kwctest::Channels out = kwctest::ProcessBlocks(*shifter, {tone, tone}, 4096);
        EXPECT_NEAR(Measure(tone, out[0], 12000.0, shifter->GetInitialDelay()).degrees, linear ? 0.0 : 45.0, 2.0)
            << (linear ? "linear" : "logarithmic");
    }
}

TEST(GraphicPhaseShifterSettings, AChunkRoundTripReproducesTheOutput) {
    // Size, angle and channel all differ from what Prepared uses by default, and the next line
    // gives the second pair its own angle, so a field missing from the chunk would show in the
    // output.
    ShifterPtr source = Prepared(2048, 60.0f, 2);
    source->SetParameterAutomated(GraphicPhaseShifter::kFirstX + 3, Normalized(-30.0f));
    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveChunkData(saved));
    // Eleven leading fields of 4 bytes, then an X and a Y of 4 bytes for each pair: 44 + 16 = 60
    // bytes for two pairs.
    EXPECT_EQ(saved.GetChunkData().size(), static_cast<std::size_t>(44 + 8 * PairCount(*source)));

    ShifterPtr target(new GraphicPhaseShifter);
    target->SetSampleRate(kRate);
    ASSERT_TRUE(target->LoadChunkData(saved));
    EXPECT_EQ(target->GetParameter(GraphicPhaseShifter::kLock), 0.0f);
    kwc::PresetData again;
    ASSERT_TRUE(target->SaveChunkData(again));
    EXPECT_EQ(again.GetChunkData(), saved.GetChunkData());
    // Both are resumed after the load, so they start alike and their outputs can be compared for
    // exact equality.
    source->Resume();
    target->Resume();
    const kwctest::Channels in = Noise(30000);
    EXPECT_EQ(kwctest::ProcessBlocks(*source, in, 333), kwctest::ProcessBlocks(*target, in, 333));
}

TEST(GraphicPhaseShifterSettings, AMalformedChunkIsRefusedAndChangesNothing) {
    ShifterPtr shifter = Prepared(2048, 45.0f, 1);
    kwc::PresetData before;
    ASSERT_TRUE(shifter->SaveChunkData(before));
    // The chunk is viewed as floats so that single fields can be replaced. Index 3 is Channel, 10
    // the number of pairs, 11 the first X and 12 the first Y.
    std::vector<float> good(before.GetChunkData().size() / 4);
    std::memcpy(good.data(), before.GetChunkData().data(), good.size() * 4);
    // Packs the floats into a preset and drops `cut` bytes from the end. Cutting all but 40 bytes
    // ends inside the 44 bytes of leading fields, and cutting 4 loses the last Y.
    auto chunk = [](std::vector<float> floats, std::size_t cut) {
        kwc::PresetData preset;
        std::vector<std::uint8_t> bytes(floats.size() * 4);
        std::memcpy(bytes.data(), floats.data(), bytes.size());
        bytes.resize(bytes.size() - cut);
        preset.SetChunkData(bytes.data(), bytes.size());
        return preset;
    };
    // Changes one field in a copy, so each case differs from the good chunk in a single place.
    auto with = [&](std::size_t at, float v) {
        std::vector<float> f = good;
        f[at] = v;
        return f;
    };
    const std::pair<const char*, kwc::PresetData> cases[] = {
        {"cut inside the leading fields", chunk(good, good.size() * 4 - 40)},
        {"cut inside the pairs", chunk(good, 4)},
        {"129 pairs", chunk(with(10, 129.0f), 0)},
        {"a Y that is not a number", chunk(with(12, std::numeric_limits<float>::quiet_NaN()), 0)},
        {"a Channel above 1", chunk(with(3, 2.0f), 0)},
    };
    // Saving again after each refusal shows that nothing was taken over in part, and it leaves the
    // next case the same starting point.
    for (const auto& [what, preset] : cases) {
        EXPECT_FALSE(shifter->LoadChunkData(preset)) << what;
        kwc::PresetData after;
        ASSERT_TRUE(shifter->SaveChunkData(after));
        EXPECT_EQ(after.GetChunkData(), before.GetChunkData()) << what;
    }
    // No pairs: the closing pair is 0 degrees.
    std::vector<float> none(good.begin(), good.begin() + 11);
    // The chunk ends after its eleven fields and states a count of 0. It is accepted, and the
    // component then holds one pair at 0.5, which is 0 degrees.
    none[10] = 0.0f;
    ASSERT_TRUE(shifter->LoadChunkData(chunk(none, 0)));
    EXPECT_EQ(PairCount(*shifter), 1);
    EXPECT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFirstX + 1), 0.5f);
}

TEST(GraphicPhaseShifterSettings, TheComponentStartsAtItsOwnRateAndKeepsItsCurveOnANewOne) {
    ShifterPtr shifter(new GraphicPhaseShifter);
    // Nyquist is 192 kHz at this rate, so the first X of 20 / 192000 stands for 20 Hz.
    EXPECT_EQ(shifter->GetSampleRate(), 384000.0f);
    EXPECT_EQ(PairCount(*shifter), 2);
    EXPECT_FLOAT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFirstX), 20.0f / 192000.0f);
    EXPECT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFirstX + 2), 1.0f);
    EXPECT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFirstX + 1), 0.5f);
    shifter->SetSampleRate(44100.0f);
    // The point stays at 20 Hz and its X is worked out again for the new Nyquist: 20 / 22050,
    // about 0.0009. The last point stays at the end of the axis.
    EXPECT_FLOAT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFirstX), 20.0f / 22050.0f);
    EXPECT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFirstX + 2), 1.0f);
    EXPECT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFrequencyEnd), 1.0f);
    // FrequencyStart has a different divisor from X: Nyquist less 20, so 22030 and not 22050.
    EXPECT_FLOAT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFrequencyStart), 20.0f / (22050.0f - 20.0f));
}

TEST(GraphicPhaseShifterSettings, ParametersHoldWhatTheyMean) {
    ShifterPtr shifter = Prepared();
    // 128 pairs take 256 of these, which leaves 11 other parameters. The count covers every
    // possible pair and not just the two in use.
    EXPECT_EQ(shifter->GetParameterCount(), 267);
    shifter->SetParameterAutomated(GraphicPhaseShifter::kFirstX + 1, 0.25f);
    EXPECT_EQ(shifter->GetParameter(GraphicPhaseShifter::kFirstX + 1), 0.25f);
    // 360 - 0.25 × 720 = 180. The comparison is exact because all these values are exact in a
    // float.
    EXPECT_EQ(shifter->GetParameterInfo(GraphicPhaseShifter::kFirstX + 1)->FromNormalized(0.25f), 180.0f);
    // A Channel between two steps drops to the lower one: 2.7 is stored as 2, where rounding would
    // give 3.
    shifter->SetParameterAutomated(GraphicPhaseShifter::kChannel, 2.7f / 33.0f);
    EXPECT_FLOAT_EQ(shifter->GetParameter(GraphicPhaseShifter::kChannel), 2.0f / 33.0f);
    EXPECT_EQ(shifter->GetNumFactoryPresets(), 0);
    EXPECT_TRUE(shifter->GetFactoryPresetName(0).empty());
    // The vector starts with one element, so its size shows that a call returning 0 also leaves
    // the caller's data alone.
    std::vector<float> curve = {1.0f};
    EXPECT_EQ(shifter->GetCurveData(0, 100, curve), 0u);
    EXPECT_EQ(curve.size(), 1u);
    // The buses stay stereo whatever the host asks for.
    kwctest::Configure(*shifter, 6);
    EXPECT_EQ(shifter->GetNumberOfOutputChannels(), 2);
}

TEST(GraphicPhaseShifterSettings, LockHoldsARedesignUntilItGoesOff) {
    ShifterPtr shifter = Prepared();
    const int delay = shifter->GetInitialDelay();
    const std::vector<float> tone = kwctest::Sine(1000.0, kRate, 40000, 0.5f);
    // Each call plays the tone from its start through the same instance. The jump where two runs
    // meet is over long before Measure's window begins at frame 20000. The delay taken at the top
    // stays valid because the size doesn't change.
    auto lag = [&] {
        const kwctest::Channels out = kwctest::ProcessBlocks(*shifter, {tone, tone}, 1024);
        return Measure(tone, out[0], 1000.0, delay).degrees;
    };
    EXPECT_NEAR(lag(), 0.0, 1.0);
    // Lock goes on before the curve changes. In the other order the new curve could reach the
    // filter before it was held.
    shifter->SetParameter(GraphicPhaseShifter::kLock, 1.0f);
    Flat(*shifter, 90.0f);
    EXPECT_NEAR(lag(), 0.0, 1.0) << "the filter was redesigned while Lock was on";
    // Nothing is set again after Lock goes off: the curve written meanwhile was kept, and it is in
    // force in the next run.
    shifter->SetParameter(GraphicPhaseShifter::kLock, 0.0f);
    EXPECT_NEAR(lag(), 90.0, 1.0);
}

} // namespace
