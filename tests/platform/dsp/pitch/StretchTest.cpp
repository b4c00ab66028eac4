// The realtime pitch shifter, measured on its output: tones moved by the
// ratio, unity gain and the reported delay at ratio 1, every block size, a
// moving ratio, bad input and values, and the rebuilds that settings cause.
#include "dsp/pitch/Stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/FrequencyMeter.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using dsp::Stretch;
using Channels = std::vector<std::vector<float>>;

constexpr int kRate = 48000;

// Runs the whole input through the shifter in blocks and returns an output of the same length, so
// the tail still inside the shifter is dropped. The first channel sets the length, so there must
// be at least one channel and the others must be as long. The shifter is not reset, so a second
// call carries on the same stream.
Channels Shift(Stretch& shifter, const Channels& in, int block) {
    Channels out(in.size(), std::vector<float>(in[0].size(), 0.0f));
    std::vector<float*> ip(in.size()), op(in.size());
    for (std::size_t done = 0; done < in[0].size();) {
        // The last block takes what remains: 96000 frames in blocks of 512 make 187 full blocks
        // and one of 256.
        const std::size_t frames = std::min<std::size_t>(static_cast<std::size_t>(block), in[0].size() - done);
        for (std::size_t c = 0; c < in.size(); ++c) {
            ip[c] = const_cast<float*>(in[c].data()) + done;
            op[c] = out[c].data() + done;
        }
        shifter.Process(ip.data(), op.data(), static_cast<int>(frames));
        done += frames;
    }
    return out;
}

// Channels, rate and ratio are set before Initialize, and Resume comes last. Other parameters are
// left as the caller set them, so a window frequency chosen beforehand is in force when Initialize
// runs.
void Prepare(Stretch& shifter, int channels, float ratio, int rate = kRate) {
    shifter.SetChannels(channels);
    shifter.SetSampleRate(rate);
    shifter.SetParameter(Stretch::kTransposeRatio, ratio);
    shifter.Initialize();
    shifter.Resume();
}

// The stretch after the latency and a settling time, up to the end.
double OutputFrequency(const Stretch& shifter, const std::vector<float>& out, int rate = kRate) {
    // At 48000 Hz the settling time is 12000 frames. The output must be longer than latency plus
    // settling, since the unsigned subtraction below would otherwise wrap.
    const std::size_t from = static_cast<std::size_t>(shifter.GetLatency(true)) + static_cast<std::size_t>(rate / 4);
    return kwctest::MeasureFrequency(out, rate, from, out.size() - from);
}

// The tolerance scales with the ratio: at 1.5 the 440 Hz tone must come out at 660 Hz, give or
// take 3.3 Hz.
TEST(StretchTest, MovesATonesPitchByTheRatio) {
    for (float ratio : {0.5f, 0.75f, 1.5f, 2.0f}) {
        Stretch shifter;
        Prepare(shifter, 2, ratio);
        const Channels in(2, kwctest::Sine(440.0, kRate, 2 * kRate, 0.5f));
        const Channels out = Shift(shifter, in, 512);
        for (const auto& channel : out)
            EXPECT_NEAR(OutputFrequency(shifter, channel) / 440.0, ratio, 0.005 * ratio) << "ratio " << ratio;
        EXPECT_EQ(shifter.GetShortfallFrames(), 0) << "ratio " << ratio;
    }
}

TEST(StretchTest, RatioOnePassesATonesLevelAfterTheReportedDelay) {
    Stretch shifter;
    Prepare(shifter, 1, 1.0f);
    const int latency = shifter.GetLatency(true);
    ASSERT_GT(latency, 0);
    const Channels in{kwctest::Sine(440.0, kRate, 2 * kRate, 0.5f)};
    const Channels out = Shift(shifter, in, 1000);
    // Nothing before the delay ...
    EXPECT_LT(kwctest::Peak(out[0].data(), static_cast<std::size_t>(latency) - 64), 1e-3);
    // ... the tone's own level after it, and in step with the input.
    const std::size_t from = static_cast<std::size_t>(latency + kRate / 4);
    // The margin is half a decibel downwards, about 0.028, so amplitudes from 0.472 to 0.528 pass.
    EXPECT_NEAR(kwctest::ToneAmplitude(out[0], 440.0, kRate, from, kRate), 0.5, 0.5 * (1.0 - std::pow(10.0, -0.5 / 20)));
    // Level alone would pass at any delay, so the output is also compared with the input at the
    // reported lag. A 440 Hz tone repeats about every 109 frames, so this cannot tell a delay that
    // is wrong by whole periods; the noise test below can.
    EXPECT_GT(kwctest::Correlation(in[0], out[0], static_cast<std::size_t>(kRate / 4), kRate / 2, latency), 0.99);
}

// The lag at which the output follows the input best, for speech-like noise.
int MeasuredDelay(const std::vector<float>& in, const std::vector<float>& out, int around) {
    int best = 0;
    // Lower than a normalised correlation can go, so the first lag tried becomes the first
    // candidate.
    double bestCorrelation = -2.0;
    // The search covers 2000 frames on either side of the expected lag and is cut off at zero:
    // around 1500 it runs from 0 to 3500.
    for (int lag = std::max(0, around - 2000); lag <= around + 2000; ++lag) {
        const double c = kwctest::Correlation(in, out, kRate / 4, kRate / 2, lag);
        // Only a strictly better match replaces the best one, so the smallest lag wins a tie.
        if (c > bestCorrelation) bestCorrelation = c, best = lag;
    }
    return best;
}

