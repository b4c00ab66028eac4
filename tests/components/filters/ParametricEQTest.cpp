// The Parametric Equalizer as the host drives it: its parameter table, the
// gains it gives at the frequencies that define each section, the display
// curve against the measured sound, and how settings reach the kernels.
#include "components/filters/ParametricEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/ParameterInfo.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::GenericParameterInfo;
using kwc::components::ParametricEQ;
using EQPtr = boost::intrusive_ptr<ParametricEQ>;

using enum ParametricEQ::Parameter;

// Builds an equalizer in the order the tests depend on: sample rate first, since it sets the upper
// bound of the frequency parameters, then the channel layout, then Resume. Tests about the state
// before a rate is known construct ParametricEQ directly instead.
EQPtr Prepared(float rate, int channels = 2) {
    EQPtr eq(new ParametricEQ);
    eq->SetSampleRate(rate);
    kwctest::Configure(*eq, channels);
    eq->Resume();
    return eq;
}

// Asks for the parameter info on each call because frequency bounds move with the sample rate: one
// hertz value has different normalized values at 44.1 and 48 kHz. The index must be in the table,
// as the info of an index outside it is null and is dereferenced here unchecked.
float Normalized(const ParametricEQ& eq, int index, float real) {
    return eq.GetParameterInfo(index)->ToNormalized(real);
}

// Reads back what the equalizer stored, converted with the bounds in force now, so a write that
// was not accepted shows up as the old value.
float Real(const ParametricEQ& eq, int index) {
    return eq.GetParameterInfo(index)->FromNormalized(eq.GetParameter(index));
}

// Goes through the automation entry point and reports nothing back. A value can be ignored, as a
// band's Q is while ConstantQ is off, so tests of that rule read the result with Real.
void SetReal(ParametricEQ& eq, int index, float real) { eq.SetParameterAutomated(index, Normalized(eq, index, real)); }

// Settles every band and shelf of the default settings at 0 dB.
void Flatten(ParametricEQ& eq) {
    // The bare numbers are the gains of the five bands: each band takes four consecutive
    // parameters starting at 4, with its gain third, hence 6, 10, 14, 18 and 22.
    for (int index : {int(kLowShelfGain), int(kHighShelfGain), 6, 10, 14, 18, 22, int(kMasterGain)})
        SetReal(eq, index, 0.0f);
}

std::string Text(const kwc::UTF16String& s) { return zorcore::ToUTF8(s); }

// Gain of a steady sine through every channel, measured on `channel`.
double MeasureGainDb(ParametricEQ& eq, double hz, int channel = 0) {
    // The rate sizes the signal, so the equalizer needs one before this is called.
    const float rate = eq.GetSampleRate();
    // Half a second is left for settling and the next half is measured: at 48 kHz, 24000 samples
    // each. This helper does not reset the equalizer between calls, so the settling part also
    // absorbs what an earlier tone or setting left in the filters.
    const std::size_t settle = static_cast<std::size_t>(rate / 2), measure = static_cast<std::size_t>(rate / 2);
    const std::vector<float> in = kwctest::Sine(hz, rate, settle + measure, 0.25f);
    // Every input gets the same sine, so the gains measured on different channels can be compared
    // directly.
    const kwctest::Channels out =
        kwctest::ProcessBlocks(eq, kwctest::Replicate(in, eq.GetNumberOfInputChannels()), 1024);
    return kwctest::ToneGainDb(in, out[static_cast<std::size_t>(channel)], hz, rate, settle, measure);
}

TEST(ParametricEQ, IsRegisteredUnderItsIdentifier) {
    kwc::AudioFilterPtr eq = kwctest::Create(kwc::components::kParametricEQComponentID);
    ASSERT_TRUE(eq);
    // A successful creation alone would not show that the identifier maps to this class, so the
    // concrete type is checked as well.
    EXPECT_NE(dynamic_cast<ParametricEQ*>(eq.get()), nullptr);
    EXPECT_EQ(Text(eq->GetDisplayName()), "Parametric Equalizer");
    EXPECT_EQ(eq->GetInitialDelay(), 0);
}

