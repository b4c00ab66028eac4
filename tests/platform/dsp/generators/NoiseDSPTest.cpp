/*
 * Renders noise offline and measures what comes out: spectrum, level, peaks, the relation between
 * channels, and the answer to bad settings. Most tests set the parameters on a fresh kernel and
 * hand it to Render, which sets the channel count, resumes, throws away the latency and returns
 * the frames after it. Spectra are then read in octave bands, levels as RMS or peak in decibels,
 * and channels are compared sample by sample. The exact comparisons rest on every resumed render
 * repeating the same noise.
 */
#include "dsp/generators/NoiseDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/NoiseBands.h"
#include "support/Signals.h"

namespace {

using dsp::noise::NoiseDSP;
using Channels = std::vector<std::vector<float>>;

// The RMS level expected at an intensity of 0 dB; other intensities add to it in decibels.
constexpr double kReferenceDb = NoiseDSP::kReferenceRmsDb;

// Renders the frames after the kernel's latency, in blocks of 8192 as the
// engine does; `input` (one signal for every channel) is the audio there.
Channels Render(NoiseDSP& k, int channels, std::size_t frames, const std::vector<float>* input = nullptr) {
    // The channel count comes before GetLatency is read, because the spatial delay counts only
    // with more than one channel. Resume restarts the noise, which is what makes two renders of
    // one kernel equal.
    k.SetChannels(channels);
    k.Resume();
    // One block per channel, overwritten by each pre-roll block and never looked at.
    std::vector<std::vector<float>> scratch(channels, std::vector<float>(8192));
    std::vector<float*> s(channels);
    for (int c = 0; c < channels; ++c) s[c] = scratch[c].data();
    // Counts down in a signed long, so a short last block ends the loop: a latency of 10000 gives
    // blocks of 8192 and 1808. The pre-roll passes no input array even if `input` is given, so
    // Process has to take null in the mixing modes too.
    for (long remaining = k.GetLatency(); remaining > 0; remaining -= 8192)
        k.Process(nullptr, s.data(), static_cast<int>(std::min(remaining, 8192L)));
    Channels out(channels, std::vector<float>(frames));
    for (std::size_t at = 0; at < frames; at += 8192) {
        const int n = static_cast<int>(std::min<std::size_t>(8192, frames - at));
        // Without audio this is an array of null channel pointers, not a null array as in the
        // pre-roll. With audio, `input` must hold at least `frames` samples, as nothing here
        // checks its length.
        std::vector<const float*> in(channels, input ? input->data() + at : nullptr);
        std::vector<float*> o(channels);
        for (int c = 0; c < channels; ++c) o[c] = out[c].data() + at;
        k.Process(in.data(), o.data(), n);
    }
    return out;
}

// The meter the colour tests read, held to signals whose spectra are known:
// white noise uniform in -1..1 has a power of 1/3 spread evenly up to
// Nyquist; a sine of amplitude A puts A^2 / 2 into its own octave only.
TEST(OctaveBands, ReadWhiteNoiseAndASineAtTheirKnownDensities) {
    constexpr double kRate = 48000.0;
    const kwctest::OctaveBands white(kwctest::WhiteNoise(static_cast<std::size_t>(kRate) * 8, 1.0f, 5), kRate);
    // A power of 1/3 over 24000 Hz is a density of about 1.39e-5 per hertz; the decibels are taken
    // relative to that, so a perfect reading is 0.
    for (double centre : {125.0, 1000.0, 8000.0})
        EXPECT_NEAR(10.0 * std::log10(white.Density(centre) / (1.0 / 3.0 / (kRate / 2.0))), 0.0, 0.5) << centre;

    const kwctest::OctaveBands sine(kwctest::Sine(1000.0, kRate, static_cast<std::size_t>(kRate) * 2, 0.5f), kRate);
    // The octave around 1000 Hz runs from 707.1 to 1414.2 Hz and is 707.1 Hz wide. Density times
    // width gives back the sine's power, 0.5^2 / 2 = 0.125. The same width scales the two outer
    // bands, so their limit means a density 60 dB below the sine's.
    const double width = 1000.0 * (std::sqrt(2.0) - 1.0 / std::sqrt(2.0));
    EXPECT_NEAR(sine.Density(1000.0) * width, 0.125, 0.125 * 0.02);
    EXPECT_LT(sine.Density(250.0) * width, 1e-6 * 0.125);
    EXPECT_LT(sine.Density(4000.0) * width, 1e-6 * 0.125);
}

// The level, peak and settling tests loop over this list, so a colour has to be added here to be
// covered by them.
NoiseDSP::Color Colors[] = {NoiseDSP::kBrown, NoiseDSP::kPink, NoiseDSP::kWhite, NoiseDSP::kGrey};

// One row of the slope table: pink loses half its power density per octave (-3 dB), brown three
// quarters (-6 dB). Grey has no single slope and is held to a curve further down.
struct SlopeCase {
    int rate;
    NoiseDSP::Color color;
    double dbPerOctave; // of the power density
};

class NoiseSlopeTest : public ::testing::TestWithParam<SlopeCase> {};

// Five octaves from 125 Hz: the audible heart of the band.
TEST_P(NoiseSlopeTest, SpectrumFallsAsTheColourSays) {
    const SlopeCase c = GetParam();
    NoiseDSP k;
    k.SetSampleRate(c.rate);
    k.SetParameter(NoiseDSP::kColor, static_cast<float>(c.color));
    // The length scales with the rate, so each case averages twelve seconds. Five octaves up from
    // 125 Hz end at 4000 Hz, which stays well below Nyquist even at 22050 Hz.
    const Channels out = Render(k, 1, static_cast<std::size_t>(c.rate) * 12);
    EXPECT_NEAR(kwctest::SpectralSlopeDbPerOctave(out[0], c.rate, 125.0, 6), c.dbPerOctave, 1.0);
}

// Pink appears at three rates and brown at two, since a filter tuned for one rate would bend the
// slope at another.
INSTANTIATE_TEST_SUITE_P(Colours, NoiseSlopeTest,
                         ::testing::Values(SlopeCase{44100, NoiseDSP::kWhite, 0.0},
                                           SlopeCase{44100, NoiseDSP::kPink, -3.0},
                                           SlopeCase{44100, NoiseDSP::kBrown, -6.0},
                                           SlopeCase{96000, NoiseDSP::kPink, -3.0},
                                           SlopeCase{96000, NoiseDSP::kBrown, -6.0},
                                           SlopeCase{22050, NoiseDSP::kPink, -3.0}));

// A-weighting in dB (IEC 61672), 0 dB at 1 kHz.
double AWeightingDb(double f) {
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    // The ratio is about 0.794 at 1 kHz, or -2 dB, and the added 2 dB bring that point to 0. At
    // 250 Hz the result is about -8.7 dB, so grey noise is expected 8.7 dB above its 1 kHz level
    // there.
    return 20.0 * std::log10(ra) + 2.0;
}

// Grey noise sounds equally loud everywhere: its bands follow the inverse of
// the A-weighting curve.
TEST(NoiseDSPTest, GreyFollowsTheInverseEqualLoudnessCurve) {
    constexpr int kRate = 48000;
    NoiseDSP k;
    k.SetSampleRate(kRate);
    k.SetParameter(NoiseDSP::kColor, NoiseDSP::kGrey);
    const Channels out = Render(k, 1, kRate * 12);
    const kwctest::OctaveBands bands(out[0], kRate);
    // Taking levels relative to the 1 kHz band drops the overall loudness, leaving only the shape
    // to compare.
    const double at1k = 10.0 * std::log10(bands.Density(1000.0));
    for (double f : {250.0, 500.0, 2000.0, 4000.0, 8000.0}) {
        const double level = 10.0 * std::log10(bands.Density(f)) - at1k;
        EXPECT_NEAR(level, -AWeightingDb(f), 1.5) << f << " Hz";
    }
    const double at63 = 10.0 * std::log10(bands.Density(63.0)) - at1k;
    // The curve asks for roughly 26 dB here; only the lower limit of 20 dB is checked.
    EXPECT_GT(at63, 20.0);
}

// Shaping a colour changes its power, so each needs its own gain to land on the same RMS level.
// The intensity then adds in decibels: -20 dB is a tenth of the amplitude.
TEST(NoiseDSPTest, EveryColourHasTheIntensitysLevel) {
    for (NoiseDSP::Color color : Colors) {
        for (float intensity : {0.0f, 3.0f, -20.0f}) {
            NoiseDSP k;
            k.SetSampleRate(48000);
            k.SetParameter(NoiseDSP::kColor, static_cast<float>(color));
            k.SetParameter(NoiseDSP::kIntensity, intensity);
            const Channels out = Render(k, 1, 48000 * 4);
            EXPECT_NEAR(kwctest::ToDecibels(kwctest::Rms(out[0])), kReferenceDb + intensity, 0.6)
                << "colour " << color << " at " << intensity << " dB";
        }
    }
}

TEST(NoiseDSPTest, NoColourGoesOverFullScaleInTenMinutesAtTheTopOfTheRange) {
    float lo = 0.0f, hi = 0.0f;
    NoiseDSP().GetBounds(NoiseDSP::kIntensity, lo, hi);
    // The test's claim is tied to a top of 3 dB; with another maximum it stops here, before the
    // long renders.
    ASSERT_EQ(hi, 3.0f);
    constexpr int kChannels = 2;
    constexpr long kFrames = 48000L * 600;
    for (NoiseDSP::Color color : Colors) {
        NoiseDSP k;
        k.SetSampleRate(48000);
        k.SetParameter(NoiseDSP::kColor, static_cast<float>(color));
        k.SetParameter(NoiseDSP::kStyle, NoiseDSP::kIndependent); // two noises, not one twice
        k.SetParameter(NoiseDSP::kIntensity, hi);
        k.SetChannels(kChannels);
        k.Resume();
        // Streamed through one block, as the engine renders: ten minutes do
        // not fit in memory twice over.
        std::vector<std::vector<float>> block(kChannels, std::vector<float>(8192));
        float* out[kChannels] = {block[0].data(), block[1].data()};
        double peak = 0.0;
        // Negative values of `done` count the pre-roll. The block size is cut so that one block
        // ends exactly at 0: with a latency of 10000 the blocks are 8192 and 1808, and only then
        // do the measured frames begin.
        for (long done = -static_cast<long>(k.GetLatency()); done < kFrames;) {
            const int n = static_cast<int>(std::min(8192L, done < 0 ? -done : kFrames - done));
            k.Process(nullptr, out, n);
            if (done >= 0)
                for (const auto& channel : block) peak = std::max(peak, kwctest::Peak(channel.data(), n));
            done += n;
        }
        EXPECT_LT(peak, 1.0) << "colour " << color << " peaks at " << kwctest::ToDecibels(peak) << " dBFS";
    }
}

// Normalized correlation at lag zero: 1 for equal signals, -1 for inverted ones, near 0 for
// unrelated ones. The means are not removed, so a DC offset would count as likeness. `b` must be
// at least as long as `a`, and a silent signal gives NaN.
double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

TEST(NoiseDSPTest, StylesRelateTheChannels) {
    constexpr int kRate = 48000;
    const auto render = [](NoiseDSP::Style style, int channels) {
        NoiseDSP k;
        k.SetSampleRate(kRate);
        k.SetParameter(NoiseDSP::kColor, NoiseDSP::kWhite);
        k.SetParameter(NoiseDSP::kStyle, static_cast<float>(style));
        k.SetParameter(NoiseDSP::kDistance, 10.0f); // 480 frames
        return Render(k, channels, kRate);
    };
    Channels out = render(NoiseDSP::kMono, 3);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[0], out[2]);
    out = render(NoiseDSP::kInverse, 3);
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        // Odd channels are inverted and even ones are not, so the third equals the first again.
        ASSERT_EQ(out[1][i], -out[0][i]);
        ASSERT_EQ(out[2][i], out[0][i]);
    }
    out = render(NoiseDSP::kIndependent, 2);
    // For 48000 independent white samples chance alone gives a correlation of around 1 /
    // sqrt(48000), or 0.005; the limit is about four times that.
    EXPECT_LT(std::fabs(Correlation(out[0], out[1])), 0.02);
    // Spatial: the last channel lags by the whole distance, the others spread
    // evenly before it; the first frame wanted already has the delayed noise.
    out = render(NoiseDSP::kSpatial, 3);
    // With three channels the lags are 0, 240 and 480 frames. The loop condition keeps the read at
    // i + 480 inside the buffer.
    for (std::size_t i = 0; i + 480 < out[0].size(); ++i) {
        ASSERT_EQ(out[2][i + 480], out[0][i]) << i;
        ASSERT_EQ(out[1][i + 240], out[0][i]) << i;
    }
    // If the delay started out empty, the last channel would be silent for these 480 frames.
    EXPECT_GT(kwctest::Rms(out[2].data(), 480), 0.5 * kwctest::Rms(out[0]));
}

