// Echo, measured on its output: where each repeat lands and how loud it is,
// bouncing between channels, the equalizer in the feedback path, and setting
// changes that fade without a step.
#include "components/delay/Echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "framework/ComponentIDs.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::Echo;
using EchoPtr = boost::intrusive_ptr<Echo>;

using enum Echo::Parameter;

using kwctest::Real;
using kwctest::SetReal;

void SetEqualizer(Echo& echo, std::initializer_list<float> decibels) {
    int band = kFirstEqualizerGain;
    for (float db : decibels) SetReal(echo, band++, db);
}

void Flat(Echo& echo) { SetEqualizer(echo, {0, 0, 0, 0, 0, 0, 0, 0}); }

struct Settings {
    float delayLeft, delayRight;       // ms
    float feedbackLeft, feedbackRight; // %
    float levelLeft, levelRight;       // %
};

void Apply(Echo& echo, const Settings& s) {
    SetReal(echo, kDelayLeft, s.delayLeft);
    SetReal(echo, kDelayRight, s.delayRight);
    SetReal(echo, kFeedbackLeft, s.feedbackLeft);
    SetReal(echo, kFeedbackRight, s.feedbackRight);
    SetReal(echo, kLevelLeft, s.levelLeft);
    SetReal(echo, kLevelRight, s.levelRight);
}

// Rate, buses, then Resume, which lays the lines out and fades the input in
// over the first 100 ms.
EchoPtr Prepared(float rate, int channels) {
    EchoPtr echo(new Echo);
    echo->SetSampleRate(rate);
    kwctest::Configure(*echo, channels);
    return echo;
}

std::size_t FadeFrames(const Echo& echo) { return static_cast<std::size_t>(echo.GetSampleRate() / 10.0f); }

kwctest::Channels Play(Echo& echo, const kwctest::Channels& in, int block = 512) {
    return kwctest::ProcessBlocks(echo, in, block);
}

TEST(Echo, EachRepeatArrivesAfterTheDelayScaledByTheFeedback) {
    struct Case {
        float rate;
        Settings settings;
    };
    // The first row is the default stereo setting at 44.1 kHz: 15382 and
    // 10257 samples.
    const Case cases[] = {{44100.0f, {348.8f, 232.6f, 64.0f, 64.0f, 85.0f, 85.0f}},
                          {48000.0f, {10.0f, 500.0f, 50.0f, 90.0f, 100.0f, 40.0f}},
                          {8000.0f, {2000.0f, 1.0f, 100.0f, 30.0f, 60.0f, 100.0f}},
                          {96000.0f, {0.0f, 125.0f, 75.0f, 0.1f, 20.0f, 0.1f}}};
    constexpr int kRepeats = 4;
    for (const Case& c : cases) {
        EchoPtr echo = Prepared(c.rate, 2);
        Flat(*echo);
        Apply(*echo, c.settings);
        echo->Resume();
        const Settings& s = c.settings;
        const float delaysMs[2] = {s.delayLeft, s.delayRight};
        const float feedback[2] = {s.feedbackLeft / 100.0f, s.feedbackRight / 100.0f};
        const float level[2] = {s.levelLeft / 100.0f, s.levelRight / 100.0f};
        std::size_t delay[2];
        for (int ch = 0; ch < 2; ++ch) {
            delay[ch] = static_cast<std::size_t>(std::trunc(delaysMs[ch] / 1000.0 * c.rate));
            // A delay of 0 reads the sample written one line length earlier.
            if (delay[ch] == 0) delay[ch] = static_cast<std::size_t>(2 * c.rate + 200);
        }
        const std::size_t start = FadeFrames(*echo);
        const std::size_t frames = start + kRepeats * std::max(delay[0], delay[1]) + 10;
        const kwctest::Channels out = Play(*echo, kwctest::Replicate(kwctest::Impulse(frames, start), 2));
        for (int ch = 0; ch < 2; ++ch) {
            const std::string what = std::to_string(c.rate) + " Hz, channel " + std::to_string(ch);
            std::vector<float> expected(frames, 0.0f);
            expected[start] = 1.0f;
            float amplitude = level[ch];
            for (std::size_t at = start + delay[ch]; at < frames; at += delay[ch]) {
                amplitude *= feedback[ch];
                expected[at] = amplitude;
            }
            for (std::size_t i = 0; i < frames; ++i)
                ASSERT_NEAR(out[ch][i], expected[i], 1e-6f * std::max(1.0f, expected[i])) << what << ", frame " << i;
        }
    }
}