TEST(ParametricEQ, DescribesItsParametersAsTheHostSeesThem) {
    EQPtr eq(new ParametricEQ);
    ASSERT_EQ(eq->GetParameterCount(), 45);
    // One expected table entry, with bounds in the parameter's own unit and not normalized.
    struct Row {
        int index;
        const char* name;
        const char* unit;
        bool automatable;
        bool exposed;
        float lo, hi;
    };
    // Before any sample rate the frequencies reach the kernel's default Nyquist.
    const Row rows[] = {{0, "Low Shelf Frequency", "Hz", true, true, 20.0f, 22050.0f},
                        {3, "High Shelf Gain", "dB", true, true, -48.0f, 48.0f},
                        {9, "EQ Band 2 Q", "", true, true, 0.0001f, 10000.0f},
                        {20, "EQ Band 5 Center Frequency", "Hz", true, true, 20.0f, 22050.0f},
                        {24, "Master Gain", "dB", true, true, -48.0f, 24.0f},
                        {25, "ConstantQ", "", false, true, 0.0f, 1.0f},
                        {31, "Original Sample Rate", "Hz", false, false, 0.0f, 192000.0f},
                        {36, "EQ Band 5 Bandwidth", "Hz", true, true, 0.0001f, 10000.0f},
                        {38, "High-Pass Cutoff Frequency", "Hz", false, true, 20.0f, 22050.0f},
                        {42, "Low-Pass Slope", "dB/Octave", false, true, 0.0f, 1.0f}};
    for (const Row& row : rows) {
        auto* info = dynamic_cast<GenericParameterInfo*>(eq->GetParameterInfo(row.index).get());
        // Stops the test here, since the checks below dereference the pointer.
        ASSERT_NE(info, nullptr) << row.index;
        EXPECT_EQ(Text(info->GetName()), row.name);
        EXPECT_EQ(Text(info->GetUnitLabel()), row.unit) << row.index;
        EXPECT_EQ(info->CanBeAutomated(), row.automatable) << row.index;
        EXPECT_EQ(info->IsExposed(), row.exposed) << row.index;
        EXPECT_EQ(info->GetLoBound(), row.lo) << row.index;
        EXPECT_EQ(info->GetHiBound(), row.hi) << row.index;
        EXPECT_FALSE(info->IsLogScale());
    }
    // Two-state parameters, checked by the texts their info gives for values on either side of the
    // middle.
    struct Switch {
        int index;
        const char* name;
        const char* on;
        const char* off;
        bool automatable;
    };
    const Switch switches[] = {{7, "EQ Band 1 Enable", "On", "Off", true},
                               {26, "Low Shelf Filter Order", "Second Order", "First Order", true},
                               {37, "High-Pass Filter Enable", "On", "Off", false},
                               {43, "Bypass", "On", "Off", true},
                               {44, "LowGraphRange", "On", "Off", false}};
    for (const Switch& s : switches) {
        auto info = eq->GetParameterInfo(s.index);
        ASSERT_TRUE(info);
        EXPECT_EQ(Text(info->GetName()), s.name);
        // Neither probe is exactly 0 or 1, so the text has to come from a threshold between the
        // two values and not from a match with the end points.
        EXPECT_EQ(Text(info->GetParameterString(0.753769f)), s.on);
        EXPECT_EQ(Text(info->GetParameterString(0.251256f)), s.off);
        EXPECT_EQ(info->CanBeAutomated(), s.automatable) << s.index;
        EXPECT_TRUE(info->IsExposed());
    }
    // The component shows numbers, also for switches.
    eq->SetParameter(kBypass, 1.0f);
    EXPECT_EQ(Text(eq->GetParameterString(kBypass)), "1.00");
    // kParameterCount is the first index past the table. Outside indices give a null info, a value
    // of 0 and an empty text.
    EXPECT_FALSE(eq->GetParameterInfo(ParametricEQ::kParameterCount));
    EXPECT_EQ(eq->GetParameter(ParametricEQ::kParameterCount), 0.0f);
    EXPECT_TRUE(eq->GetParameterString(-1).empty());
}

