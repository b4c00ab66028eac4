/*
 * Feeds steady tones and noise through the pitch corrector block by block and measures the pitch,
 * smoothness and delay of the output. The corrector has two paths: Process finds the nearest note
 * by itself, and ProcessWithEnvelope follows a list of ratios spread over a selection. Prepared
 * sets the rate and channels and then resumes; Drawn first stores the selection and envelope,
 * initializes, and then goes through Prepared. Corrected runs a tone through either path, and the
 * pitch is read from a late stretch of its output, when the correction has settled.
 */
#include "dsp/pitch/PitchCorrectDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/FrequencyMeter.h"
#include "support/Signals.h"

namespace {

using Engine = dsp::PitchCorrectDSP;

constexpr int kRate = 48000;
constexpr float kKeyC = 11.0f;
constexpr float kChromatic = 2.0f;

// The inverse of Shifted: Cents(Shifted(f, c), f) gives c back, so errors read the same at any
// pitch.
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double Shifted(double hz, double cents) { return hz * std::exp2(cents / 1200.0); }

// `seconds` of a tone (with two harmonics, as a voice has) on both channels
// of a prepared engine; the left output.
// With `drawn`, along the envelope (ProcessWithEnvelope).
std::vector<float> Corrected(Engine& engine, double hz, double seconds, int block = 1000, bool drawn = false) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> in = kwctest::Sine(hz, kRate, frames, 0.3f);
    const std::vector<float> second = kwctest::Sine(2 * hz, kRate, frames, 0.1f, 0.5);
    for (std::size_t i = 0; i < frames; ++i) in[i] += second[i];
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; i += static_cast<std::size_t>(block)) {
        // The last block holds what is left: 96000 frames in blocks of 777 end with one of 429.
        const long n = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(block), frames - i));
        // Both channels read the same samples, so the outputs must match exactly; the heads may
        // not move differently per channel.
        float* ins[2] = {in.data() + i, in.data() + i};
        float* outs[2] = {left.data() + i, right.data() + i};
        if (drawn)
            EXPECT_EQ(engine.ProcessWithEnvelope(ins, outs, n, false), n);
        else
            engine.Process(ins, outs, n);
    }
    EXPECT_EQ(left, right);
    return left;
}

// Hands back the engine it was given, so the caller keeps ownership and can chain the call.
// Parameters may be set afterwards, as the tests do.
Engine& Prepared(Engine& engine) {
    engine.SetSampleRate(kRate);
    engine.SetChannels(2);
    engine.Resume();
    return engine;
}

// The pitch heard over the last second.
double LastSecondHz(const std::vector<float>& out, double lowest, double highest) {
    // Needs at least one second of output: with less, the unsigned subtraction would wrap round to
    // a huge start.
    return kwctest::StrongestFrequency(out, kRate, lowest, highest, out.size() - kRate, kRate);
}

TEST(PitchCorrectDSP, PullsASharpA4To440InCMajorAfterTheAttack) {
    Engine engine;
    Prepared(engine);
    // The scale and the attack keep their defaults. The tone enters at about 447.7 Hz.
    engine.SetParameter(Engine::kKey, kKeyC);
    const std::vector<float> out = Corrected(engine, Shifted(440.0, 30.0), 3.0);
    EXPECT_NEAR(Cents(LastSecondHz(out, 400.0, 480.0), 440.0), 0.0, 5.0);
    // Gliding there, the heads take turns without a click or a dip.
    EXPECT_LT(kwctest::LargestStep(out, 2000, out.size()), 0.035);
    // Loudness in windows of 10 ms, starting after the latency of 1012 frames. The tone's peak is
    // at most 0.4, so 1.0 is a safe start for the minimum. Heads that overlap out of phase would
    // partly cancel and show up as a quiet window.
    double quietest = 1.0, loudest = 0.0;
    for (std::size_t i = 2000; i + 480 <= out.size(); i += 480) {
        const double rms = kwctest::Rms(out.data() + i, 480);
        quietest = std::min(quietest, rms);
        loudest = std::max(loudest, rms);
    }
    EXPECT_LT(kwctest::ToDecibels(loudest / quietest), 1.0);
}

