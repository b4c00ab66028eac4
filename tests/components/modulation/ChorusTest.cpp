// Chorus, measured on its output: the voices as taps of the impulse
// response, the spread of a tone under modulation, changes while playing
// that never click, the background job's lifetime, bad voice counts, and a
// stored rendering the output must keep matching.
#include "components/modulation/Chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include "framework/LibraryServices.h"
#include "support/ComponentHarness.h"
#include "support/Deadline.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::Chorus;
using ChorusPtr = boost::intrusive_ptr<Chorus>;
using enum kwc::components::chorus::Parameter;
using kwctest::SetReal;

constexpr float kRate = 48000.0f;

std::size_t Ms(double ms) { return static_cast<std::size_t>(ms * kRate / 1000.0); }

struct Voices {
    int count = 2;
    float delayMs = 10.0f;
    float delayRate = 0.1f;
    float spreadMs = 200.0f;
    float depthDb = 0.0f;
    float modulationRate = 0.1f;
    float dry = 100.0f, wet = 100.0f, feedback = 0.0f;
    float field = 100.0f;
    bool sinc = false;
};

ChorusPtr Prepared(const Voices& v, int channels) {
    ChorusPtr chorus(new Chorus);
    chorus->SetSampleRate(kRate);
    kwctest::Configure(*chorus, channels);
    chorus->SetParameter(kVoices, static_cast<float>(v.count));
    SetReal(*chorus, kDelayTime, v.delayMs);
    SetReal(*chorus, kDelayRate, v.delayRate);
    SetReal(*chorus, kSpread, v.spreadMs);
    SetReal(*chorus, kModulationDepth, v.depthDb);
    SetReal(*chorus, kModulationRate, v.modulationRate);
    SetReal(*chorus, kDryLevel, v.dry);
    SetReal(*chorus, kWetLevel, v.wet);
    SetReal(*chorus, kFeedback, v.feedback);
    SetReal(*chorus, kStereoField, v.field);
    SetReal(*chorus, kHighestQuality, v.sinc ? 1.0f : 0.0f);
    chorus->Resume();
    return chorus;
}

// Runs of samples louder than `threshold`, joined across gaps shorter than
// `gap`: [first, last] frame pairs.
std::vector<std::pair<std::size_t, std::size_t>> Clusters(const std::vector<float>& x, std::size_t from,
                                                          float threshold, std::size_t gap) {
    std::vector<std::pair<std::size_t, std::size_t>> clusters;
    for (std::size_t i = from; i < x.size(); ++i) {
        if (std::fabs(x[i]) < threshold) continue;
        if (!clusters.empty() && i - clusters.back().second <= gap) clusters.back().second = i;
        else clusters.push_back({i, i});
    }
    return clusters;
}

TEST(Chorus, WithoutModulationTheImpulseResponseHoldsTheDryTapAndOneTapPerVoiceInsideTheSpread) {
    for (bool sinc : {false, true}) {
        for (int count : {1, 4, 12}) {
            Voices v;
            v.count = count;
            v.sinc = sinc;
            // A single voice sits at no offset: its delay alone keeps it
            // apart from the dry tap. More voices keep the minimum distance
            // of the spread, which a short delay's swing cannot bridge.
            v.delayMs = count == 1 ? 10.0f : 1.0f;
            ChorusPtr chorus = Prepared(v, 1);
            // The input fade-in and the dry ramp are over before the impulse.
            const std::size_t at = Ms(150);
            const auto out = kwctest::ProcessBlocks(*chorus, {kwctest::Impulse(at + Ms(260), at)}, 512)[0];
            const auto taps = Clusters(out, at, 0.02f, 50);
            ASSERT_EQ(taps.size(), static_cast<std::size_t>(count) + 1)
                << count << " voices" << (sinc ? ", sinc reading" : "");
            EXPECT_EQ(taps[0].first, at) << "the dry tap";
            EXPECT_NEAR(out[at], 1.0f, 1e-6f);
            // Each voice lies within the spread plus the delay's own swing
            // (at most twice the delay time).
            for (std::size_t t = 1; t < taps.size(); ++t) {
                EXPECT_LT(taps[t].second - at, Ms(v.spreadMs + 2 * v.delayMs)) << count << " voices, tap " << t;
                EXPECT_LT(taps[t].second - taps[t].first, 30u) << "a voice is one short tap";
            }
        }
    }
}

