// The Scientific Filter as the host and its editor drive it: every factory
// preset measured against its name, the editor's response curve against the
// sound, settings loads with their parked values, a new sample rate, and the
// indices and calls that must do no harm.
#include "components/filters/ScientificFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/ParameterInfo.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::GenericParameterInfo;
using kwc::components::ScientificFilter;
using FilterPtr = boost::intrusive_ptr<ScientificFilter>;
using P = ScientificFilter::Parameter;

FilterPtr Prepared(float rate, int channels = 2) {
    FilterPtr filter(new ScientificFilter);
    filter->SetSampleRate(rate);
    kwctest::Configure(*filter, channels);
    filter->Resume();
    return filter;
}

// Gain in dB of a steady tone on the left output, measured over one second
// after three of settling (the subsonic filter rings near 28 Hz).
double MeasureGainDb(ScientificFilter& filter, double hz) {
    filter.Resume();
    const float rate = filter.GetSampleRate();
    const std::size_t settle = static_cast<std::size_t>(3 * rate), measure = static_cast<std::size_t>(rate);
    const std::vector<float> in = kwctest::Sine(hz, rate, settle + measure, 0.25f);
    const kwctest::Channels out =
        kwctest::ProcessBlocks(filter, kwctest::Replicate(in, filter.GetNumberOfInputChannels()), 1024);
    return kwctest::ToneGainDb(in, out[0], hz, rate, settle, measure);
}

// A Butterworth low-pass of `order` with its cutoff at `hz`.
void ButterworthLowPass(ScientificFilter& f, float hz, int order) {
    kwctest::SetReal(f, P::kFilterType, 0.0f);
    kwctest::SetReal(f, P::kFilterMode, 0.0f);
    kwctest::SetReal(f, P::kOrderEnabled, 1.0f);
    kwctest::SetReal(f, P::kOrderValue, static_cast<float>(order));
    kwctest::SetReal(f, P::kEdge1, hz);
}

TEST(ScientificFilter, EveryPresetSoundsAsItsNameSays) {
    struct Expect {
        int preset;
        double hz;
        double lowestDb, highestDb;
    };
    const double kCut = -1000.0;
    const std::vector<Expect> table = {
        {0, 59.0, -3.11, -2.91},           // (Default): a first-order low-pass at 59 Hz
        {0, 590.0, -20.5, -19.5},
        {1, 60.0, kCut, -30.0},            // 60 Hz Hum Notch: 59 to 61 Hz
        {1, 59.0, -3.11, -2.91},
        {1, 120.0, -0.05, 0.01},
        {1, 30.0, -0.05, 0.01},
        {2, 1000.0, -0.11, 0.01},          // Drop Off Below 250 Hz
        {2, 250.0, -0.15, -0.05},
        {2, 50.0, kCut, -30.0},
        {3, 1000.0, -0.01, 0.01},          // Hiss Cut (above 10 kHz): 10 dB down above it
        {3, 10000.0, -3.11, -2.91},
        {3, 15000.0, kCut, -9.9},
        {4, 63.0, -0.2, 0.01},             // Leave the Bass (10 Hz to 400 Hz)
        {4, 400.0, -3.11, -2.91},
        {4, 4000.0, kCut, -15.0},
        {5, 1000.0, -6.5, -5.5},           // Notch around 1 kHz by 6 dB
        {5, 500.0, -0.05, 0.01},
        {5, 2000.0, -0.05, 0.01},
        {6, 100.0, -0.11, 0.01},           // Remove Subsonic Rumble: below 28 Hz
        {6, 28.0, -0.15, -0.05},
        {6, 10.0, kCut, -60.0},
        {7, 1000.0, 1.69, 1.91},           // Strictly 1 kHz: 500 Hz to 1.5 kHz, 1.8 dB up
        {7, 500.0, 1.69, 1.91},
        {7, 1500.0, 1.69, 1.91},
        {7, 437.5, kCut, -13.2},
        {7, 1687.5, kCut, -13.2},
    };
    for (const Expect& e : table) {
        FilterPtr filter = Prepared(44100.0f);
        filter->SetFactoryPreset(e.preset);
        EXPECT_FALSE(filter->PresetIsUpdating());
        const double db = MeasureGainDb(*filter, e.hz);
        EXPECT_GE(db, e.lowestDb) << zorcore::ToUTF8(filter->GetFactoryPresetName(e.preset)) << " at " << e.hz;
        EXPECT_LE(db, e.highestDb) << zorcore::ToUTF8(filter->GetFactoryPresetName(e.preset)) << " at " << e.hz;
    }
}

