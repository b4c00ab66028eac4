// Center Channel Extractor as a listener hears it: on a mix of tones placed in
// the middle and tones panned hard to one side, each preset brings the centre
// and the side material to the levels its name promises; the direction modes
// move the middle; an impulse leaves where the reported initial delay says.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "components/amplitude/CenterChannelExtract.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using kwc::components::CenterChannelExtract;
using kwctest::Channels;

constexpr float kRate = 48000.0f;
constexpr std::size_t kFrames = 3 * 48000;
constexpr float kAmplitude = 0.1f;

boost::intrusive_ptr<CenterChannelExtract> Prepared(float rate = kRate) {
    boost::intrusive_ptr<CenterChannelExtract> c(new CenterChannelExtract);
    c->SetSampleRate(rate);
    c->Resume();
    return c;
}

// Sets a parameter by its value in its own units.
void Set(CenterChannelExtract& c, int index, float value) {
    c.SetParameter(index, c.GetParameterInfo(index)->ToNormalized(value));
}

struct Tone {
    double hz;
    float left, right; // gain in each channel
};

Channels Mix(const std::vector<Tone>& tones) {
    Channels mix(2, std::vector<float>(kFrames, 0.0f));
    for (const Tone& t : tones) {
        const auto s = kwctest::Sine(t.hz, kRate, kFrames, kAmplitude);
        for (std::size_t i = 0; i < kFrames; ++i) {
            mix[0][i] += t.left * s[i];
            mix[1][i] += t.right * s[i];
        }
    }
    return mix;
}

// Level of a tone in one output channel over the last second, in dB against
// the level it went in with.
double LevelDb(const Channels& out, int channel, double hz) {
    const std::size_t start = kFrames - 48000;
    return kwctest::ToDecibels(kwctest::ToneAmplitude(out[channel], hz, kRate, start, 48000) / kAmplitude);
}

const std::vector<Tone> kCentered = {{500, 1, 1}, {3000, 1, 1}};
const std::vector<Tone> kLeftOnly = {{1250, 1, 0}, {7000, 1, 0}};
const std::vector<Tone> kRightOnly = {{2100, 0, 1}};

std::vector<Tone> FullMix() {
    std::vector<Tone> all = kCentered;
    all.insert(all.end(), kLeftOnly.begin(), kLeftOnly.end());
    all.insert(all.end(), kRightOnly.begin(), kRightOnly.end());
    all.push_back({60, 1, 1}); // centred bass
    return all;
}

TEST(CenterChannelExtract, ExtractionKeepsTheCentreAndRemovalDropsIt) {
    const Channels in = Mix(FullMix());
    struct Case {
        const char* what;
        int preset;
    };
    for (const Case c : {Case{"extraction (default)", 0}, Case{"removal (Vocal Remove)", 7}}) {
        auto x = Prepared();
        x->SetFactoryPreset(c.preset);
        x->Resume();
        const Channels out = kwctest::ProcessBlocks(*x, in, 4096);
        ASSERT_TRUE(kwctest::AllFinite(out));
        const bool extracting = c.preset == 0;
        for (const Tone& t : kCentered)
            for (int ch = 0; ch < 2; ++ch) {
                if (extracting)
                    EXPECT_NEAR(LevelDb(out, ch, t.hz), 0.0, 0.5) << c.what << ", centre " << t.hz << " Hz";
                else
                    EXPECT_LT(LevelDb(out, ch, t.hz), -20.0) << c.what << ", centre " << t.hz << " Hz";
            }
        for (const Tone& t : kLeftOnly) {
            if (extracting)
                EXPECT_LT(LevelDb(out, 0, t.hz), -20.0) << c.what << ", left " << t.hz << " Hz";
            else
                EXPECT_NEAR(LevelDb(out, 0, t.hz), 0.0, 0.5) << c.what << ", left " << t.hz << " Hz";
            // Nothing of a hard-panned source moves to the other side.
            EXPECT_LT(LevelDb(out, 1, t.hz), -60.0) << c.what << ", left " << t.hz << " Hz in the right channel";
        }
        for (const Tone& t : kRightOnly) {
            if (extracting)
                EXPECT_LT(LevelDb(out, 1, t.hz), -20.0) << c.what << ", right " << t.hz << " Hz";
            else
                EXPECT_NEAR(LevelDb(out, 1, t.hz), 0.0, 0.5) << c.what << ", right " << t.hz << " Hz";
        }
    }
}