// Energy of `x` within `halfWidth` Hz of `hz`, as a share of all its energy
// (a Hann-windowed DFT over the whole signal).
double EnergyShareNear(const std::vector<float>& x, double hz, double halfWidth) {
    const std::size_t n = x.size();
    const std::size_t bins = n / 2;
    double near = 0, all = 0;
    // Only the bins up to 4 kHz carry anything of a 1 kHz tone's chorus.
    const auto top = static_cast<std::size_t>(4000.0 * n / kRate);
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / n);
    for (std::size_t k = 1; k < std::min(bins, top); ++k) {
        std::complex<double> sum = 0, phasor = 1;
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * static_cast<double>(k) / n);
        for (std::size_t i = 0; i < n; ++i) {
            sum += w[i] * x[i] * phasor;
            phasor *= step;
        }
        const double e = std::norm(sum);
        all += e;
        if (std::fabs(static_cast<double>(k) * kRate / n - hz) <= halfWidth) near += e;
    }
    return near / all;
}

TEST(Chorus, ModulationSpreadsAToneOnlyAsFarAsTheDelaySwingAllows) {
    // Wet only, four voices whose delays wander at up to 2 Hz over 5 ms.
    Voices v;
    v.count = 4;
    v.delayMs = 5.0f;
    v.delayRate = 2.0f;
    v.spreadMs = 30.0f;
    v.depthDb = 6.0f;
    v.modulationRate = 2.0f;
    v.dry = 0.0f;
    ChorusPtr chorus = Prepared(v, 1);
    const auto out = kwctest::ProcessBlocks(*chorus, {kwctest::Sine(1000, kRate, Ms(2200), 0.25f)}, 512)[0];
    const std::vector<float> settled(out.begin() + static_cast<std::ptrdiff_t>(Ms(200)),
                                     out.begin() + static_cast<std::ptrdiff_t>(Ms(200) + 65536));
    // The delay swings at most 1.5 delay times around its centre at the
    // noise's cutoff: a Doppler shift of 1 kHz x 2 pi x 2 Hz x 7.5 ms, about
    // 95 Hz, and the level wobble adds sidebands a few times 2 Hz out.
    EXPECT_GT(EnergyShareNear(settled, 1000.0, 110.0), 0.99);
    // And the voices really do wander: not all of the tone stays in its bin.
    EXPECT_LT(EnergyShareNear(settled, 1000.0, 1.0), 0.9);
}

TEST(Chorus, DryOnlyIsTheInputOnceTheFadeInIsOver) {
    Voices v;
    v.dry = 100.0f;
    v.wet = 0.0f;
    ChorusPtr chorus = Prepared(v, 2);
    const auto in = kwctest::Sine(440, kRate, Ms(300), 0.5f);
    const auto out = kwctest::ProcessBlocks(*chorus, kwctest::Replicate(in, 2), 333);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = Ms(12); i < in.size(); ++i) ASSERT_NEAR(out[c][i], in[i], 1e-6f) << c << " at " << i;
    EXPECT_LT(std::fabs(out[0][Ms(6)]), std::fabs(in[Ms(6)]) * 0.75 + 1e-6) << "the input fades in over 12 ms";
}