// The pre-roll lets the filters settle: the first frames wanted are as loud
// as the rest.
TEST(NoiseDSPTest, LatencyCoversSettlingAndTheSpatialDelay) {
    NoiseDSP k;
    k.SetSampleRate(44100);
    k.SetParameter(NoiseDSP::kDistance, 100.0f);
    k.SetChannels(1);
    k.Resume();
    EXPECT_EQ(k.GetLatency(), NoiseDSP::kSettlingFrames);
    k.SetChannels(2);
    // 100 ms at 44100 Hz are 4410 frames. The latency follows the channel count and the style at
    // once, without another Resume.
    EXPECT_EQ(k.GetLatency(), NoiseDSP::kSettlingFrames + 4410);
    k.SetParameter(NoiseDSP::kStyle, NoiseDSP::kIndependent);
    EXPECT_EQ(k.GetLatency(), NoiseDSP::kSettlingFrames);
    for (NoiseDSP::Color color : Colors) {
        k.SetParameter(NoiseDSP::kColor, static_cast<float>(color));
        const Channels out = Render(k, 1, 44100 * 4);
        // The first half second against all four seconds: filters starting from zero would make
        // the head quieter.
        const double head = kwctest::ToDecibels(kwctest::Rms(out[0].data(), 22050));
        EXPECT_NEAR(head, kwctest::ToDecibels(kwctest::Rms(out[0])), 2.0) << "colour " << color;
    }
}