TEST(ScientificFilter, ThePresetsOrdersAreTheLowestThatMeetTheirEdges) {
    FilterPtr filter = Prepared(44100.0f);
    filter->SetFactoryPreset(5);
    // A band-stop of eight prototype orders: -6 dB exactly at the centre.
    EXPECT_EQ(filter->QueryOrderValues(), 8.0);
    EXPECT_NEAR(filter->QueryActualRipple(), 0.001, 0.001);
}

TEST(ScientificFilter, TheCurveAgreesWithTheSound) {
    for (int preset : {2, 5, 7}) {
        SCOPED_TRACE("preset " + std::to_string(preset));
        FilterPtr filter = Prepared(44100.0f);
        filter->SetFactoryPreset(preset);
        std::vector<float> magnitude, phase, delay;
        const long count = 40;
        const float low = 20.0f, high = 20000.0f;
        filter->GetFrequencyCurveData(count, low, high, magnitude, phase, delay);
        ASSERT_EQ(magnitude.size(), static_cast<std::size_t>(count));
        ASSERT_EQ(phase.size(), magnitude.size());
        ASSERT_EQ(delay.size(), magnitude.size());
        for (long i = 0; i < count; i += 3) {
            const double hz = low * std::pow(high / low, static_cast<double>(i) / count);
            if (magnitude[static_cast<std::size_t>(i)] < -60.0f) continue;
            EXPECT_NEAR(magnitude[static_cast<std::size_t>(i)], MeasureGainDb(*filter, hz), 0.5) << hz << " Hz";
            EXPECT_TRUE(std::isfinite(phase[static_cast<std::size_t>(i)]));
            EXPECT_TRUE(std::isfinite(delay[static_cast<std::size_t>(i)]));
        }
    }
    FilterPtr filter = Prepared(48000.0f);
    std::vector<float> magnitude{1.0f}, phase{1.0f}, delay{1.0f};
    filter->GetFrequencyCurveData(0, 20.0f, 20000.0f, magnitude, phase, delay);
    EXPECT_TRUE(magnitude.empty() && phase.empty() && delay.empty());
    filter->GetFrequencyCurveData(-5, 20.0f, 20000.0f, magnitude, phase, delay);
    EXPECT_TRUE(magnitude.empty());
    filter->GetFrequencyCurveData(10, std::numeric_limits<float>::quiet_NaN(), 20000.0f, magnitude, phase, delay);
    EXPECT_TRUE(magnitude.empty());
}

TEST(ScientificFilter, ALowPassDelaysItsPassBandAndTheCurveSaysSo) {
    FilterPtr filter = Prepared(48000.0f);
    ButterworthLowPass(*filter, 1000.0f, 4);
    std::vector<float> magnitude, phase, delay;
    filter->GetFrequencyCurveData(1, 100.0f, 200.0f, magnitude, phase, delay);
    ASSERT_EQ(delay.size(), 1u);
    // A fourth-order Butterworth at 1 kHz delays low frequencies by about
    // 2.6 / (2 pi 1 kHz) = 0.42 ms; the impulse's peak lands near it.
    EXPECT_NEAR(delay[0], 0.42, 0.03);
    EXPECT_LT(phase[0], 0.0f);
    const kwctest::Channels out = kwctest::ProcessBlocks(*filter, kwctest::Replicate(kwctest::Impulse(4800), 2), 512);
    const double peakMs = 1000.0 * static_cast<double>(kwctest::PeakIndex(out[0])) / 48000.0;
    EXPECT_NEAR(peakMs, delay[0], 0.15);
    EXPECT_EQ(filter->GetInitialDelay(), 0);
}

TEST(ScientificFilter, TheCutoffKeepsItsHertzAtANewRate) {
    FilterPtr filter = Prepared(48000.0f);
    ButterworthLowPass(*filter, 1000.0f, 6);
    EXPECT_NEAR(MeasureGainDb(*filter, 1000.0), -3.01, 0.1);
    filter->SetSampleRate(96000.0f);
    EXPECT_NEAR(MeasureGainDb(*filter, 1000.0), -3.01, 0.1);
    EXPECT_NEAR(kwctest::Real(*filter, P::kEdge1), 1000.0f, 0.01f);
}