TEST(Chorus, MonoIsTheAverageOfTheTwoSums) {
    // Two voices panned hard apart: in mono each comes out at half its gain.
    Voices v;
    v.count = 2;
    v.dry = 0.0f;
    v.spreadMs = 50.0f;
    ChorusPtr mono = Prepared(v, 1);
    ChorusPtr stereo = Prepared(v, 2);
    const std::size_t at = Ms(150);
    const auto impulse = kwctest::Impulse(at + Ms(80), at);
    const auto m = kwctest::ProcessBlocks(*mono, {impulse}, 256)[0];
    const auto s = kwctest::ProcessBlocks(*stereo, kwctest::Replicate(impulse, 2), 256);
    for (std::size_t i = at; i < m.size(); ++i) ASSERT_NEAR(m[i], 0.5f * (s[0][i] + s[1][i]), 1e-6f) << i;
    EXPECT_GT(kwctest::Peak(m), 0.5);
}

TEST(Chorus, TheSameSettingsGiveTheSameVoices) {
    Voices v;
    v.count = 6;
    v.depthDb = 4.0f;
    v.modulationRate = 3.0f;
    v.delayRate = 1.0f;
    const auto in = kwctest::Replicate(kwctest::WhiteNoise(Ms(400), 0.3f, 3), 2);
    const auto a = kwctest::ProcessBlocks(*Prepared(v, 2), in, 512);
    const auto b = kwctest::ProcessBlocks(*Prepared(v, 2), in, 100);
    EXPECT_EQ(a, b);
}

TEST(Chorus, VoiceCountsArePassedAsTheCountAndLimitedToSixteen) {
    ChorusPtr chorus(new Chorus);
    struct Case {
        float value;
        int voices;
    };
    for (const Case& c : {Case{4.4f, 4}, Case{4.6f, 5}, Case{12.0f, 12}, Case{17.0f, 16}, Case{1000.0f, 16},
                          Case{std::numeric_limits<float>::quiet_NaN(), 1}, Case{0.0f, 0}}) {
        chorus->SetParameter(kVoices, c.value);
        EXPECT_EQ(chorus->GetVoiceCount(), c.voices) << c.value;
    }
    chorus->SetParameter(kVoices, 7.0f);
    EXPECT_FLOAT_EQ(chorus->GetParameter(kVoices), 7.0f) << "the count itself comes back";
    // No voices: only the dry signal.
    chorus->SetParameter(kVoices, 0.0f);
    chorus->SetSampleRate(kRate);
    chorus->Resume();
    const auto in = kwctest::Sine(440, kRate, Ms(200), 0.5f);
    const auto out = kwctest::ProcessBlocks(*chorus, kwctest::Replicate(in, 2), 512);
    const double dry = kwctest::Real(*chorus, kDryLevel) / 100.0;
    for (std::size_t i = Ms(100); i < in.size(); ++i) ASSERT_NEAR(out[0][i], dry * in[i], 1e-5) << i;
}

// The largest sample-to-sample step of `x` in [from, to).
double Step(const std::vector<float>& x, std::size_t from, std::size_t to) {
    return kwctest::LargestStep(x, from, std::min(to, x.size()));
}

class ChorusWhilePlaying : public ::testing::Test {
protected:
    void SetUp() override { kwc::CreateSharedExecutor(); }
    void TearDown() override { kwc::ReleaseSharedExecutor(); }
};