TEST(StretchTest, ReportedLatencyIsTheMeasuredDelay) {
    for (float frequency : {4.0f, 25.0f, 100.0f}) {
        Stretch shifter;
        // Set before Prepare because the window changes only at Initialize, which Prepare calls.
        shifter.SetParameter(Stretch::kFrequency, frequency);
        Prepare(shifter, 1, 1.0f);
        const Channels in{kwctest::PinkNoise(2 * kRate, 0.1f)};
        const Channels out = Shift(shifter, in, 300);
        EXPECT_EQ(MeasuredDelay(in[0], out[0], shifter.GetLatency(true)), shifter.GetLatency(true))
            << "frequency " << frequency;
        EXPECT_EQ(shifter.GetShortfallFrames(), 0);
    }
}

TEST(StretchTest, AnyBlockSizeGivesTheShiftWithoutGaps) {
    // From single frames to blocks longer than a second; of the 144000 frames, 65536 leaves a last
    // block of 12928.
    for (int block : {1, 37, 4096, 65536}) {
        Stretch shifter;
        Prepare(shifter, 2, 1.5f);
        const Channels in(2, kwctest::Sine(440.0, kRate, 3 * kRate, 0.5f));
        const Channels out = Shift(shifter, in, block);
        EXPECT_NEAR(OutputFrequency(shifter, out[1]) / 660.0, 1.0, 0.005) << "block " << block;
        EXPECT_EQ(shifter.GetShortfallFrames(), 0) << "block " << block;
    }
}

TEST(StretchTest, RatioMovedWhileStreamingTakesEffectWithoutGaps) {
    Stretch shifter;
    Prepare(shifter, 1, 0.5f);
    const Channels in{kwctest::Sine(440.0, kRate, kRate, 0.5f)};
    // This output is thrown away. The pass leaves the shifter running with audio made at half the
    // pitch.
    Shift(shifter, in, 256);
    // Neither Initialize nor Resume follows, so the new ratio has to take hold in the running
    // stream. The frequency is measured after latency and settling, which keeps the old ratio's
    // remainder out of the reading.
    shifter.SetParameter(Stretch::kTransposeRatio, 2.0f);
    const Channels out = Shift(shifter, in, 256);
    EXPECT_NEAR(OutputFrequency(shifter, out[0]) / 880.0, 1.0, 0.005);
    EXPECT_TRUE(kwctest::AllFinite(out[0]));
}

TEST(StretchTest, NonFiniteInputIsSilence) {
    Stretch shifter;
    Prepare(shifter, 2, 1.5f);
    Channels in(2, kwctest::Sine(440.0, kRate, kRate, 0.5f));
    // The first channel gets a run of 100 bad samples and the second a single infinity, so each
    // channel has to cope with its own.
    for (std::size_t i = 10000; i < 10100; ++i) in[0][i] = std::numeric_limits<float>::quiet_NaN();
    in[1][20000] = std::numeric_limits<float>::infinity();
    const Channels out = Shift(shifter, in, 512);
    EXPECT_TRUE(kwctest::AllFinite(out[0]));
    EXPECT_TRUE(kwctest::AllFinite(out[1]));
    // The input peaks at 0.5, so this bound leaves room for a transient but not for a burst caused
    // by the infinity.
    EXPECT_LT(kwctest::Peak(out[1]), 2.0);
}

TEST(StretchTest, ValuesAreClampedToTheBoundsAndBadOnesIgnored) {
    Stretch shifter;
    struct Case { int index; float value; float expected; };
    const Case cases[] = {
        {Stretch::kTransposeRatio, 5.0f, 2.0f}, {Stretch::kTransposeRatio, 0.1f, 0.5f},
        {Stretch::kPrecision, -3.0f, 0.0f},     {Stretch::kFrequency, 1000.0f, 100.0f},
        {Stretch::kOverlapping, 2.0f, 1.0f},    {Stretch::kUseDefaultSetting, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        shifter.SetParameter(c.index, c.value);
        EXPECT_FLOAT_EQ(shifter.GetParameter(c.index), c.expected) << "index " << c.index;
        // NaN has no order, so clamping by comparison may let it through; the value stored just
        // before must survive it.
        shifter.SetParameter(c.index, std::numeric_limits<float>::quiet_NaN());
        EXPECT_FLOAT_EQ(shifter.GetParameter(c.index), c.expected) << "index " << c.index;
    }
    // Setting index 7 leaves no trace: reading it back gives 0.
    shifter.SetParameter(7, 1.0f);
    EXPECT_EQ(shifter.GetParameter(7), 0.0f);
    float lo = 0, hi = 0;
    shifter.GetBounds(Stretch::kTransposeRatio, lo, hi);
    EXPECT_EQ(lo, 0.5f);
    EXPECT_EQ(hi, 2.0f);
}

TEST(StretchTest, TheWindowFollowsFrequencyAtTheNextInitialize) {
    Stretch shifter;
    Prepare(shifter, 1, 1.0f);
    const int longWindow = shifter.GetLatency(true);  // 4 Hz: long window
    shifter.SetParameter(Stretch::kFrequency, 100.0f);
    // The new frequency is only stored so far, so the reported latency still belongs to the window
    // in use.
    EXPECT_EQ(shifter.GetLatency(true), longWindow);
    shifter.Initialize();
    EXPECT_LT(shifter.GetLatency(true), longWindow);
    shifter.SetParameter(Stretch::kUseDefaultSetting, 1.0f);
    shifter.Initialize();
    const int standard = shifter.GetLatency(true);
    EXPECT_LT(standard, longWindow);
    // Ignored rates and channel counts keep the engine.
    shifter.SetSampleRate(0);
    // Had either refused value been accepted, a rebuild could have changed the latency compared
    // below.
    shifter.SetChannels(33);
    EXPECT_EQ(shifter.GetLatency(true), standard);
}

} // namespace