TEST(PitchCorrectDSP, InTheChromaticScaleAnyToneGoesToItsNearestSemitone) {
    struct Case {
        double hz;
        double note;
    };
    for (const Case& c : {Case{Shifted(196.0, -35.0), 196.0}, Case{Shifted(311.13, 42.0), 311.13},
                          Case{Shifted(523.25, 20.0), 523.25}, Case{Shifted(740.0, -25.0), 740.0}}) {
        SCOPED_TRACE(c.hz);
        Engine engine;
        Prepared(engine);
        engine.SetParameter(Engine::kScale, kChromatic);
        engine.SetParameter(Engine::kAttack, 1.0f);
        // The odd block size must not matter to the result.
        const std::vector<float> out = Corrected(engine, c.hz, 2.0, 777);
        // The search spans about 182 cents below the note and 165 above, so an uncorrected tone or
        // a neighbouring semitone would be found and fail the test.
        EXPECT_NEAR(Cents(LastSecondHz(out, c.note * 0.9, c.note * 1.1), c.note), 0.0, 5.0);
    }
}

TEST(PitchCorrectDSP, TonesFurtherFromTheirNoteThanTheSensitivityAreLeftAlone) {
    Engine engine;
    Prepared(engine);
    // The tone is 30 cents off and the limit 20, so its own pitch is expected back, within one
    // cent.
    engine.SetParameter(Engine::kSensitivity, 20.0f);
    const double sharp = Shifted(440.0, 30.0);
    const std::vector<float> out = Corrected(engine, sharp, 2.0);
    EXPECT_NEAR(Cents(LastSecondHz(out, 400.0, 480.0), sharp), 0.0, 1.0);
}

TEST(PitchCorrectDSP, WithoutAPitchTheOutputIsTheInputAfterTheLatency) {
    Engine engine;
    Prepared(engine);
    const std::vector<float> noise = kwctest::WhiteNoise(30000, 0.5f, 4);
    std::vector<float> out(noise.size());
    std::vector<float> right(noise.size());
    for (std::size_t i = 0; i < noise.size(); i += 512) {
        const long n = static_cast<long>(std::min<std::size_t>(512, noise.size() - i));
        // Process takes non-const pointers, hence the cast. The comparison below reads `noise`
        // again and so relies on the input being left unchanged.
        float* ins[2] = {const_cast<float*>(noise.data()) + i, const_cast<float*>(noise.data()) + i};
        float* outs[2] = {out.data() + i, right.data() + i};
        engine.Process(ins, outs, n);
    }
    const std::size_t latency = engine.GetLatency();
    // 1012 frames, about 21 ms at this rate.
    EXPECT_EQ(latency, 4u + 1008u);
    // Exact equality: with a ratio of 1 the samples must be copied through the delay, not
    // interpolated or faded.
    for (std::size_t i = 0; i + latency < noise.size(); ++i) ASSERT_EQ(out[i + latency], noise[i]) << i;
    EXPECT_EQ(engine.GetCurrentRatio(), 1.0);
}