TEST(CenterChannelExtract, EveryPresetSetsTheCentreAndSideLevelsItsNameSays) {
    const Channels in = Mix(FullMix());
    struct Case {
        int preset;
        double centreDb, sideDb, bassDb;
    };
    // Bass: the centred 60 Hz tone, inside only the bass preset's range.
    const Case cases[] = {
        {0, 0, -30, 0},   // (Default): centre kept, sides down 30 dB
        {1, 0, -48, 0},   // Acapella: sides removed
        {2, 6, 0, 0},     // Amplify Vocals 6dB
        {3, 0, 0, 10},    // Boost Center Channel Bass: only the centred bass, by 10 dB
        {4, -20, 0, 0},   // Karaoke (Drop Vocals 20dB)
        {5, 0, -10, 0},   // Lift Vocals 10dB: sides down 10 dB
        {6, -6, 0, 0},    // Sing Along (Drop Vocals 6dB)
        {7, -40, 0, 0},   // Vocal Remove
    };
    for (const Case& c : cases) {
        auto x = Prepared();
        x->SetFactoryPreset(c.preset);
        x->Resume();
        const Channels out = kwctest::ProcessBlocks(*x, in, 1000 + 111 * c.preset);
        // Deep cuts only need to be deep; the rest is measured to the dB.
        auto expectLevel = [&](double measured, double expected, const char* what, double hz) {
            if (expected <= -30)
                EXPECT_LT(measured, expected + 3.0) << "preset " << c.preset << ", " << what << " " << hz << " Hz";
            else
                EXPECT_NEAR(measured, expected, 1.0) << "preset " << c.preset << ", " << what << " " << hz << " Hz";
        };
        for (const Tone& t : kCentered) expectLevel(LevelDb(out, 0, t.hz), c.centreDb, "centre", t.hz);
        for (const Tone& t : kLeftOnly) expectLevel(LevelDb(out, 0, t.hz), c.sideDb, "left", t.hz);
        for (const Tone& t : kRightOnly) expectLevel(LevelDb(out, 1, t.hz), c.sideDb, "right", t.hz);
        if (c.preset != 0 && c.preset != 3) continue; // elsewhere the bass lies outside the range
        expectLevel(LevelDb(out, 1, 60), c.bassDb, "bass", 60);
    }
}

TEST(CenterChannelExtract, DirectionModesMoveTheMiddle) {
    // Extract 1: what is only in the first channel counts as the middle.
    // Extract 3: what is inverted in the second channel does.
    struct Case {
        int extract;
        Tone middle, other;
    };
    for (const Case c : {Case{1, {1250, 1, 0}, {500, 1, 1}}, Case{3, {800, 1, -1}, {3000, 1, 0}}}) {
        auto x = Prepared();
        Set(*x, CenterChannelExtract::kExtract, static_cast<float>(c.extract));
        x->Resume();
        const Channels out = kwctest::ProcessBlocks(*x, Mix({c.middle, c.other}), 2048);
        EXPECT_NEAR(LevelDb(out, 0, c.middle.hz), 0.0, 0.5) << "Extract " << c.extract;
        EXPECT_LT(LevelDb(out, 0, c.other.hz), -20.0) << "Extract " << c.extract;
    }
}

TEST(CenterChannelExtract, AnImpulseLeavesEachChannelAtItsDelay) {
    struct Case {
        int fftIndex, overlaysIndex;
        float delayMs;
    };
    for (const Case c : {Case{4, 1, 0.0f}, Case{4, 1, 2.0f}, Case{4, 1, -2.0f}, Case{0, 0, 0.0f}, Case{6, 9, 5.0f},
                         Case{2, 4, -5.0f}}) {
        auto x = Prepared();
        // Both levels at 0 dB pass every bin but the two next to the range.
        Set(*x, CenterChannelExtract::kSideChannelLevels, 0.0f);
        Set(*x, CenterChannelExtract::kExtract, 4.0f);
        Set(*x, CenterChannelExtract::kDelay, c.delayMs);
        Set(*x, CenterChannelExtract::kFFTSize, static_cast<float>(c.fftIndex));
        Set(*x, CenterChannelExtract::kOverlays, static_cast<float>(c.overlaysIndex));
        x->Resume();
        const int latency = x->GetInitialDelay();
        const int window = x->GetEngine().GetWindowLength();
        const int d = static_cast<int>(std::lround(std::fabs(c.delayMs) / 1000.0 * kRate));
        EXPECT_EQ(latency, window + d);

        const std::size_t at = 3 * 40000;
        const auto impulse = kwctest::Impulse(at + 80000, at, 0.5f);
        const Channels out = kwctest::ProcessBlocks(*x, {impulse, impulse}, 1024);
        // A positive Delay holds the first channel back, a negative one the second.
        const int first = latency - (c.delayMs > 0 ? 0 : d);
        const int second = latency - (c.delayMs > 0 ? d : 0);
        EXPECT_EQ(kwctest::PeakIndex(out[0]), at + first) << "fft " << c.fftIndex << ", delay " << c.delayMs;
        EXPECT_EQ(kwctest::PeakIndex(out[1]), at + second) << "fft " << c.fftIndex << ", delay " << c.delayMs;
        EXPECT_NEAR(out[0][at + first], 0.5f, 0.05f);
    }
}

TEST(CenterChannelExtract, OutputStartsWithTheDryInputAndStaysFinite) {
    auto x = Prepared();
    const auto tone = kwctest::Sine(1000, kRate, 48000, 0.5f);
    const Channels out = kwctest::ProcessBlocks(*x, {tone, tone}, 333);
    ASSERT_TRUE(kwctest::AllFinite(out));
    // The start-up crossfade: silence for one hop, then the dry input.
    const int hop = x->GetEngine().GetAppliedHop();
    EXPECT_EQ(kwctest::Peak(out[0].data(), hop), 0.0);
    EXPECT_NEAR(out[0][hop + 100], tone[100], 1e-3);
}

} // namespace