TEST_F(ChorusWhilePlaying, ChangingAnySettingMakesNoStepAboveTheSignalsOwn) {
    ChorusPtr chorus(new Chorus);
    chorus->SetSampleRate(kRate);
    kwctest::Configure(*chorus, 2);
    chorus->SetFactoryPreset(9); // Quartet: four voices with level wobble
    chorus->Resume();

    struct Change {
        int index;
        float real;
    };
    // Each setting that the job recomputes, and the levels Process glides.
    const Change changes[] = {{kSpread, 80.0f},       {kVoices, 6.0f},          {kDelayTime, 20.0f},
                              {kStereoField, 30.0f},  {kDelayRate, 3.0f},       {kModulationDepth, 10.0f},
                              {kModulationRate, 5.0f}, {kDryLevel, 150.0f},     {kWetLevel, 120.0f},
                              {kFeedback, 40.0f},     {kBinauralCues, 1.0f},    {kAverageInputs, 1.0f},
                              {kHighestQuality, 1.0f}};
    const std::size_t every = Ms(600);
    const std::size_t total = every * (std::size(changes) + 2);
    const std::vector<float> tone = kwctest::Sine(700, kRate, total, 0.25f);
    std::vector<float> left(total), right(total);
    constexpr int kBlock = 480;
    std::vector<std::size_t> changedAt;
    std::size_t next = 0;
    for (std::size_t f = 0; f + kBlock <= total; f += kBlock) {
        if (next < std::size(changes) && f >= every * (next + 1)) {
            const Change& c = changes[next++];
            if (c.index == kVoices) chorus->SetParameter(kVoices, c.real);
            else SetReal(*chorus, c.index, c.real);
            changedAt.push_back(f);
        }
        float* in[] = {const_cast<float*>(tone.data() + f), const_cast<float*>(tone.data() + f)};
        float* out[] = {left.data() + f, right.data() + f};
        chorus->Process(in, out, kBlock);
        // Blocks come about as fast as they play, so the job has its time.
        std::this_thread::sleep_for(std::chrono::microseconds(2500));
    }
    chorus->Suspend();
    ASSERT_EQ(changedAt.size(), std::size(changes));
    for (const auto* channel : {&left, &right}) {
        for (std::size_t k = 0; k < changedAt.size(); ++k) {
            const std::size_t at = changedAt[k];
            // The signal's own steps just before the change and once it has settled.
            // A layout that jumped would step by up to twice a voice's
            // amplitude, many times a 700 Hz tone's own steps.
            const double own = std::max(Step(*channel, at - Ms(250), at), Step(*channel, at + Ms(300), at + Ms(550)));
            EXPECT_LE(Step(*channel, at, at + Ms(300)), own * 2.0 + 1e-4)
                << "change " << k << " (parameter " << changes[k].index << ")";
        }
    }
    EXPECT_TRUE(kwctest::AllFinite({left, right}));
}

TEST_F(ChorusWhilePlaying, ASettingChangedWhilePlayingIsHeardSoon) {
    // A wet-only single voice at 5 ms: the spread then moves it to 40 ms.
    Voices v;
    v.count = 2;
    v.spreadMs = 0.0f;
    v.delayMs = 0.1f;
    v.dry = 0.0f;
    ChorusPtr chorus = Prepared(v, 1);
    SetReal(*chorus, kSpread, 100.0f);
    // Within the wake-up interval plus the job's polling, the layout changes.
    std::vector<float> in(512, 0.0f), out(512, 0.0f);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    bool heard = kwctest::WaitUntil([&] {
        std::fill(in.begin(), in.end(), 0.0f);
        in[0] = 1.0f;
        // An impulse, then enough silence that the voices answer it.
        double late = 0;
        for (int b = 0; b < 24; ++b) {
            chorus->Process(ins, outs, 512);
            in[0] = 0.0f;
            if (b > 1) late = std::max(late, kwctest::Peak(out));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return late > 0.05;
    });
    EXPECT_TRUE(heard) << "voices moved out into the new spread";
    chorus->Suspend();
}

TEST_F(ChorusWhilePlaying, SuspendAndTheDestructorWaitForTheJob) {
    for (int i = 0; i < 20; ++i) {
        ChorusPtr chorus(new Chorus);
        chorus->Suspend(); // right after construction: nothing to wait for
        chorus->SetSampleRate(kRate);
        chorus->Resume();
        chorus->Resume(); // a second Resume stops the first job before posting one
        SetReal(*chorus, kSpread, static_cast<float>(10 + i));
        std::vector<float> a(20000, 0.1f), b(20000);
        float* in[] = {a.data(), a.data()};
        float* out[] = {b.data(), b.data()};
        chorus->Process(in, out, 20000); // wakes the job
        if (i % 2) chorus->Suspend();
        // Dropped here: the destructor ends the job before the memory goes.
    }
}

TEST(Chorus, WithoutAnExecutorResumeStillLaysTheVoicesOut) {
    ASSERT_FALSE(kwc::HasSharedExecutor());
    Voices v;
    v.count = 3;
    v.dry = 0.0f;
    ChorusPtr chorus = Prepared(v, 1);
    const std::size_t at = Ms(150);
    const auto out = kwctest::ProcessBlocks(*chorus, {kwctest::Impulse(at + Ms(260), at)}, 512)[0];
    EXPECT_EQ(Clusters(out, at, 0.02f, 50).size(), 3u);
    chorus->Suspend(); // no job to wait for
}

} // namespace

