// The Center Channel Extractor's parameters: modes that lock and move others,
// the frame geometry derived from Interval and Window Width, sample-rate
// changes, presets recorded at another rate, settings lists, and input that
// must change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "components/amplitude/CenterChannelExtract.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"

namespace {

using kwc::components::CenterChannelExtract;
using P = CenterChannelExtract;

boost::intrusive_ptr<CenterChannelExtract> Make(float rate) {
    boost::intrusive_ptr<CenterChannelExtract> c(new CenterChannelExtract);
    c->SetSampleRate(rate);
    return c;
}

float Get(const CenterChannelExtract& c, int index) {
    return c.GetParameterInfo(index)->FromNormalized(c.GetParameter(index));
}

void Set(CenterChannelExtract& c, int index, float value) {
    c.SetParameter(index, c.GetParameterInfo(index)->ToNormalized(value));
}

TEST(CenterChannelExtractParameters, ModesLockWhatTheySet) {
    auto c = Make(44100);
    // Spectrum 3 pins the range: Start does not move, until Spectrum 4 frees it.
    EXPECT_EQ(Get(*c, P::kSpectrum), 3.0f);
    Set(*c, P::kStartFrequency, 500);
    EXPECT_EQ(Get(*c, P::kStartFrequency), 20.0f);
    Set(*c, P::kSpectrum, 4);
    Set(*c, P::kStartFrequency, 500);
    EXPECT_NEAR(Get(*c, P::kStartFrequency), 500.0f, 0.01f);
    EXPECT_NEAR(Get(*c, P::kCenterFrequency), (500.0f + 22050.0f) / 2, 0.01f);
    // End below Start drags Start along; the width never drops below 20 Hz.
    Set(*c, P::kEndFrequency, 300);
    EXPECT_NEAR(Get(*c, P::kStartFrequency), 300.0f, 0.01f);
    EXPECT_NEAR(Get(*c, P::kFrequencyWidth), 20.0f, 0.01f);

    // Extract 1 takes the first channel as the middle and locks Pan.
    Set(*c, P::kExtract, 1);
    EXPECT_EQ(Get(*c, P::kPan), -100.0f);
    EXPECT_EQ(c->GetPanFactor(), -1.0f);
    Set(*c, P::kPan, 40);
    EXPECT_EQ(Get(*c, P::kPan), -100.0f);
    Set(*c, P::kExtract, 3);
    EXPECT_EQ(Get(*c, P::kPhaseDegree), -180.0f);
    EXPECT_EQ(c->GetPanFactor(), 0.0f);
    Set(*c, P::kExtract, 4);
    Set(*c, P::kPan, 40);
    EXPECT_NEAR(c->GetPanFactor(), 0.4f, 1e-6f);
}

TEST(CenterChannelExtractParameters, GeometryFollowsIntervalAndWindowWidth) {
    struct Case {
        float rate;
        int fftIndex, overlaysIndex;
        float windowWidth;
        float intervalMs;
        int hop;
    };
    const Case cases[] = {
        {44100, 4, 1, 100, 46.44f, 2048},
        {44100, 4, 1, 10, 4.644f, 205},
        {48000, 0, 0, 100, 3.556f, 170}, // 512 points over 3 frames
        {48000, 6, 9, 50, 28.44f, 1365},
    };
    for (const Case& k : cases) {
        auto c = Make(k.rate);
        Set(*c, P::kFFTSize, static_cast<float>(k.fftIndex));
        Set(*c, P::kOverlays, static_cast<float>(k.overlaysIndex));
        Set(*c, P::kWindowWidth, k.windowWidth);
        EXPECT_NEAR(Get(*c, P::kInterval), k.intervalMs, 0.01f) << k.fftIndex << "/" << k.windowWidth;
        EXPECT_EQ(c->GetHop(), k.hop) << k.fftIndex << "/" << k.windowWidth;
        EXPECT_NEAR(Get(*c, P::kWindowWidth), k.windowWidth, 0.05f);
    }
    // Interval stays between a tenth of the largest hop and the largest hop.
    auto c = Make(48000);
    Set(*c, P::kInterval, 500);
    EXPECT_EQ(c->GetHop(), 2048);
    Set(*c, P::kInterval, 0);
    EXPECT_EQ(c->GetHop(), 205);
}

TEST(CenterChannelExtractParameters, StatusAndLatency) {
    auto c = Make(48000);
    c->Resume();
    EXPECT_NEAR(c->GetParameter(P::kIsProcessing), 1.5f / 1.99f, 1e-6f);
    c->SetParameter(P::kIsProcessing, 0.0f); // nothing outside sets it
    EXPECT_NEAR(c->GetParameter(P::kIsProcessing), 1.5f / 1.99f, 1e-6f);
    c->Suspend();
    EXPECT_NEAR(c->GetParameter(P::kIsProcessing), 0.5f / 1.99f, 1e-6f);

    EXPECT_EQ(c->GetInitialDelay(), 4496);
    Set(*c, P::kExtract, 4);
    Set(*c, P::kDelay, -2);
    EXPECT_EQ(c->GetInitialDelay(), 96 + 4496);
    EXPECT_FALSE(c->ArePresetsSafeForPlayback());
    EXPECT_TRUE(c->GetHasHighCPU());
}

TEST(CenterChannelExtractParameters, SampleRateChanges) {
    struct Case {
        float spectrum;
        float to;
        float end;
    };
    // A free range only shrinks to fit; a range mode follows the rate.
    for (const Case k : {Case{4, 96000, 22050}, Case{4, 32000, 16000}, Case{3, 96000, 48000}, Case{3, 32000, 16000},
                         Case{0, 96000, 20000}}) {
        auto c = Make(44100);
        Set(*c, P::kSpectrum, k.spectrum);
        c->SetSampleRate(k.to);
        EXPECT_NEAR(Get(*c, P::kEndFrequency), k.end, 0.01f) << "Spectrum " << k.spectrum << " at " << k.to;
        EXPECT_EQ(Get(*c, P::kOriginalSampleRate), k.to);
        EXPECT_EQ(c->GetParameterInfo(P::kEndFrequency)->FromNormalized(1.0f), k.to / 2);
    }
    // The hop keeps its length in samples; Interval follows.
    auto c = Make(48000);
    c->SetSampleRate(96000);
    EXPECT_EQ(c->GetHop(), 1124);
    EXPECT_NEAR(Get(*c, P::kInterval), 1124 * 1000.0f / 96000, 1e-3f);
    // Refused rates change nothing.
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        c->SetSampleRate(bad);
        EXPECT_EQ(c->GetSampleRate(), 96000.0f);
        EXPECT_EQ(c->GetHop(), 1124);
    }
}