TEST(ScientificFilter, ValuesArrivingDuringALoadWaitForItsEnd) {
    FilterPtr filter = Prepared(48000.0f);
    int changes = 0;
    filter->GetChangedSignal().connect([&] { ++changes; });
    filter->StartLoadingSettings();
    filter->SetParameter(P::kFilterMode, 1.0f);
    filter->SetParameter(P::kOriginalSampleRate, 0.25f);
    EXPECT_EQ(kwctest::Real(*filter, P::kFilterMode), 0.0f);
    filter->FinishLoadingSettings(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(kwctest::Real(*filter, P::kFilterMode), 3.0f);
    EXPECT_FLOAT_EQ(kwctest::Real(*filter, P::kOriginalSampleRate), 48000.0f);
    // Values the load did not bring keep what they were.
    EXPECT_NEAR(kwctest::Real(*filter, P::kEdge1), 59.0f, 0.01f);

    changes = 0;
    filter->StartLoadingSettings();
    filter->SetParameter(P::kOriginalSampleRate, 0.5f);
    filter->FinishLoadingSettings(false);
    EXPECT_EQ(changes, 0);
    // Without loaded settings the rate is the one running now.
    EXPECT_FLOAT_EQ(kwctest::Real(*filter, P::kOriginalSampleRate), 48000.0f);
}

TEST(ScientificFilter, SettingsSurviveASaveAndLoad) {
    FilterPtr source = Prepared(44100.0f);
    source->SetFactoryPreset(7);
    kwc::PresetData saved;
    source->SaveSettings(saved);
    FilterPtr target = Prepared(44100.0f);
    target->StartLoadingSettings();
    ASSERT_TRUE(target->LoadSettings(saved));
    target->FinishLoadingSettings(true);
    for (int i = 0; i < ScientificFilter::kParameterCount; ++i)
        EXPECT_FLOAT_EQ(target->GetParameter(i), source->GetParameter(i)) << "index " << i;
    EXPECT_NEAR(MeasureGainDb(*target, 1000.0), 1.8, 0.11);
}

TEST(ScientificFilter, DescribesTheEnginesThirteenValues) {
    FilterPtr filter = Prepared(48000.0f);
    ASSERT_EQ(filter->GetParameterCount(), 13);
    const std::vector<std::pair<const char*, float>> expected = {
        {"Filter Type", 4.0f}, {"Filter Mode", 3.0f}, {"Order Value", 20.0f}, {"Order Mode Enabled", 1.0f},
        {"Stop Attn", 192.0f}, {"Param6", 44100.0f}, {"Param7", 44100.0f}, {"Param8", 44100.0f},
        {"Param9", 44100.0f}, {"Pass Ripple", 12.0f}, {"Actual Ripple", 12.0f}, {"Master Gain", 30.0f},
        {"Original Sample Rate", 192000.0f}};
    for (int i = 0; i < 13; ++i) {
        auto* info = dynamic_cast<GenericParameterInfo*>(filter->GetParameterInfo(i).get());
        ASSERT_NE(info, nullptr) << i;
        EXPECT_EQ(zorcore::ToUTF8(info->GetName()), expected[static_cast<std::size_t>(i)].first);
        EXPECT_FLOAT_EQ(info->GetHiBound(), expected[static_cast<std::size_t>(i)].second);
        EXPECT_FALSE(info->CanBeAutomated());
        EXPECT_EQ(info->GetIndex(), i);
    }
    // What the engine rounds is reported rounded: a third of the type range
    // is Chebyshev I, a quarter of it.
    filter->SetParameter(P::kFilterType, 0.33333334f);
    EXPECT_FLOAT_EQ(filter->GetParameter(P::kFilterType), 0.25f);
    EXPECT_EQ(zorcore::ToUTF8(filter->GetParameterString(P::kFilterType)), "1.00");
}

TEST(ScientificFilter, IndicesOutsideTheTableDoNoHarm) {
    FilterPtr filter = Prepared(48000.0f);
    filter->SetFactoryPreset(5);
    std::vector<float> before;
    for (int i = 0; i < 13; ++i) before.push_back(filter->GetParameter(i));
    for (int index : {13, 100, -1, std::numeric_limits<int>::min()}) {
        filter->SetParameter(index, 0.5f);
        EXPECT_EQ(filter->GetParameter(index), 0.0f);
        EXPECT_FALSE(filter->GetParameterInfo(index));
        EXPECT_TRUE(filter->GetParameterString(index).empty());
    }
    filter->SetParameter(P::kEdge2, std::numeric_limits<float>::quiet_NaN());
    for (int preset : {8, -1}) {
        filter->SetFactoryPreset(preset);
        EXPECT_TRUE(filter->GetFactoryPresetName(preset).empty());
        EXPECT_FALSE(filter->PresetIsUpdating());
    }
    for (int i = 0; i < 13; ++i) EXPECT_EQ(filter->GetParameter(i), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_NEAR(MeasureGainDb(*filter, 1000.0), -6.0, 0.5);
}

} // namespace