TEST(ParametricEQ, EachBandGivesItsGainAtItsCentreOnEveryChannel) {
    EQPtr eq = Prepared(48000.0f, 2);
    // With all gains at 0 dB, whatever is measured below comes from the one band under test.
    Flatten(*eq);
    struct Band {
        int band;
        float hz;
        float q;
        float gainDb;
    };
    const Band bands[] = {{0, 60.0f, 2.0f, 12.0f},
                          {1, 250.0f, 4.0f, -9.0f},
                          {2, 1000.0f, 1.0f, 6.5f},
                          {3, 4000.0f, 8.0f, -20.0f},
                          {4, 15000.0f, 2.0f, 15.0f}};
    for (const Band& b : bands) {
        // A band's four parameters are frequency, Q, gain and enable, in that order. For band 2,
        // the third one, base is 4 + 4 * 2 = 12, so its gain is at 14 and its switch at 15.
        const int base = kBandFrequency + 4 * b.band;
        SetReal(*eq, base, b.hz);
        // Takes effect because ConstantQ is on by default; otherwise the equalizer would ignore a
        // Q.
        SetReal(*eq, base + 1, b.q);
        SetReal(*eq, base + 2, b.gainDb);
        eq->SetParameterAutomated(base + 3, 1.0f);
        for (int channel : {0, 1})
            EXPECT_NEAR(MeasureGainDb(*eq, b.hz, channel), b.gainDb, 0.1) << "band " << b.band << " ch " << channel;
        // Switched off, the band leaves its centre alone.
        eq->SetParameterAutomated(base + 3, 0.0f);
        EXPECT_NEAR(MeasureGainDb(*eq, b.hz), 0.0, 0.01) << "band " << b.band;
        eq->SetParameterAutomated(base + 3, 1.0f);
        // Back to 0 dB but still enabled, so the next band is measured without this one's
        // contribution.
        SetReal(*eq, base + 2, 0.0f);
    }
}

TEST(ParametricEQ, ShelvesWorkWellInsideAndNotWellOutside) {
    EQPtr eq = Prepared(44100.0f, 2);
    Flatten(*eq);
    SetReal(*eq, kLowShelfFrequency, 200.0f);
    SetReal(*eq, kLowShelfGain, -12.0f);
    // The upper half of this switch selects the second-order shelf.
    eq->SetParameterAutomated(kLowShelfOrder, 1.0f);
    EXPECT_NEAR(MeasureGainDb(*eq, 25.0), -12.0, 0.3);
    // A shelf gives half its gain in decibels at its own frequency: -6 of -12 dB here, and 4 of 8
    // dB for the high shelf below.
    EXPECT_NEAR(MeasureGainDb(*eq, 200.0), -6.0, 0.1);
    EXPECT_NEAR(MeasureGainDb(*eq, 4000.0), 0.0, 0.1);

    // The low shelf has to be flat again before the high shelf is judged, because the 120 Hz
    // reading lies below its 200 Hz corner and would show its cut.
    SetReal(*eq, kLowShelfGain, 0.0f);
    SetReal(*eq, kHighShelfFrequency, 2500.0f);
    SetReal(*eq, kHighShelfGain, 8.0f);
    EXPECT_NEAR(MeasureGainDb(*eq, 18000.0), 8.0, 0.3);
    EXPECT_NEAR(MeasureGainDb(*eq, 2500.0), 4.0, 0.1);
    EXPECT_NEAR(MeasureGainDb(*eq, 120.0), 0.0, 0.1);
}