TEST(NoiseDSPTest, EveryRenderIsTheSameNoiseAndTakesTheDCOffset) {
    NoiseDSP k;
    k.SetParameter(NoiseDSP::kColor, NoiseDSP::kPink);
    k.SetParameter(NoiseDSP::kDCOffset, 50.0f);
    const Channels first = Render(k, 2, 30000);
    const Channels second = Render(k, 2, 30000);
    // Every sample must match, so the noise may not depend on what the kernel rendered before.
    EXPECT_EQ(first, second);
    double mean = 0.0;
    for (float v : first[0]) mean += v;
    // An offset of 50 shifts the mean by 0.5 of full scale; the tolerance leaves room for the slow
    // drift of pink noise.
    EXPECT_NEAR(mean / first[0].size(), 0.5, 0.02);
}

TEST(NoiseDSPTest, OperationModesShapeTheAudio) {
    const std::vector<float> audio(8192, 0.25f);
    NoiseDSP k;
    k.SetParameter(NoiseDSP::kColor, NoiseDSP::kWhite);
    // The noise alone, from the default mode, is the reference for both modes below; this works
    // because each render repeats it.
    const std::vector<float> noise = Render(k, 1, 8192)[0];
    k.SetParameter(NoiseDSP::kOperationMode, 2.0f); // mix
    std::vector<float> out = Render(k, 1, 8192, &audio)[0];
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.25f + noise[i]);
    k.SetParameter(NoiseDSP::kOperationMode, 3.0f); // ring modulation
    out = Render(k, 1, 8192, &audio)[0];
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.25f * noise[i]);
}