TEST(Echo, BounceSendsEachRepeatToTheOtherChannel) {
    EchoPtr echo = Prepared(48000.0f, 2);
    Flat(*echo);
    Apply(*echo, {10.0f, 20.0f, 50.0f, 80.0f, 100.0f, 60.0f});
    echo->SetParameterAutomated(kBounce, 1.0f);
    echo->Resume();
    const std::size_t left = 480, right = 960, start = FadeFrames(*echo);
    const std::size_t frames = start + 3 * (left + right) + 10;
    kwctest::Channels in{kwctest::Impulse(frames, start), std::vector<float>(frames, 0.0f)};
    const kwctest::Channels out = Play(*echo, in);
    // The left input's echo is written into the right line, heard there after
    // the right delay, written back into the left line, and so on.
    struct Hit {
        int channel;
        std::size_t frame;
        float amplitude;
    };
    const float l = 0.5f, r = 0.8f;
    const Hit hits[] = {{0, start, 1.0f},
                        {1, start + right, 1.0f * r},
                        {0, start + right + left, r * l},
                        {1, start + 2 * right + left, r * l * r},
                        {0, start + 2 * right + 2 * left, r * l * r * l}};
    double expectedEnergy = 0.0;
    for (const Hit& h : hits) {
        EXPECT_NEAR(out[h.channel][h.frame], h.amplitude, 1e-6f) << "channel " << h.channel << " at " << h.frame;
        expectedEnergy += h.amplitude * h.amplitude;
    }
    // Nothing stays on its own side: the left channel has no echo after its own delay.
    EXPECT_EQ(out[0][start + left], 0.0f);
    double energy = 0.0;
    for (const auto& channel : out)
        for (std::size_t i = 0; i < start + 2 * right + 2 * left + 1; ++i) energy += channel[i] * channel[i];
    EXPECT_NEAR(energy, expectedEnergy, 1e-5);

    // The right input starts on the left side.
    EchoPtr other = Prepared(48000.0f, 2);
    Flat(*other);
    Apply(*other, {10.0f, 20.0f, 50.0f, 80.0f, 100.0f, 60.0f});
    other->SetParameterAutomated(kBounce, 1.0f);
    other->Resume();
    const kwctest::Channels swapped = Play(*other, {in[1], in[0]});
    EXPECT_NEAR(swapped[0][start + left], 0.6f * l, 1e-6f);
    EXPECT_EQ(swapped[1][start + right], 0.0f);
}

TEST(Echo, MoreThanTwoChannelsShareTheLeftSettings) {
    EchoPtr echo = Prepared(48000.0f, 6);
    ASSERT_EQ(echo->GetNumberOfInputChannels(), 6);
    Flat(*echo);
    Apply(*echo, {5.0f, 30.0f, 50.0f, 90.0f, 80.0f, 40.0f});
    echo->Resume();
    const std::size_t start = FadeFrames(*echo), delay = 240;
    const kwctest::Channels out = Play(*echo, kwctest::Replicate(kwctest::Impulse(start + 3 * delay, start), 6));
    for (int ch = 0; ch < 6; ++ch) {
        EXPECT_NEAR(out[ch][start + delay], 0.8f * 0.5f, 1e-6f) << ch;
        EXPECT_NEAR(out[ch][start + 2 * delay], 0.8f * 0.25f, 1e-6f) << ch;
    }
}

TEST(Echo, TheEqualizerShapesEveryRepeat) {
    constexpr float kRate = 48000.0f;
    EchoPtr echo = Prepared(kRate, 2);
    // The five lowest bands down 15 dB (as "Hi-Pass Delay" has them), the
    // rest flat, repeats at full feedback.
    SetEqualizer(*echo, {-15, -15, -15, -15, -15, 0, 0, 0});
    Apply(*echo, {250.0f, 250.0f, 100.0f, 100.0f, 100.0f, 100.0f});
    echo->Resume();
    const std::size_t start = FadeFrames(*echo), delay = 12000, burst = 4800;
    for (double hz : {60.0, 12000.0}) {
        echo->Resume();
        std::vector<float> in(start + 5 * delay, 0.0f);
        const std::vector<float> tone = kwctest::Sine(hz, kRate, burst, 0.25f);
        std::copy(tone.begin(), tone.end(), in.begin() + start);
        const kwctest::Channels out = Play(*echo, {in, in});
        std::vector<double> repeats;
        // Skip the edges of each repeat, where the averages fill and empty.
        for (int k = 1; k <= 4; ++k)
            repeats.push_back(kwctest::ToneAmplitude(out[0], hz, kRate, start + k * delay + 600, burst - 1200));
        for (std::size_t k = 1; k < repeats.size(); ++k) {
            const double stepDb = kwctest::ToDecibels(repeats[k] / repeats[k - 1]);
            if (hz < 100.0)
                EXPECT_LT(stepDb, -12.0) << "repeat " << k;
            else
                EXPECT_NEAR(stepDb, 0.0, 0.5) << "repeat " << k;
        }
    }
}