TEST(ParametricEQ, DisplayCurveAgreesWithTheMeasuredResponse) {
    EQPtr eq = Prepared(48000.0f, 2);
    // The defaults are not flattened here. Shelves, bands, master gain and high-pass all act
    // together, so the curve has to combine every section and not just draw one.
    SetReal(*eq, kLowShelfFrequency, 100.0f);
    SetReal(*eq, kLowShelfGain, 6.0f);
    SetReal(*eq, kHighShelfFrequency, 8000.0f);
    SetReal(*eq, kHighShelfGain, -10.0f);
    // Offsets 8 and 12 select the third and fourth band, four parameters apart.
    SetReal(*eq, kBandFrequency + 8, 900.0f);
    SetReal(*eq, kBandGain + 8, 9.0f);
    SetReal(*eq, kBandFrequency + 12, 3000.0f);
    SetReal(*eq, kBandGain + 12, -14.0f);
    SetReal(*eq, kMasterGain, -2.0f);
    eq->SetParameterAutomated(kHighPassEnable, 1.0f);
    SetReal(*eq, kHighPassFrequency, 30.0f);

    constexpr std::uint64_t kPoints = 400;
    // Starts with stale content of the wrong size, to show that the call replaces the vector and
    // does not append to it.
    std::vector<float> curve(3, 1.0f);
    ASSERT_EQ(eq->GetCurveData(0, kPoints, curve), kPoints);
    ASSERT_EQ(curve.size(), kPoints);
    const double nyquist = 24000.0;
    for (std::uint64_t i : {0u, 30u, 80u, 150u, 200u, 240u, 270u, 300u, 330u, 360u, 390u}) {
        // Points are evenly spaced on a logarithmic axis from 20 Hz towards Nyquist. Point 200 of
        // 400 is 20 * sqrt(1200), about 693 Hz. Dividing by kPoints and not kPoints - 1 means
        // Nyquist itself is not reached: the last point, 399, is near 23.6 kHz.
        const double hz = 20.0 * std::pow(nyquist / 20.0, static_cast<double>(i) / kPoints);
        EXPECT_NEAR(curve[i], MeasureGainDb(*eq, hz), 0.5) << "point " << i << " at " << hz << " Hz";
    }

    // Only curve 0 exists; no points asked, none given.
    EXPECT_EQ(eq->GetCurveData(1, kPoints, curve), 0u);
    // A call that yields no points also empties the caller's vector, so old points cannot be
    // mistaken for a result.
    EXPECT_TRUE(curve.empty());
    curve.assign(4, 0.0f);
    EXPECT_EQ(eq->GetCurveData(0, 0, curve), 0u);
    EXPECT_TRUE(curve.empty());
    // A single point falls on the start of the axis, 20 Hz.
    ASSERT_EQ(eq->GetCurveData(0, 1, curve), 1u);
    EXPECT_NEAR(curve[0], MeasureGainDb(*eq, 20.0), 0.5);
    // Without a sample rate there is no axis to draw on.
    EQPtr fresh(new ParametricEQ);
    EXPECT_EQ(fresh->GetCurveData(0, kPoints, curve), 0u);
    EXPECT_TRUE(curve.empty());
}

TEST(ParametricEQ, SettingsLoadedWhileProcessingTakeEffectWhenLoadingFinishes) {
    EQPtr eq = Prepared(48000.0f, 2);
    Flatten(*eq);
    kwc::PresetData settings;
    ASSERT_TRUE(eq->SaveSettings(settings));
    // The list holds normalized values, so each replacement is converted with this equalizer's own
    // bounds before it goes back into the settings.
    std::vector<float> values = settings.GetParamList();
    values[kBandFrequency + 8] = Normalized(*eq, kBandFrequency + 8, 1000.0f);
    values[kBandGain + 8] = Normalized(*eq, kBandGain + 8, 12.0f);
    values[kMasterGain] = Normalized(*eq, kMasterGain, -3.0f);
    settings.SetParamList(values);

    // StartLoadingSettings, LoadParams and FinishLoadingSettings have to come in this order;
    // values arriving between the first and the last are parked.
    eq->StartLoadingSettings();
    ASSERT_TRUE(eq->LoadParams(settings));
    // Held back: the kernels and the sound are as before.
    EXPECT_NEAR(Real(*eq, kMasterGain), 0.0f, 1e-4f);
    EXPECT_NEAR(MeasureGainDb(*eq, 1000.0, 1), 0.0, 0.01);
    eq->FinishLoadingSettings(true);
    EXPECT_NEAR(Real(*eq, kMasterGain), -3.0f, 1e-4f);
    // The band's +12 dB and the master's -3 dB add up to 9 dB, so both parked values must have
    // reached the kernel of each channel.
    for (int channel : {0, 1}) EXPECT_NEAR(MeasureGainDb(*eq, 1000.0, channel), 9.0, 0.1);
}