TEST(PitchCorrectDSP, ParametersKeepToTheirBounds) {
    Engine engine;
    struct Case {
        long index;
        float lo;
        float hi;
    };
    for (const Case& c : {Case{0, 0.0f, 2.0f}, Case{3, 400.0f, 480.0f}, Case{4, 0.0f, 11.0f}, Case{6, 0.0f, 190.0f}}) {
        float lo = -1, hi = -1;
        engine.GetBounds(c.index, lo, hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
        // Above the upper bound for each row, as with 2, which becomes 30; the value read back
        // must be the bound itself.
        engine.SetParameter(c.index, c.hi * 10.0f + 10.0f);
        EXPECT_EQ(engine.GetParameter(c.index), c.hi);
    }
    EXPECT_EQ(engine.GetParameter(9), 0.0f);
    engine.SetParameter(-1, 1.0f);
}

// An engine prepared for a selection of `seconds` from `start`, with an envelope.
Engine& Drawn(Engine& engine, double seconds, std::vector<double> ratios, std::int64_t start = 0) {
    // The selection and its envelope are in place before Initialize, whose first false keeps the
    // stored corrections and whose second leaves automatic correction off. Prepared comes last, so
    // Resume already finds the envelope.
    engine.SetStartOffset(start);
    engine.SetDuration(static_cast<std::int64_t>(seconds * kRate));
    engine.SetCorrectionEnvelope(0, std::move(ratios));
    engine.Initialize(false, false);
    return Prepared(engine);
}

// Times are seconds of output, which lags the input by the latency of about 21 ms; windows
// therefore start a little after the point of interest.
double HzBetween(const std::vector<float>& out, double from, double to, double lowest, double highest) {
    return kwctest::StrongestFrequency(out, kRate, lowest, highest, static_cast<std::size_t>(from * kRate),
                                       static_cast<std::size_t>((to - from) * kRate));
}

TEST(PitchCorrectDSP, AnEnvelopeOfPlus100CentsRaises440HzTo466Hz) {
    const double up = std::exp2(100.0 / 1200.0);
    Engine engine;
    // Three points and the closing 1 over three seconds: two seconds at +100 cents.
    Drawn(engine, 3.0, {up, up, up, 1.0});
    const std::vector<float> out = Corrected(engine, 440.0, 3.0, 1000, true);
    // Four ratios over three seconds stand one second apart. The window ends at 1.9 s, before the
    // glide back to 1 begins.
    EXPECT_NEAR(Cents(HzBetween(out, 0.3, 1.9, 400.0, 520.0), 466.16), 0.0, 5.0);
    // At 466 Hz the tone and its harmonic together change by at most about 0.031 per sample, so a
    // larger step than 0.035 is a click.
    EXPECT_LT(kwctest::LargestStep(out, 2000, out.size()), 0.035);
}

TEST(PitchCorrectDSP, AToneAfterNoiseIsCorrectedWithoutBeating) {
    // Under noise the heads jump without a period to keep; when the tone
    // comes, they are brought into phase instead of beating until one fades.
    Engine engine;
    Drawn(engine, 2.0, {std::exp2(30.0 / 1200.0), std::exp2(30.0 / 1200.0)});
    const std::size_t noiseFrames = 24000, frames = 96000;
    std::vector<float> in = kwctest::WhiteNoise(frames, 0.3f, 9);
    // 310 Hz: half a grain is six and a half of its periods, the worst case.
    const std::vector<float> tone = kwctest::Sine(310.0, kRate, frames, 0.3f);
    // The tone is copied from the same index it is written to, replacing the noise from half a
    // second on.
    std::copy(tone.begin() + noiseFrames, tone.end(), in.begin() + noiseFrames);
    std::vector<float> out(frames), right(frames);
    for (std::size_t i = 0; i < frames; i += 1000) {
        float* ins[2] = {in.data() + i, in.data() + i};
        float* outs[2] = {out.data() + i, right.data() + i};
        engine.ProcessWithEnvelope(ins, outs, static_cast<long>(std::min<std::size_t>(1000, frames - i)), false);
    }
    double quietest = 1.0, loudest = 0.0;
    // Skips the latency and another 100 ms for the heads to come into phase. Each window of 960
    // frames holds about 6.2 periods of the tone.
    for (std::size_t i = noiseFrames + 1012 + 4800; i + 960 <= frames; i += 960) {
        const double rms = kwctest::Rms(out.data() + i, 960);
        quietest = std::min(quietest, rms);
        loudest = std::max(loudest, rms);
    }
    EXPECT_LT(kwctest::ToDecibels(loudest / quietest), 1.0);
    // 30 cents above 310 Hz is about 315.4 Hz.
    EXPECT_NEAR(Cents(HzBetween(out, 1.0, 2.0, 280.0, 340.0), 310.0), 30.0, 5.0);
}

TEST(PitchCorrectDSP, TheEnvelopeIsSpreadOverTheSelectionAndReadAtThePlayPosition) {
    const double up = std::exp2(100.0 / 1200.0), down = 1.0 / up;
    {
        SCOPED_TRACE("from the selection start");
        Engine engine;
        // +100 cents in the first third, a glide, -100 cents in the last third.
        Drawn(engine, 3.0, {up, up, down, down}, 96000);
        const std::vector<float> out = Corrected(engine, 440.0, 3.0, 512, true);
        EXPECT_NEAR(Cents(HzBetween(out, 0.2, 0.9, 380.0, 520.0), 440.0), 100.0, 5.0);
        EXPECT_NEAR(Cents(HzBetween(out, 2.2, 2.9, 380.0, 520.0), 440.0), -100.0, 5.0);
        // The position is absolute: the start of the selection plus the frames processed, here
        // 240000.
        EXPECT_EQ(engine.GetPosition(), 96000 + 3 * 48000);
    }
    {
        SCOPED_TRACE("played from two thirds in");
        Engine engine;
        Drawn(engine, 3.0, {up, up, down, down}, 96000);
        // Also absolute, so the selection start has to be included. Two seconds in is the third
        // ratio, from which the envelope stays at -100 cents.
        engine.SetCurrentOffset(96000 + 2 * 48000);
        const std::vector<float> out = Corrected(engine, 440.0, 1.0, 512, true);
        EXPECT_NEAR(Cents(HzBetween(out, 0.2, 1.0, 380.0, 520.0), 440.0), -100.0, 5.0);
    }
}

TEST(PitchCorrectDSP, EnvelopeRatiosThatAreNotPositiveAndFiniteAreNoCorrection) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Engine engine;
    // Each unusable ratio has to act as exactly 1, since the check below wants the delayed input
    // back bit for bit.
    Drawn(engine, 1.0, {nan, 0.0, -2.0, inf, 1.0});
    const std::vector<float> noise = kwctest::WhiteNoise(48000, 0.5f, 5);
    std::vector<float> out(noise.size()), right(noise.size());
    for (std::size_t i = 0; i < noise.size(); i += 480) {
        float* ins[2] = {const_cast<float*>(noise.data()) + i, const_cast<float*>(noise.data()) + i};
        float* outs[2] = {out.data() + i, right.data() + i};
        engine.ProcessWithEnvelope(ins, outs, 480, false);
    }
    const std::size_t latency = engine.GetLatency(false);
    for (std::size_t i = 0; i + latency < noise.size(); ++i) ASSERT_EQ(out[i + latency], noise[i]) << i;
    // A ratio beyond two octaves is held at two octaves.
    Engine far;
    // Two octaves are a factor of 4, so 110 Hz ends at 440. The search range leaves out the
    // untouched tone and its harmonic at 220 Hz, as well as the raised harmonic at 880 Hz.
    Drawn(far, 2.0, {1000.0, 1000.0});
    const std::vector<float> high = Corrected(far, 110.0, 2.0, 1000, true);
    EXPECT_NEAR(Cents(HzBetween(high, 0.5, 2.0, 300.0, 600.0), 440.0), 0.0, 5.0);
}