// The complex amplitude of the tone at `hz` in v[start, start + frames): v is
// close to Re(p e^(j w n)) there.
std::complex<double> Phasor(const std::vector<float>& v, double hz, double rate, std::size_t start,
                            std::size_t frames) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0.0;
    for (std::size_t n = start; n < start + frames; ++n) sum += static_cast<double>(v[n]) * std::polar(1.0, -w * n);
    return 2.0 * sum / static_cast<double>(frames);
}

// What the equalizer set to `decibels` does to a steady tone, measured on an
// equalizer of its own.
std::complex<double> EqualizerResponse(const std::array<float, 8>& decibels, double hz, double rate) {
    kwc::components::QFILT eq;
    eq.SetGains(decibels.data(), 100.0f);
    const std::size_t settle = 4096, frames = static_cast<std::size_t>(rate);
    const std::vector<float> in = kwctest::Sine(hz, rate, settle + frames);
    std::vector<float> out = in;
    eq.ProcessBlock(out.data(), static_cast<int>(out.size()));
    return Phasor(out, hz, rate, settle, frames) / Phasor(in, hz, rate, settle, frames);
}

// A steady tone through echoes that repeat every d samples, each scaled by
// the feedback f and equalized by H once more, is the sum of its repeats:
// x (1 + L (f H z + (f H z)^2 + ...)) with z = e^(-j w d), i.e.
// x (1 + L f H z / (1 - f H z)). The lines wrap every 2 s + 200 samples; the
// tone runs through four wraps and is compared sample by sample from the
// second one on, at every block size.
TEST(Echo, ASteadyToneComesOutAsTheSumOfItsRepeatsAcrossLineWraps) {
    constexpr float kRate = 8000.0f;
    constexpr double kHz = 700.0; // 700 whole periods a second
    constexpr float kAmplitude = 0.2f;
    const std::size_t line = static_cast<std::size_t>(2 * kRate) + 200;
    struct Case {
        Settings settings;
        std::array<float, 8> equalizer;
    };
    const Case cases[] = {{{125.0f, 40.1f, 40.0f, 55.0f, 80.0f, 60.0f}, {0, 0, 0, 0, 0, 0, 0, 0}},
                          {{200.0f, 333.3f, 50.0f, 35.0f, 100.0f, 70.0f}, {-6, 3, 0, 6, -3, 0, 2, -9}}};
    const std::size_t frames = 4 * line;
    const std::vector<float> in = kwctest::Sine(kHz, kRate, frames, kAmplitude);
    for (const Case& c : cases) {
        const Settings& s = c.settings;
        const std::complex<double> h = EqualizerResponse(c.equalizer, kHz, kRate);
        const float delaysMs[2] = {s.delayLeft, s.delayRight};
        const double feedback[2] = {s.feedbackLeft / 100.0, s.feedbackRight / 100.0};
        const double level[2] = {s.levelLeft / 100.0, s.levelRight / 100.0};
        for (int block : {1, 17, 1000, 4096, static_cast<int>(frames)}) {
            EchoPtr echo = Prepared(kRate, 2);
            SetEqualizer(*echo, {c.equalizer[0], c.equalizer[1], c.equalizer[2], c.equalizer[3], c.equalizer[4],
                                 c.equalizer[5], c.equalizer[6], c.equalizer[7]});
            Apply(*echo, s);
            echo->Resume();
            const kwctest::Channels out = Play(*echo, {in, in}, block);
            for (int ch = 0; ch < 2; ++ch) {
                const double d = std::trunc(delaysMs[ch] / 1000.0 * kRate);
                const std::complex<double> loop =
                    feedback[ch] * h * std::polar(1.0, -2.0 * std::numbers::pi * kHz / kRate * d);
                const std::complex<double> gain = 1.0 + level[ch] * loop / (1.0 - loop);
                // The input is Re(-j A e^(j w n)).
                const std::complex<double> expected = gain * std::complex<double>(0.0, -kAmplitude);
                EXPECT_LT(std::abs(Phasor(out[ch], kHz, kRate, 2 * line, 2 * line) - expected), 1e-4 * kAmplitude)
                    << "channel " << ch << ", block " << block;
                double worst = 0.0;
                std::size_t worstAt = 0;
                for (std::size_t n = 2 * line; n < frames; ++n) {
                    const double want =
                        (expected * std::polar(1.0, 2.0 * std::numbers::pi * kHz / kRate * static_cast<double>(n)))
                            .real();
                    if (std::fabs(out[ch][n] - want) > worst) {
                        worst = std::fabs(out[ch][n] - want);
                        worstAt = n;
                    }
                }
                EXPECT_LT(worst, 1e-4) << "channel " << ch << ", block " << block << ", worst at frame " << worstAt
                                       << " (line wraps every " << line << " frames)";
            }
        }
    }
}