TEST(ParametricEQ, ConstantQChoosesBetweenQAndBandwidth) {
    EQPtr eq = Prepared(48000.0f, 2);
    // Kept as the normalized value, so the check below can ask for exact equality.
    const float bandwidth = eq->GetParameter(kBandBandwidth);
    // ConstantQ on (the default): a bandwidth is not even stored.
    eq->SetParameterAutomated(kBandBandwidth, 0.5f);
    EXPECT_EQ(eq->GetParameter(kBandBandwidth), bandwidth);
    // With ConstantQ on, Q is the setting that counts and is stored.
    SetReal(*eq, kBandQ, 3.0f);
    EXPECT_NEAR(Real(*eq, kBandQ), 3.0f, 1e-3f);
    // Off: the reverse.
    eq->SetParameter(kConstantQ, 0.0f);
    SetReal(*eq, kBandQ, 7.0f);
    EXPECT_NEAR(Real(*eq, kBandQ), 3.0f, 1e-3f);
    SetReal(*eq, kBandBandwidth, 1000.0f);
    EXPECT_NEAR(Real(*eq, kBandBandwidth), 1000.0f, 1e-3f);

    // Loaded settings apply ConstantQ first, so the bandwidths they bring
    // count even when ConstantQ was on before.
    eq->SetParameter(kConstantQ, 1.0f);
    kwc::PresetData settings;
    eq->SaveSettings(settings);
    std::vector<float> values = settings.GetParamList();
    values[kConstantQ] = 0.0f;
    // Bandwidths are stored one after another, not inside the four-parameter band groups, so + 1
    // is the second band where a frequency or gain would need + 4.
    values[kBandBandwidth + 1] = Normalized(*eq, kBandBandwidth + 1, 250.0f);
    settings.SetParamList(values);
    ASSERT_TRUE(eq->LoadSettings(settings));
    EXPECT_NEAR(Real(*eq, kBandBandwidth + 1), 250.0f, 1e-2f);
    EXPECT_LT(eq->GetParameter(kConstantQ), 0.5f);
}

TEST(ParametricEQ, OriginalSampleRateKeepsSavedFrequenciesInHertz) {
    EQPtr source = Prepared(44100.0f, 2);
    SetReal(*source, kBandFrequency + 8, 1000.0f);
    SetReal(*source, kHighShelfFrequency, 15000.0f);
    kwc::PresetData settings;
    ASSERT_TRUE(source->SaveSettings(settings));
    // The saved rate is a fraction of 192000 Hz: 44100 / 192000 = 0.2296875.
    EXPECT_FLOAT_EQ(settings.GetParamList()[kOriginalSampleRate], 0.2296875f);

    EQPtr target = Prepared(48000.0f, 2);
    ASSERT_TRUE(target->LoadSettings(settings));
    // The saved numbers are normalized against a 22050 Hz upper bound and have to be converted for
    // 24000 Hz. Taken over unchanged on the linear scale, 1000 Hz would become 20 + 980 / 22030 *
    // 23980, about 1087 Hz.
    EXPECT_NEAR(Real(*target, kBandFrequency + 8), 1000.0f, 0.05f);
    EXPECT_NEAR(Real(*target, kHighShelfFrequency), 15000.0f, 0.05f);
    // From then on the frequencies refer to the rate in use.
    EXPECT_FLOAT_EQ(target->GetParameter(kOriginalSampleRate), 0.25f);

    // A replay not from loaded settings writes the current rate, truncated.
    for (float rate : {44100.0f, 48000.0f, 44100.7f}) {
        EQPtr eq = Prepared(rate, 2);
        eq->StartLoadingSettings();
        // With false, the stored rate comes from the equalizer and not from settings. For 44100.7
        // the fraction is dropped first, giving 44100 / 192000.
        eq->FinishLoadingSettings(false);
        EXPECT_FLOAT_EQ(eq->GetParameter(kOriginalSampleRate), static_cast<int>(rate) / 192000.0f) << rate;
    }
}