TEST(PitchCorrectDSP, ADrawnPassStartsOnItsEnvelopeAndAnAutomaticOneFromNoCorrection) {
    const double up = std::exp2(200.0 / 1200.0);
    std::vector<float> in(1, 0.0f), out(1);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    for (bool automatic : {false, true}) {
        Engine engine;
        engine.SetDuration(48000);
        engine.SetCorrectionEnvelope(0, {up, up});
        engine.Initialize(false, automatic);
        Prepared(engine);
        // A single frame is enough to show where the pass starts. The drawn pass is already at
        // 1.122, the ratio of 200 cents; the automatic one has barely left 1, despite the same
        // envelope.
        engine.ProcessWithEnvelope(ins, outs, 1, false);
        EXPECT_NEAR(engine.GetCurrentRatio(), automatic ? 1.0 : up, 0.002) << automatic;
    }
    // Initialize may drop the corrections.
    Engine engine;
    engine.SetCorrectionWL({1.0f, 2.0f});
    engine.SetCorrectionEnvelope(0, {up, 1.0});
    engine.Initialize(true, false);
    // Filled beforehand, so the lists can only be empty if GetCorrections clears what it is given.
    std::vector<float> list{9.0f};
    unsigned long first = 9;
    std::vector<double> ratios{9.0};
    engine.GetCorrections(list, first, ratios);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ratios.empty());
}