// Each band alone lifted by 12 dB lifts a tone at its centre by 12 dB within
// 1 dB: the lowest band is the low-pass below 20 Hz, the highest the high-pass
// near Nyquist, the others lie an octave apart (at 48 kHz).
TEST(Echo, EachEqualizerBandGivesItsGainAtItsCentre) {
    constexpr float kRate = 48000.0f;
    constexpr double kCentres[8] = {20.0, 170.0, 340.0, 700.0, 1450.0, 3200.0, 7600.0, 20000.0};
    constexpr float kBoostDb = 12.0f;
    constexpr float kAmplitude = 0.05f;
    // One repeat at full feedback and level: the echo is the equalized input.
    const std::size_t start = 4800, delay = 24000, burst = 19200;
    for (int band = 0; band < 8; ++band) {
        EchoPtr echo = Prepared(kRate, 1);
        Flat(*echo);
        SetReal(*echo, kFirstEqualizerGain + band, kBoostDb);
        Apply(*echo, {500.0f, 500.0f, 100.0f, 100.0f, 100.0f, 100.0f});
        echo->Resume();
        std::vector<float> in(start + delay + burst, 0.0f);
        const std::vector<float> tone = kwctest::Sine(kCentres[band], kRate, burst, kAmplitude);
        std::copy(tone.begin(), tone.end(), in.begin() + start);
        const kwctest::Channels out = Play(*echo, {in});
        // Past the edges, where the averages fill and empty.
        const double repeat =
            kwctest::ToneAmplitude(out[0], kCentres[band], kRate, start + delay + 4800, burst - 9600);
        EXPECT_NEAR(kwctest::ToDecibels(repeat / kAmplitude), kBoostDb, 1.0)
            << "band " << band + 1 << " at " << kCentres[band] << " Hz";
    }
}

TEST(Echo, SettingChangesFadeWithoutAStep) {
    constexpr float kRate = 48000.0f;
    constexpr double kHz = 200.0;
    struct Change {
        int index;
        float value;
    };
    const Change changes[] = {{kDelayLeft, 150.0f},  {kFeedbackLeft, 10.0f}, {kLevelLeft, 20.0f},
                              {kLevelLeft, 100.0f}, {kFirstEqualizerGain + 1, 15.0f},
                              {kFirstEqualizerGain + 1, -15.0f}};
    for (const Change& change : changes) {
        EchoPtr echo = Prepared(kRate, 1);
        Apply(*echo, {50.0f, 50.0f, 60.0f, 60.0f, 85.0f, 85.0f});
        SetEqualizer(*echo, {0, 3, 0, 0, 0, 0, 0, 0});
        echo->Resume();
        const std::size_t frames = static_cast<std::size_t>(kRate);
        // The change lands on a crest of the sine, where a step would be largest.
        const std::size_t split = frames / 2 + static_cast<std::size_t>(kRate / kHz / 4);
        const std::vector<float> in = kwctest::Sine(kHz, kRate, frames, 0.2f);
        kwctest::Channels out = Play(*echo, {std::vector<float>(in.begin(), in.begin() + split)}, 480);
        SetReal(*echo, change.index, change.value);
        const kwctest::Channels rest = Play(*echo, {std::vector<float>(in.begin() + split, in.end())}, 480);
        out[0].insert(out[0].end(), rest[0].begin(), rest[0].end());
        // A 200 Hz signal of peak P steps by at most P * 2 pi f / rate from one
        // sample to the next; a fade changes its level only slowly on top.
        const std::size_t to = split + static_cast<std::size_t>(kRate * 0.4);
        const double peak = kwctest::Peak(out[0].data() + split - 2000, to - split + 2000);
        const double sineStep = peak * 2.0 * std::numbers::pi * kHz / kRate;
        EXPECT_LT(kwctest::LargestStep(out[0], split - 2000, to), 1.1 * sineStep)
            << "parameter " << change.index << " to " << change.value;
        ASSERT_TRUE(kwctest::AllFinite(out[0]));
    }
}