TEST(ParametricEQ, LoadSwitchesBypassOffAndARefusedLoadChangesNothing) {
    EQPtr eq = Prepared(48000.0f, 2);
    kwc::PresetData settings;
    eq->SetParameterAutomated(kBypass, 1.0f);
    // The settings are saved with Bypass on, so finding it off after the load shows that loading
    // overrides the stored value.
    ASSERT_TRUE(eq->SaveSettings(settings));
    ASSERT_TRUE(eq->LoadSettings(settings));
    EXPECT_EQ(eq->GetParameter(kBypass), 0.0f);

    // Changes made after the last load survive a load that is refused.
    eq->SetParameterAutomated(kBypass, 1.0f);
    SetReal(*eq, kMasterGain, -7.0f);
    kwc::PresetData before;
    eq->SaveSettings(before);
    kwc::PresetData wrongCount = settings;
    // One value short of the 45 parameters.
    wrongCount.SetParamList(std::vector<float>(44, 0.5f));
    kwc::PresetData wrongVersion = settings;
    wrongVersion.SetVersion(7.0f);
    kwc::PresetData noSuchPreset;
    // The version is copied from good settings, which leaves the unknown name as the reason for
    // the refusal.
    noSuchPreset.SetVersion(settings.GetVersion());
    noSuchPreset.SetPresetType(zoraudiofilterhost::kPresetTypeFactory);
    noSuchPreset.SetFactoryPresetName(kwc::AsciiToUTF16String("No Such Preset"));
    for (const kwc::PresetData* refused : {&wrongCount, &wrongVersion, &noSuchPreset}) {
        EXPECT_FALSE(eq->LoadSettings(*refused));
        kwc::PresetData after;
        eq->SaveSettings(after);
        // Compares complete saved settings, so a refused load may not alter even one parameter,
        // including the Bypass and master gain changed above.
        EXPECT_TRUE(after == before);
    }
}

TEST(ParametricEQ, FactoryPresetsSoundAsTheirNamesSay) {
    ASSERT_EQ(EQPtr(new ParametricEQ)->GetNumFactoryPresets(), 12);
    EXPECT_EQ(Text(EQPtr(new ParametricEQ)->GetFactoryPresetName(9)), "Old Time Radio");
    EXPECT_TRUE(EQPtr(new ParametricEQ)->GetFactoryPresetName(12).empty());
    // Loads a preset by name through the settings path, as opposed to SetFactoryPreset with an
    // index. The current version has to be filled in, because settings with a wrong version are
    // refused.
    auto loadByName = [](ParametricEQ& eq, const char* name) {
        kwc::PresetData preset;
        preset.SetVersion(eq.GetCurrentPresetVersion());
        preset.SetPresetType(zoraudiofilterhost::kPresetTypeFactory);
        preset.SetFactoryPresetName(kwc::AsciiToUTF16String(name));
        return eq.LoadSettings(preset);
    };
    // Two rates, because a preset must sound at the same frequencies whatever the rate in use.
    for (float rate : {44100.0f, 48000.0f}) {
        EQPtr eq = Prepared(rate, 2);
        ASSERT_TRUE(loadByName(*eq, "Old Time Radio"));
        EXPECT_EQ(eq->GetParameter(kBypass), 0.0f);
        // The middle is compared with the edges and not with fixed levels, so a gain common to all
        // frequencies does not affect the result.
        const double mids = MeasureGainDb(*eq, 670.0);
        EXPECT_GT(mids, MeasureGainDb(*eq, 80.0) + 20.0) << rate;
        EXPECT_GT(mids, MeasureGainDb(*eq, 16000.0) + 10.0) << rate;

        ASSERT_TRUE(loadByName(*eq, "Generic Hi-Pass"));
        EXPECT_LT(MeasureGainDb(*eq, 25.0), -10.0) << rate;
        EXPECT_NEAR(MeasureGainDb(*eq, 2000.0), 0.0, 0.5) << rate;

        ASSERT_TRUE(loadByName(*eq, "Rap Vocals"));
        EXPECT_LT(MeasureGainDb(*eq, 30.0), -15.0) << rate; // its high-pass at 80 Hz
    }
    EQPtr eq = Prepared(48000.0f, 2);
    eq->SetFactoryPreset(1);
    const float master = eq->GetParameter(kMasterGain);
    // 12 is one past the last preset and -1 lies before the first. Both are ignored, with the
    // master gain of preset 1 as the witness.
    eq->SetFactoryPreset(12);
    eq->SetFactoryPreset(-1);
    EXPECT_EQ(eq->GetParameter(kMasterGain), master);
}