// ---- a stored rendering ---------------------------------------------------------

// A second of a tone plus noise through a busy chorus (six voices, level
// wobble, feedback), in blocks of 333 frames with a one-frame block now and
// then and the wet level gliding halfway; every 1500th frame of both
// channels is kept.
namespace {

std::vector<float> RenderFixture(bool sinc, bool binaural) {
    ChorusPtr chorus(new Chorus);
    chorus->SetSampleRate(48000.0f);
    chorus->SetParameter(kVoices, 6.0f);
    SetReal(*chorus, kDelayTime, 12.0f);
    SetReal(*chorus, kModulationDepth, 6.0f);
    SetReal(*chorus, kModulationRate, 3.0f);
    SetReal(*chorus, kFeedback, 35.0f);
    SetReal(*chorus, kSpread, 20.0f);
    SetReal(*chorus, kBinauralCues, binaural ? 1.0f : 0.0f);
    SetReal(*chorus, kHighestQuality, sinc ? 1.0f : 0.0f);
    chorus->Resume();
    std::uint32_t seed = 12345;
    std::vector<float> l(333), r(333), outL(333), outR(333), kept;
    long long n = 0;
    for (int b = 0; n < 48000; ++b) {
        const int frames = b % 7 == 3 ? 1 : 333;
        for (int k = 0; k < frames; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const auto t = static_cast<float>(n + k);
            l[static_cast<std::size_t>(k)] =
                0.5f * std::sin(0.013f * t) + (static_cast<float>(seed >> 9) / 8388608.0f - 1.0f) * 0.3f;
            r[static_cast<std::size_t>(k)] = 0.5f * std::sin(0.021f * t);
        }
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {outL.data(), outR.data()};
        chorus->Process(in, out, frames);
        if (b == 60) SetReal(*chorus, kWetLevel, 80.0f);
        for (int k = 0; k < frames; ++k, ++n)
            if (n % 1500 == 0) {
                kept.push_back(outL[static_cast<std::size_t>(k)]);
                kept.push_back(outR[static_cast<std::size_t>(k)]);
            }
    }
    chorus->Suspend();
    return kept;
}

} // namespace