TEST(NoiseDSPTest, BadValuesAreRefusedOrClamped) {
    NoiseDSP k;
    // NaN is dropped and the old value stays, while a number out of range is clamped. An unknown
    // index is ignored and reads as 0, and a negative rate leaves the default.
    k.SetParameter(NoiseDSP::kIntensity, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(k.GetParameter(NoiseDSP::kIntensity), 0.0f);
    k.SetParameter(NoiseDSP::kDistance, 1e9f);
    EXPECT_EQ(k.GetParameter(NoiseDSP::kDistance), NoiseDSP::kMaxDistanceMs);
    k.SetParameter(42, 1.0f);
    EXPECT_EQ(k.GetParameter(42), 0.0f);
    k.SetSampleRate(-1);
    EXPECT_EQ(k.GetSampleRate(), 44100);
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < NoiseDSP::kParameterCount; ++i) {
        for (bool high : {false, true}) {
            NoiseDSP x;
            x.GetBounds(i, lo, hi);
            x.SetParameter(i, high ? hi : lo);
            // The rate changes after the parameter is set, so whatever depends on both has to
            // follow the new rate.
            x.SetSampleRate(192000);
            ASSERT_TRUE(kwctest::AllFinite(Render(x, 2, 8192)[1])) << "parameter " << i;
        }
    }
}

} // namespace