TEST(ParametricEQ, EveryNamedPresetIsHeardWhereItsNameSays) {
    // Most rows store Bypass on; applied directly, a preset still leaves it
    // off and shapes the sound.
    struct Band {
        // A measured gain has to lie within both limits, in decibels.
        double hz, atLeastDb, atMostDb;
    };
    struct Case {
        const char* name;
        std::vector<Band> bands;
    };
    // Stands for no limit on that side: { 30, -kAny, -3 } only asks for at least 3 dB of cut at 30
    // Hz.
    constexpr double kAny = 100.0;
    const Case cases[] = {
        {"(Default)", {{30, -0.1, 0.1}, {1000, -0.1, 0.1}, {16000, -0.1, 0.1}}},
        {"Acoustic Guitar", {{30, -kAny, -3}, {6000, 1, kAny}}},         // rumble out, sparkle in
        {"Beefy Snare", {{300, 3, kAny}, {6000, -kAny, -6}}},            // body up, harshness down
        {"Full Reset", {{30, -0.1, 0.1}, {1000, -0.1, 0.1}, {16000, -0.1, 0.1}}},
        {"Generic Hi-Pass", {{30, -kAny, -10}, {2000, -0.5, 0.5}}},
        {"Generic Low-Pass", {{1000, -0.5, 0.5}, {20000, -kAny, -10}}},
        {"Heavy Guitar", {{20, -kAny, -5}, {500, 1.5, kAny}, {20000, -kAny, -10}}},
        {"Kick", {{80, 1.5, kAny}, {3000, 1.5, kAny}, {16000, -kAny, -5}}},  // thump and click
        {"Loudness Maximizer", {{30, 2.5, kAny}, {1000, -0.5, 0.5}, {10000, 4, kAny}}},
        {"Old Time Radio", {{80, -kAny, -20}, {700, 5, kAny}, {16000, -kAny, -10}}},
        {"Rap Vocals", {{30, -kAny, -15}, {1500, 3, kAny}, {16000, 4, kAny}}},
        {"Vocal Enhancer", {{30, -kAny, -15}, {16000, 4, kAny}}},
    };
    EQPtr eq = Prepared(48000.0f, 1);
    // The table is indexed by preset row, so its length must match the preset count before the
    // loop, and its order is confirmed by name inside it.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(eq->GetNumFactoryPresets()));
    for (int row = 0; row < eq->GetNumFactoryPresets(); ++row) {
        const Case& c = cases[row];
        ASSERT_EQ(Text(eq->GetFactoryPresetName(row)), c.name);
        // All presets go through the same equalizer in turn, so anything a preset fails to
        // overwrite would show in the next one. Full Reset, for instance, must be flat straight
        // after Beefy Snare.
        eq->SetFactoryPreset(row);
        EXPECT_EQ(eq->GetParameter(kBypass), 0.0f) << c.name;
        for (const Band& b : c.bands) {
            const double gain = MeasureGainDb(*eq, b.hz);
            EXPECT_GE(gain, b.atLeastDb) << c.name << " at " << b.hz << " Hz";
            EXPECT_LE(gain, b.atMostDb) << c.name << " at " << b.hz << " Hz";
        }
    }
}

TEST(ParametricEQ, ChannelChangesKeepTheSettingsAndSwitchBypassOff) {
    EQPtr eq = Prepared(48000.0f, 2);
    Flatten(*eq);
    SetReal(*eq, kBandFrequency + 4, 500.0f);
    SetReal(*eq, kBandGain + 4, -10.0f);
    eq->SetParameterAutomated(kBypass, 1.0f);
    // Going from 2 to 6 channels, the added channels need the current settings too, which is why
    // all six are measured below.
    ASSERT_TRUE(kwctest::Configure(*eq, 6));
    EXPECT_EQ(eq->GetParameter(kBypass), 0.0f);
    for (int channel = 0; channel < 6; ++channel) EXPECT_NEAR(MeasureGainDb(*eq, 500.0, channel), -10.0, 0.1);

    // Also before the host has named a sample rate.
    EQPtr early(new ParametricEQ);
    // Only stored values are checked for this one, since measuring a tone needs a sample rate.
    SetReal(*early, kBandGain + 4, 5.0f);
    SetReal(*early, kMasterGain, -4.0f);
    ASSERT_TRUE(kwctest::Configure(*early, 1));
    EXPECT_NEAR(Real(*early, kBandGain + 4), 5.0f, 1e-4f);
    EXPECT_NEAR(Real(*early, kMasterGain), -4.0f, 1e-4f);
}