TEST(Echo, InputRightAfterResumeFadesIn) {
    EchoPtr echo = Prepared(48000.0f, 1);
    Flat(*echo);
    Apply(*echo, {10.0f, 10.0f, 50.0f, 50.0f, 100.0f, 100.0f});
    echo->Resume();
    // Halfway through the fade that follows cleared lines, the fresh input
    // reaches the line at half weight.
    const std::size_t half = FadeFrames(*echo) / 2;
    const kwctest::Channels out = Play(*echo, {kwctest::Impulse(half + 1000, half)});
    EXPECT_NEAR(out[0][half + 480], 0.5f * 0.5f, 1e-3f);
}

TEST(Echo, LockKeepsBothSidesTogether) {
    EchoPtr echo(new Echo);
    SetReal(*echo, kDelayLeft, 700.0f);
    EXPECT_NEAR(Real(*echo, kDelayRight), 232.6f, 1e-3f);
    echo->SetParameterAutomated(kLock, 1.0f);
    // Switching the lock on copies the left side over.
    EXPECT_NEAR(Real(*echo, kDelayRight), 700.0f, 1e-3f);
    EXPECT_NEAR(Real(*echo, kFeedbackRight), Real(*echo, kFeedbackLeft), 1e-3f);
    SetReal(*echo, kLevelRight, 33.0f);
    EXPECT_NEAR(Real(*echo, kLevelLeft), 33.0f, 1e-3f);
    echo->SetParameterAutomated(kLock, 0.0f);
    SetReal(*echo, kDelayLeft, 100.0f);
    EXPECT_NEAR(Real(*echo, kDelayRight), 700.0f, 1e-3f);
}

TEST(Echo, ParameterTableFollowsTheChannelCount) {
    EchoPtr echo(new Echo);
    ASSERT_EQ(echo->GetParameterCount(), 18);
    auto name = [&](int index) { return zorcore::ToUTF8(echo->GetParameterInfo(index)->GetName()); };
    EXPECT_EQ(name(kFeedbackLeft), "Feedback (Left Channel)");
    EXPECT_EQ(name(kFirstEqualizerGain + 7), "EQ Band 8");
    EXPECT_EQ(zorcore::ToUTF8(echo->GetParameterInfo(kDelayLeft)->GetUnitLabel()), "ms");
    EXPECT_FALSE(echo->GetParameterInfo(kTimeUnit)->IsExposed());
    EXPECT_TRUE(echo->GetParameterInfo(kDelayRight)->IsExposed());
    EXPECT_FLOAT_EQ(echo->GetParameter(kChannelCount), 0.0625f);
    EXPECT_EQ(zorcore::ToUTF8(echo->GetParameterString(kDelayLeft)), "348.80");

    ASSERT_TRUE(kwctest::Configure(*echo, 1));
    EXPECT_EQ(name(kDelayLeft), "Delay Time");
    EXPECT_FALSE(echo->GetParameterInfo(kDelayRight)->IsExposed());
    EXPECT_FALSE(echo->GetParameterInfo(kLock)->CanBeAutomated());
    EXPECT_FLOAT_EQ(echo->GetParameter(kChannelCount), 1.0f / 32.0f);
    // Values survive the change of table.
    EXPECT_NEAR(Real(*echo, kDelayLeft), 348.8f, 1e-3f);
    ASSERT_TRUE(kwctest::Configure(*echo, 2));
    EXPECT_EQ(name(kDelayLeft), "Delay Time");

    EXPECT_EQ(echo->GetParameter(Echo::kParameterCount), 0.0f);
    EXPECT_FALSE(echo->GetParameterInfo(Echo::kParameterCount));
    EXPECT_TRUE(echo->GetParameterString(-1).empty());
}