TEST(CenterChannelExtractParameters, PresetFrequenciesAreReadAtTheRateTheyWereRecordedAt) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        auto c = Make(rate);
        c->SetFactoryPreset(1); // Acapella: a free range of 115 to 17000 Hz at 44100 Hz
        EXPECT_EQ(Get(*c, P::kSpectrum), 4.0f);
        EXPECT_NEAR(Get(*c, P::kStartFrequency), 115.0f, 0.1f) << rate;
        EXPECT_NEAR(Get(*c, P::kEndFrequency), 17000.0f, 1.0f) << rate;
        EXPECT_EQ(Get(*c, P::kOriginalSampleRate), rate);
    }
    auto c = Make(44100);
    EXPECT_EQ(c->GetNumFactoryPresets(), 8);
    EXPECT_TRUE(c->GetFactoryPresetName(8).empty());
    c->SetFactoryPreset(3); // Boost Center Channel Bass: Spectrum 2
    EXPECT_NEAR(Get(*c, P::kEndFrequency), 120.0f, 1e-3f);
    c->SetFactoryPreset(8);
    c->SetFactoryPreset(-1);
    EXPECT_NEAR(Get(*c, P::kEndFrequency), 120.0f, 1e-3f);
}

TEST(CenterChannelExtractParameters, SettingsListsOfTheRightLengthOnly) {
    auto source = Make(48000);
    source->SetFactoryPreset(7); // Vocal Remove: Spectrum 4 with its own range
    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveSettings(saved));

    auto target = Make(48000);
    for (std::size_t length : {0u, 21u, 23u}) {
        kwc::PresetData wrong = saved;
        std::vector<float> list = saved.GetParamList();
        list.resize(length, 0.5f);
        wrong.SetParamList(list);
        EXPECT_FALSE(target->LoadSettings(wrong)) << length;
        EXPECT_EQ(Get(*target, P::kSpectrum), 3.0f);
    }
    ASSERT_TRUE(target->LoadSettings(saved));
    for (int i = 0; i < P::kParameterCount; ++i)
        EXPECT_EQ(target->GetParameter(i), source->GetParameter(i)) << "parameter " << i;
}

TEST(CenterChannelExtractParameters, HostileValuesChangeNothingOrStayInBounds) {
    auto c = Make(48000);
    c->Resume();
    kwctest::ExpectBadParameterCallsChangeNothing(*c);

    // Infinite values are refused like NaN.
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < P::kParameterCount; ++i) {
        const float before = c->GetParameter(i);
        c->SetParameter(i, inf);
        c->SetParameter(i, -inf);
        EXPECT_EQ(c->GetParameter(i), before) << "parameter " << i;
    }
    // Table indices outside their tables keep the geometry.
    Set(*c, P::kFFTSize, 7);
    Set(*c, P::kOverlays, -2); // -1 would round to 0
    Set(*c, P::kFFTSize, 1e9f);
    EXPECT_EQ(c->GetFFTSize(), 8192);
    EXPECT_EQ(c->GetOverlays(), 4);

    // Huge values everywhere: the geometry stays inside its tables and the
    // output finite.
    Set(*c, P::kExtract, 4);
    Set(*c, P::kSpectrum, 4);
    for (int i = 0; i < P::kParameterCount; ++i) {
        for (float normalized : {1e30f, -1e30f, 1e6f}) {
            c->SetParameter(i, normalized);
            EXPECT_GE(c->GetHop(), 1);
            EXPECT_LE(c->GetHop(), c->GetFFTSize() / c->GetOverlays());
            const auto noise = kwctest::WhiteNoise(20000, 0.5f, 3 + i);
            ASSERT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*c, {noise, noise}, 4096)))
                << "parameter " << i << " at " << normalized;
        }
    }
    c->Resume();
    const auto noise = kwctest::WhiteNoise(40000, 0.5f, 99);
    EXPECT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*c, {noise, noise}, 4096)));
}

TEST(CenterChannelExtractParameters, WithoutASampleRateTheSignalPassesUnchanged) {
    boost::intrusive_ptr<CenterChannelExtract> c(new CenterChannelExtract);
    ASSERT_EQ(c->GetSampleRate(), 0.0f);
    Set(*c, P::kWindowWidth, 50); // would divide by the rate
    c->Resume();
    const auto noise = kwctest::WhiteNoise(5000, 0.5f, 4);
    const auto out = kwctest::ProcessBlocks(*c, {noise, noise}, 512);
    EXPECT_EQ(out[0], noise);
    EXPECT_EQ(out[1], noise);
}

} // namespace