// What RenderFixture gave when the voices were read one frame at a time: the
// faster reading must sound the same.
constexpr float kCubicFixture[] = {
    0.0f, 0.0f, -0.229226917f, 0.234335691f, 0.331986159f, 0.196027637f,
    0.641605437f, 0.124589041f, 0.269630373f, 0.0215970688f, -0.565848708f, -0.0985065997f,
    -1.23754811f, -0.152572036f, -0.68035543f, -0.0311136954f, 0.500467837f, 0.0871571973f,
    -0.0226603411f, 0.395832896f, -0.804618955f, 0.545393825f, -1.4576838f, 0.525894225f,
    -2.5757277f, 0.816665769f, -0.363152891f, 0.891489148f, 0.514595509f, 0.816354871f,
    3.12580538f, 0.711194754f, 1.97513258f, 0.635536313f, -1.57936001f, 0.620240152f,
    -2.90898895f, 0.723860621f, -2.3116641f, 1.08714187f, 2.40243506f, 2.54564142f,
    3.36854196f, 5.12322235f, -2.1526227f, 5.15467739f, -2.9466126f, 4.81253624f,
    0.762978017f, 4.39281511f, 2.97858357f, 3.5057323f, 1.04116201f, 3.40109611f,
    -1.92081702f, 3.11101985f, -3.59581637f, 0.263510615f, -2.05918813f, -0.100867011f,
    3.41312695f, -2.84847164f, 3.68099236f, -3.18642306f, -2.12273073f, -3.37479019f,
};
constexpr float kSincFixture[] = {
    0.0f, 0.0f, -0.159264207f, 0.222600698f, 0.493339241f, 0.187710181f,
    0.416982144f, 0.125761181f, 0.320081413f, 0.0336601436f, -0.470967621f, -0.0803183988f,
    -1.43597019f, -0.115894191f, -0.038302511f, -0.0297762267f, 0.327093154f, 0.156925291f,
    -0.206713751f, 0.344448686f, -0.933403254f, 0.508516014f, -1.34255874f, 0.527619004f,
    -2.21520352f, 0.788287997f, -0.227363855f, 0.856867552f, 1.21572649f, 0.785195649f,
    2.82107711f, 0.679369271f, 0.97443521f, 0.59578222f, -1.49955368f, 0.557430744f,
    -2.6777513f, 0.599782765f, -1.38745964f, 0.763618112f, 0.968706489f, 1.28463674f,
    2.7707572f, 3.09971452f, -1.90568352f, 3.58922267f, -2.87597585f, 0.532405078f,
    1.76472342f, 0.125479802f, 2.87563896f, 2.5238049f, 0.598602951f, 2.71422219f,
    -2.37033772f, -2.4470768f, -4.03051281f, -1.91551673f, -1.30785429f, -2.58183813f,
    3.55936766f, -2.8462584f, 3.02896166f, -2.6796f, -3.16323495f, -1.52378666f,
};
constexpr float kBinauralFixture[] = {
    0.0f, 0.0f, -0.22146675f, 0.105826959f, 0.313716084f, 0.210399225f,
    0.622863352f, 0.266709745f, 0.563540459f, 0.437506229f, -0.221122801f, 0.408341259f,
    -1.53149509f, 0.292446673f, -1.64732563f, 0.460160255f, -0.22766839f, 0.452430129f,
    0.984948754f, 0.636627853f, 0.824942172f, 1.06509197f, 0.176005006f, -0.175171822f,
    -3.07199144f, 2.8099103f, -3.72117233f, -2.81938004f, -3.76436734f, 3.78515577f,
    -2.29893351f, -2.62363982f, -0.293900877f, 3.67028904f, 2.38066864f, -2.94489169f,
    1.75848877f, 4.32585192f, -1.7336309f, -3.87805152f, -3.42491293f, 5.04892731f,
    -0.622336268f, -3.49558854f, 2.93213081f, 0.826677442f, 3.77863789f, 3.72146153f,
    -1.01972115f, -3.93263221f, -3.88699579f, -0.851331711f, -3.69341421f, 3.1724937f,
    0.341757208f, 2.11988544f, 3.29811835f, -0.0191426948f, 2.76999354f, -0.369578302f,
    -1.82727015f, 0.393422604f, -3.79613662f, 2.30702901f, 0.131423175f, 1.03506708f,
};

TEST(Chorus, ABusyChorusStillMatchesItsStoredRenderingWithinMinus90Decibels) {
    struct Case {
        bool sinc, binaural;
        const float* expected;
        std::size_t count;
    };
    const Case cases[] = {{false, false, kCubicFixture, std::size(kCubicFixture)},
                          {true, false, kSincFixture, std::size(kSincFixture)},
                          {false, true, kBinauralFixture, std::size(kBinauralFixture)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sinc " << c.sinc << ", binaural " << c.binaural);
        const std::vector<float> got = RenderFixture(c.sinc, c.binaural);
        ASSERT_EQ(got.size(), c.count);
        double energy = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < c.count; ++i) {
            energy += static_cast<double>(c.expected[i]) * c.expected[i];
            worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - c.expected[i]));
        }
        const double rms = std::sqrt(energy / static_cast<double>(c.count));
        ASSERT_GT(rms, 0.1);
        EXPECT_LE(worst, rms * std::pow(10.0, -90.0 / 20.0));
    }
}