TEST(Echo, PresetsStartFromTheDefaultSettings) {
    EchoPtr echo(new Echo);
    ASSERT_EQ(echo->GetNumFactoryPresets(), 14);
    EXPECT_EQ(zorcore::ToUTF8(echo->GetFactoryPresetName(2)), "Danger - Sci Fi Cliche Approaching");
    EXPECT_TRUE(echo->GetFactoryPresetName(14).empty());
    std::vector<float> initial;
    for (int i = 0; i < 17; ++i) initial.push_back(Real(*echo, i));
    echo->SetFactoryPreset(10);
    EXPECT_GT(echo->GetParameter(kBounce), 0.5f);
    echo->SetFactoryPreset(0);
    for (int i = 0; i < 17; ++i) EXPECT_NEAR(Real(*echo, i), initial[i], 0.01f) << i;
    echo->SetFactoryPreset(14);
    echo->SetFactoryPreset(-3);
    EXPECT_NEAR(Real(*echo, kDelayLeft), 348.8f, 0.01f);

    // Every preset plays finite and bounded: the lines never leave full scale.
    for (int p = 0; p < 14; ++p) {
        EchoPtr played = Prepared(44100.0f, 2);
        played->SetFactoryPreset(p);
        played->Resume();
        const kwctest::Channels out = Play(*played, kwctest::Replicate(kwctest::WhiteNoise(44100), 2), 4096);
        ASSERT_TRUE(kwctest::AllFinite(out)) << p;
        EXPECT_LT(kwctest::Peak(out[0]), 2.0 + 1e-3) << p;
    }
}

TEST(Echo, ValuesBeyondTheRangeStayInsideTheLines) {
    EchoPtr echo = Prepared(8000.0f, 2);
    Flat(*echo);
    echo->SetParameterAutomated(kDelayLeft, 5.0f);  // held at 2000 ms
    echo->SetParameterAutomated(kDelayRight, -3.0f); // held at 0 ms
    echo->SetParameterAutomated(kFeedbackLeft, std::nanf(""));
    EXPECT_NEAR(Real(*echo, kDelayLeft), 2000.0f, 1e-3f);
    EXPECT_NEAR(Real(*echo, kDelayRight), 0.0f, 1e-3f);
    EXPECT_NEAR(Real(*echo, kFeedbackLeft), 64.0f, 1e-3f);
    echo->Resume();
    const std::size_t start = FadeFrames(*echo);
    const kwctest::Channels out = Play(*echo, kwctest::Replicate(kwctest::Impulse(start + 17000, start), 2));
    EXPECT_NEAR(out[0][start + 16000], 0.85f * 0.64f, 1e-5f);
    EXPECT_NEAR(out[1][start + 16200], 0.85f * 0.64f, 1e-5f);

    // Rates that are no rates are refused.
    for (float rate : {-5.0f, std::nanf(""), 1e9f}) {
        echo->SetSampleRate(rate);
        EXPECT_EQ(echo->GetSampleRate(), 8000.0f);
    }
    // A NaN in the input does not poison the echoes that follow it.
    std::vector<float> poisoned = kwctest::Impulse(4000, 10);
    poisoned[5] = std::nanf("");
    Play(*echo, kwctest::Replicate(poisoned, 2));
    const kwctest::Channels after = Play(*echo, kwctest::Replicate(kwctest::WhiteNoise(40000, 0.5f), 2));
    EXPECT_TRUE(kwctest::AllFinite(after));
}

TEST(Echo, SettingsCanChangeWhileAudioRuns) {
    EchoPtr echo = Prepared(48000.0f, 2);
    echo->Resume();
    std::thread control([&] {
        for (int round = 0; round < 2000; ++round) {
            SetReal(*echo, kDelayLeft, static_cast<float>(round % 2000));
            echo->SetParameterAutomated(kFirstEqualizerGain + round % 8, (round % 7) / 7.0f);
            echo->SetParameterAutomated(kBounce, static_cast<float>(round % 2));
        }
    });
    const kwctest::Channels in = kwctest::Replicate(kwctest::WhiteNoise(512, 0.5f), 2);
    bool finite = true;
    for (int block = 0; block < 400; ++block) finite = kwctest::AllFinite(Play(*echo, in, 128)) && finite;
    control.join();
    EXPECT_TRUE(finite);
}

TEST(Echo, IsRegisteredUnderItsIdentifier) {
    kwc::AudioFilterPtr echo = kwctest::Create(kwc::components::kEchoComponentID);
    ASSERT_TRUE(echo);
    EXPECT_EQ(zorcore::ToUTF8(echo->GetDisplayName()), "Echo");
    EXPECT_EQ(echo->GetInitialDelay(), 0);
}

} // namespace