TEST(PitchCorrectDSP, WithAutomaticSetAndNoEnvelopeTheEnvelopePathCorrectsAutomatically) {
    Engine automatic, drawn;
    Prepared(automatic);
    Prepared(drawn);
    const double sharp = Shifted(440.0, 30.0);
    const std::vector<float> a = Corrected(automatic, sharp, 1.0);
    const auto frames = static_cast<std::size_t>(kRate);
    // The same signal Corrected builds, repeated here because Corrected passes false as the last
    // argument of ProcessWithEnvelope.
    std::vector<float> in = kwctest::Sine(sharp, kRate, frames, 0.3f);
    const std::vector<float> second = kwctest::Sine(2 * sharp, kRate, frames, 0.1f, 0.5);
    for (std::size_t i = 0; i < frames; ++i) in[i] += second[i];
    std::vector<float> b(frames), right(frames);
    for (std::size_t i = 0; i < frames; i += 1000) {
        const long n = static_cast<long>(std::min<std::size_t>(1000, frames - i));
        float* ins[2] = {in.data() + i, in.data() + i};
        float* outs[2] = {b.data() + i, right.data() + i};
        drawn.ProcessWithEnvelope(ins, outs, n, true);
    }
    // Sample for sample, so both paths must do the same arithmetic on the same blocks.
    EXPECT_EQ(a, b);
}

TEST(PitchCorrectDSP, SuggestsTheEnvelopeRatioAtEachPointOfTheList) {
    struct Case {
        const char* name;
        std::size_t listSize;
        std::vector<double> ratios;
        std::vector<double> suggested;
    };
    // The list sets the length of the answer; without one it is the envelope's length less its
    // closing ratio. Points the envelope does not reach get 1. In the short envelope 1.2 is the
    // closing ratio, so only 1.1 is used and three ones follow.
    const Case cases[] = {
        {"a list and its envelope", 3, {1.1, 1.2, 1.3, 1.0}, {1.1, 1.2, 1.3}},
        {"a list alone", 3, {}, {1.0, 1.0, 1.0}},
        {"an envelope alone", 0, {1.1, 1.2, 0.9}, {1.1, 1.2}},
        {"a short envelope", 4, {1.1, 1.2}, {1.1, 1.0, 1.0, 1.0}},
        {"nothing", 0, {}, {}},
    };
    for (const Case& c : cases) {
        Engine engine;
        engine.SetCorrectionWL(std::vector<float>(c.listSize, 0.5f));
        engine.SetCorrectionEnvelope(0, c.ratios);
        // The old content must be replaced, even where the answer is empty.
        std::vector<double> suggested{7.0};
        engine.GetSuggestedCorrections(suggested);
        EXPECT_EQ(suggested, c.suggested) << c.name;
    }
}

} // namespace