TEST(ParametricEQ, FrequencyBoundsFollowTheSampleRate) {
    EQPtr eq = Prepared(48000.0f, 2);
    SetReal(*eq, kBandFrequency, 1234.0f);
    eq->SetSampleRate(96000.0f);
    // The frequency parameters: both shelves at 0 and 2, the five bands from 4 to 20, the
    // high-pass at 38 and the low-pass at 41. Their upper bound is Nyquist, 48000 Hz at this rate.
    for (int index : {0, 2, 4, 8, 12, 16, 20, 38, 41}) {
        auto* info = dynamic_cast<GenericParameterInfo*>(eq->GetParameterInfo(index).get());
        EXPECT_EQ(info->GetHiBound(), 48000.0f) << index;
    }
    for (int index : {kOriginalSampleRate, kBandBandwidth})
        EXPECT_NE(dynamic_cast<GenericParameterInfo*>(eq->GetParameterInfo(index).get())->GetHiBound(), 48000.0f);
    // The band stays where it was in hertz.
    EXPECT_NEAR(Real(*eq, kBandFrequency), 1234.0f, 0.05f);
    // Rates that are no rates are refused.
    for (float rate : {-1.0f, std::nanf(""), 1e12f}) {
        // A refused rate leaves the previous one in force.
        eq->SetSampleRate(rate);
        EXPECT_EQ(eq->GetSampleRate(), 96000.0f);
    }
}

TEST(ParametricEQ, LongBlocksRunOnAllProcessorsWithTheSameResult) {
    constexpr int kChannels = 6;
    kwctest::Channels in;
    // Each channel has its own seed, so mixed-up channels would change the result.
    for (int c = 0; c < kChannels; ++c) in.push_back(kwctest::WhiteNoise(16384, 0.5f, 11 + c));
    kwctest::Channels results[2];
    // The same 16384 samples go through as 32 short blocks or as 2 long ones.
    const int blocks[2] = {512, 8192};
    for (int i = 0; i < 2; ++i) {
        // A new equalizer for each block size, so both runs start from the same filter state.
        EQPtr eq = Prepared(48000.0f, kChannels);
        eq->SetFactoryPreset(6);
        eq->SetParameterAutomated(kBypass, 0.0f);
        results[i] = kwctest::ProcessBlocks(*eq, in, blocks[i]);
    }
    // Exact equality, without tolerance: how the work is divided must not change a single sample.
    // The two checks after it rule out that the results agree merely because they are silent or
    // unprocessed.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_GT(kwctest::Rms(results[1][5]), 0.0);
    EXPECT_NE(results[1][0], in[0]);
}

TEST(ParametricEQ, SettingsAndTheCurveCanBeAskedForWhileAudioRuns) {
    EQPtr eq = Prepared(48000.0f, 2);
    // Plays the host's control side, changing parameters and asking for the curve while the main
    // thread processes audio on the same equalizer.
    std::thread control([&] {
        std::vector<float> curve;
        for (int round = 0; round < 300; ++round) {
            // Walks through the five bands with gains from -12 to 12 dB, so the coefficients keep
            // changing during processing.
            SetReal(*eq, kBandGain + 4 * (round % 5), static_cast<float>(round % 25 - 12));
            SetReal(*eq, kHighShelfFrequency, 2000.0f + 10.0f * round);
            eq->SetParameterAutomated(kBypass, static_cast<float>(round % 3 == 0));
            eq->GetCurveData(0, 64, curve);
        }
    });
    const kwctest::Channels in = kwctest::Replicate(kwctest::WhiteNoise(4096, 0.5f), 2);
    // Blocks long enough for the per-channel tasks.
    bool finite = true;
    // The processing call stands left of && so that it still runs after a block has failed; the
    // other way round, short-circuiting would end the audio load early.
    for (int block = 0; block < 60; ++block) finite = kwctest::AllFinite(kwctest::ProcessBlocks(*eq, in, 4096)) && finite;
    // The thread uses eq by reference, so it has to finish before the test's locals go away.
    control.join();
    // When each change lands relative to the audio varies from run to run, so the samples have no
    // fixed expected values; being finite is what can be required of them.
    EXPECT_TRUE(finite);
}

} // namespace
