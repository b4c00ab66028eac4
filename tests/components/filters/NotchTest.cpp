// The Notch Filter as the host drives it: the depth and reach of each notch
// at every width, the hum presets measured tone by tone, settings made at
// another sample rate, the display curve against the sound, Ultra Quiet, and
// the inputs and calls that must do no harm.
#include "components/filters/Notch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "framework/ComponentIDs.h"
#include "framework/ParameterInfo.h"
#include "support/ComponentHarness.h"
#include "support/ParameterChecks.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::GenericParameterInfo;
using kwc::components::Notch;
using NotchPtr = boost::intrusive_ptr<Notch>;

// Zero-based factory preset indices, as SetFactoryPreset takes them. The registration test below
// counts 28 presets, so valid values run from 0 to 27.
constexpr int kFiftyHzRemoval = 7;
constexpr int kSixtyHzRemoval = 11;
constexpr int kAsAndEs = 14;
constexpr int kHighBleed = 22;

// The rate goes in before the channels are configured, and Resume comes last, so a test starts
// from a running filter whose upper frequency bound is half of `rate`. The caller holds the
// reference that keeps the filter alive.
NotchPtr Prepared(float rate, int channels = 2) {
    NotchPtr notch(new Notch);
    notch->SetSampleRate(rate);
    kwctest::Configure(*notch, channels);
    notch->Resume();
    return notch;
}

// Reads a parameter in its own unit through the range in force at the moment of the call.
// Frequency ranges depend on the sample rate, so the same normalized value can read as different
// hertz after a rate change.
float Real(const Notch& notch, int index) {
    return notch.GetParameterInfo(index)->FromNormalized(notch.GetParameter(index));
}

// The inverse of Real, sent through the automation setter. The conversion uses the current range,
// so the sample rate has to be in place before a frequency is set here.
void SetReal(Notch& notch, int index, float real) {
    notch.SetParameterAutomated(index, notch.GetParameterInfo(index)->ToNormalized(real));
}

void SetSwitch(Notch& notch, int index, bool on) { notch.SetParameterAutomated(index, on ? 1.0f : 0.0f); }

// One notch of `gainDb` at `hz`, the others at 0 dB (off).
void OneNotch(Notch& notch, float hz, float gainDb, int width) {
    // A new filter already has cuts at 60 Hz and its odd harmonics up to 660 Hz. Unless they are
    // flattened first, they would colour readings such as the one at 500 Hz.
    for (int k = 0; k < Notch::kNotches; ++k) SetReal(notch, Notch::kGain1 + k, 0.0f);
    SetReal(notch, Notch::kFrequency1, hz);
    SetReal(notch, Notch::kGain1, gainDb);
    SetReal(notch, Notch::kNotchWidth, static_cast<float>(width));
}

// Gains of a sum of equal tones at `frequencies`, measured on the left output
// over one second after two seconds of settling (the narrowest notches ring
// for about a fifth of a second at mains frequencies). Whole hertz fit whole
// periods into the second, so the tones do not leak into each other's reading.
std::vector<double> MeasureGainsDb(Notch& notch, const std::vector<double>& frequencies) {
    const float rate = notch.GetSampleRate();
    // At 48 kHz this makes 96000 samples to settle and 48000 to measure, three seconds of sound in
    // total. The settling time also lets the tail of an earlier measurement on the same instance
    // die away.
    const std::size_t settle = static_cast<std::size_t>(2 * rate), measure = static_cast<std::size_t>(rate);
    std::vector<float> in(settle + measure, 0.0f);
    // Sharing 0.5 among the tones keeps the peak of their sum at or below 0.5 however many there
    // are. Eight probes, for example, get 0.0625 apiece.
    const float amplitude = 0.5f / static_cast<float>(frequencies.size());
    for (double hz : frequencies) {
        const std::vector<float> tone = kwctest::Sine(hz, rate, in.size(), amplitude);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] += tone[i];
    }
    const kwctest::Channels out =
        kwctest::ProcessBlocks(notch, kwctest::Replicate(in, notch.GetNumberOfInputChannels()), 1024);
    std::vector<double> gains;
    // Input and output are compared over the same window at the same frequency, so the result is a
    // gain relative to what went in and does not depend on the amplitude chosen above.
    for (double hz : frequencies) gains.push_back(kwctest::ToneGainDb(in, out[0], hz, rate, settle, measure));
    return gains;
}

// Runs a full three-second pass for a single tone. Repeated calls on one filter carry its state
// along, which the settling time absorbs.
double MeasureGainDb(Notch& notch, double hz) { return MeasureGainsDb(notch, {hz})[0]; }

std::string Text(const kwc::UTF16String& s) { return zorcore::ToUTF8(s); }

TEST(Notch, IsRegisteredWithItsParametersAndPresets) {
    kwc::AudioFilterPtr created = kwctest::Create(kwc::components::kNotchComponentID);
    ASSERT_TRUE(created);
    EXPECT_NE(dynamic_cast<Notch*>(created.get()), nullptr);
    EXPECT_EQ(Text(created->GetDisplayName()), "Notch Filter");

    NotchPtr notch = Prepared(48000.0f);
    EXPECT_EQ(notch->GetParameterCount(), 29);
    EXPECT_EQ(notch->GetNumFactoryPresets(), 28);
    EXPECT_EQ(Text(notch->GetFactoryPresetName(0)), "(Default)");
    EXPECT_EQ(Text(notch->GetFactoryPresetName(27)), "Whole Tone Scale from C Sharp");
    // Bounds and expected defaults are in real units, not normalized ones. With the filter at 48
    // kHz, 24000 Hz is half the sample rate.
    struct Row {
        int index;
        const char* name;
        const char* unit;
        bool automatable;
        float lo, hi, value;
    };
    const Row rows[] = {
        {Notch::kFrequency1, "Frequency 1", "Hz", true, 0.5f, 24000.0f, 60.0f},
        {Notch::kFrequency1 + 5, "Frequency 6", "Hz", true, 0.5f, 24000.0f, 660.0f},
        {Notch::kGain1 + 2, "Gain 3", "dB", true, -96.0f, 96.0f, -12.0f},
        {Notch::kFixedGain, "Fixed Gain", "dB", true, -96.0f, 96.0f, -30.0f},
        {Notch::kDTMFUpperAttenuation, "DTMF Upper Attenuation", "", false, -96.0f, 96.0f, 30.0f},
        {Notch::kNotchWidth, "Notch Width", "", false, 0.0f, 2.0f, 0.0f},
        {Notch::kOriginalSampleRate, "Original Sample Rate", "", false, 0.0f, 192000.0f, 48000.0f},
        {Notch::kHorizontalRangeStart, "Horizontal Range Start", "", false, 0.5f, 24000.0f, 20.0f},
        {Notch::kHorizontalRangeEnd, "Horizontal Range End", "", false, 0.5f, 24000.0f, 24000.0f},
    };
    for (const Row& row : rows) {
        // The bounds and the automation flag are checked through the concrete type, hence the
        // cast. A failed cast ends the test here, since the lines below dereference the pointer.
        auto* info = dynamic_cast<GenericParameterInfo*>(notch->GetParameterInfo(row.index).get());
        ASSERT_NE(info, nullptr) << row.index;
        EXPECT_EQ(Text(info->GetName()), row.name);
        EXPECT_EQ(Text(info->GetUnitLabel()), row.unit) << row.name;
        EXPECT_EQ(info->CanBeAutomated(), row.automatable) << row.name;
        EXPECT_FLOAT_EQ(info->GetLoBound(), row.lo) << row.name;
        EXPECT_FLOAT_EQ(info->GetHiBound(), row.hi) << row.name;
        // The tolerance grows with the value, because a normalized float loses absolute precision
        // over a wide range: 0.06 for 60 Hz, 24 for 24000 Hz, and a floor of 0.001 for a value of
        // zero.
        EXPECT_NEAR(Real(*notch, row.index), row.value, 1e-3 * std::max(1.0f, std::fabs(row.value))) << row.name;
    }
    // Displayed names count from one while the indices count from zero, so offset 3 is "Enable 4".
    EXPECT_EQ(Text(notch->GetParameterInfo(Notch::kEnable1 + 3)->GetName()), "Enable 4");
    EXPECT_FALSE(notch->GetParameterInfo(Notch::kUltraQuiet)->CanBeAutomated());
    // Switches read as numbers, like every other value.
    EXPECT_EQ(Text(notch->GetParameterString(Notch::kEnable1)), "1.00");
    EXPECT_EQ(Text(notch->GetParameterString(Notch::kGain1)), "-25.00");
}

TEST(Notch, EachWidthCutsItsDepthAndLeavesTheOctavesAlone) {
    // Twelve combinations, with a new filter for each so that no ringing or setting passes from
    // one to the next.
    for (int width : {0, 1, 2}) {
        for (float depth : {-6.0f, -24.0f, -60.0f, -96.0f}) {
            NotchPtr notch = Prepared(48000.0f);
            OneNotch(*notch, 1000.0f, depth, width);
            const std::vector<double> gains = MeasureGainsDb(*notch, {1000.0});
            // Shallow cuts must match their setting within 1 dB. For -60 and -96 dB the test asks
            // just for more than 40 dB of cut, not for the exact depth.
            if (depth < -40.0f)
                EXPECT_LT(gains[0], -40.0) << "width " << width << ", " << depth << " dB";
            else
                EXPECT_NEAR(gains[0], depth, 1.0) << "width " << width << ", " << depth << " dB";
            // One octave below and one above the 1 kHz notch, measured in separate passes. Even
            // the widest setting at the deepest cut may shift them by no more than 0.5 dB.
            for (double octave : {500.0, 2000.0})
                EXPECT_NEAR(MeasureGainDb(*notch, octave), 0.0, 0.5) << "width " << width << ", at " << octave;
        }
    }
}

TEST(Notch, EveryChannelIsFilteredAlike) {
    const std::vector<float> noise = kwctest::WhiteNoise(5000, 0.5f, 8);
    NotchPtr stereo = Prepared(48000.0f, 2);
    stereo->SetFactoryPreset(kSixtyHzRemoval);
    // The right channel of a stereo run is the reference for the other layouts. The block size
    // stays at 333 throughout, and 5000 samples are not a multiple of it, so the stream does not
    // divide into equal blocks.
    const std::vector<float> expected = kwctest::ProcessBlocks(*stereo, kwctest::Replicate(noise, 2), 333)[1];
    for (int channels : {1, 3, 6}) {
        NotchPtr notch = Prepared(48000.0f, channels);
        notch->SetFactoryPreset(kSixtyHzRemoval);
        const kwctest::Channels out = kwctest::ProcessBlocks(*notch, kwctest::Replicate(noise, channels), 333);
        // Samples are compared for exact equality, not within a tolerance. Channels that shared
        // filter state, or were computed differently by position or channel count, would fail
        // here.
        for (int c = 0; c < channels; ++c) EXPECT_EQ(out[c], expected) << channels << " channels, channel " << c;
    }
}

TEST(Notch, HumPresetsCutEachHarmonicByItsDepth) {
    struct Case {
        int preset;
        std::vector<double> harmonics;
    };
    // Both presets use the same six depths, paired by position with the harmonics in each case:
    // the first harmonic gets -25 dB, the sixth -2 dB.
    const std::vector<double> depths = {-25, -18, -12, -8, -3, -2};
    for (const Case& c : {Case{kFiftyHzRemoval, {50, 150, 250, 350, 450, 550}},
                          Case{kSixtyHzRemoval, {60, 180, 300, 420, 540, 660}}}) {
        NotchPtr notch = Prepared(48000.0f);
        notch->SetFactoryPreset(c.preset);
        std::vector<double> probes = c.harmonics;
        // The 1 kHz probe goes last so that gains.back() finds it and the harmonics keep the
        // indices of `depths`. It lies above the highest notch and should pass unchanged.
        probes.push_back(1000.0);
        const std::vector<double> gains = MeasureGainsDb(*notch, probes);
        for (std::size_t k = 0; k < c.harmonics.size(); ++k)
            EXPECT_NEAR(gains[k], depths[k], 1.0) << "preset " << c.preset << ", " << c.harmonics[k] << " Hz";
        EXPECT_NEAR(gains.back(), 0.0, 0.5) << "preset " << c.preset << ", 1 kHz";
    }
}

TEST(Notch, PresetsMadeAt44kLandOnTheirHertzAtOtherRates) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        NotchPtr notch = Prepared(rate);
        // The hertz range is linear from 0.5 Hz to half the rate. The normalized value for 11000
        // Hz at 44.1 kHz is about 0.4989, which would read as roughly 11973 Hz at 48 kHz if the
        // preset were applied without conversion.
        notch->SetFactoryPreset(kHighBleed);
        const float expected[] = {11000, 12000, 13000, 15800, 16800, 17800};
        for (int k = 0; k < Notch::kNotches; ++k)
            EXPECT_NEAR(Real(*notch, Notch::kFrequency1 + k), expected[k], 0.02) << rate << " Hz, notch " << k + 1;
        notch->SetFactoryPreset(kAsAndEs);
        EXPECT_NEAR(Real(*notch, Notch::kFrequency1 + 5), 1318.4f, 0.01) << rate;
        // After the conversion the parameter reads the running rate, not the 44.1 kHz the preset
        // was made at.
        EXPECT_NEAR(Real(*notch, Notch::kOriginalSampleRate), rate, 0.5);
    }
}

TEST(Notch, APresetChosenBeforeAnyRateKeepsItsHertz) {
    // Without a rate the frequencies span 0.5 Hz .. 22050 Hz, as the presets
    // were made, rather than an empty range.
    NotchPtr notch(new Notch);
    EXPECT_NEAR(Real(*notch, Notch::kFrequency1), 60.0f, 1e-3);
    EXPECT_FLOAT_EQ(Real(*notch, Notch::kHorizontalRangeEnd), 22050.0f);
    notch->SetFactoryPreset(kHighBleed);
    // The rate arrives after the preset here, so the frequencies already stored have to be
    // converted from the 22050 Hz range to the 24000 Hz one. The measurement below confirms that
    // the sound moved along with the displayed value.
    notch->SetSampleRate(48000.0f);
    kwctest::Configure(*notch, 2);
    notch->Resume();
    EXPECT_NEAR(Real(*notch, Notch::kFrequency1), 11000.0f, 0.02);
    EXPECT_NEAR(MeasureGainDb(*notch, 11000.0), -40.0, 1.0);
}

// A parameter list saved by an instance running at `rate` with the default
// notches moved to 100 Hz and its odd harmonics.
kwc::PresetData SavedAt(float rate) {
    NotchPtr source = Prepared(rate);
    // Gives 100, 300, 500, 700, 900 and 1100 Hz. Gains keep their defaults, so the first notch
    // still cuts by 25 dB.
    for (int k = 0; k < Notch::kNotches; ++k) SetReal(*source, Notch::kFrequency1 + k, 100.0f * (2 * k + 1));
    kwc::PresetData saved;
    source->SaveSettings(saved);
    return saved;
}

TEST(Notch, SettingsSavedAtAnotherRateKeepTheirHertz) {
    const kwc::PresetData saved = SavedAt(44100.0f);
    NotchPtr target = Prepared(48000.0f);
    // Loading is bracketed by a start and a finish call. The flag given to FinishLoadingSettings
    // decides whether the frequencies are converted from the saved rate to the current one.
    target->StartLoadingSettings();
    ASSERT_TRUE(target->LoadSettings(saved));
    target->FinishLoadingSettings(true);
    for (int k = 0; k < Notch::kNotches; ++k)
        EXPECT_NEAR(Real(*target, Notch::kFrequency1 + k), 100.0f * (2 * k + 1), 0.01) << "notch " << k + 1;
    EXPECT_FLOAT_EQ(Real(*target, Notch::kOriginalSampleRate), 48000.0f);
    // And the sound follows: 100 Hz is cut by its -25 dB.
    EXPECT_NEAR(MeasureGainDb(*target, 100.0), -25.0, 1.0);

    // Without the flag the frequencies stay as normalized to the new rate.
    NotchPtr plain = Prepared(48000.0f);
    plain->StartLoadingSettings();
    plain->LoadSettings(saved);
    plain->FinishLoadingSettings(false);
    // The ratio of the two linear spans. A saved 100 Hz has the normalized value 99.5 / 22049.5,
    // which the 48 kHz range reads as about 108.8 Hz.
    const float scale = (24000.0f - 0.5f) / (22050.0f - 0.5f);
    EXPECT_NEAR(Real(*plain, Notch::kFrequency1), (100.0f - 0.5f) * scale + 0.5f, 0.01);
}

TEST(Notch, ChangingTheRateKeepsTheHertzAndMovesTheBounds) {
    NotchPtr notch = Prepared(48000.0f);
    // 15 kHz fits under half of 48 kHz and of 96 kHz but lies above 11025 Hz, half of the 22050 Hz
    // rate used further down. This one notch therefore serves both parts of the test.
    SetReal(*notch, Notch::kFrequency1 + 2, 15000.0f);
    notch->SetSampleRate(96000.0f);
    EXPECT_NEAR(Real(*notch, Notch::kFrequency1 + 2), 15000.0f, 0.01);
    EXPECT_NEAR(Real(*notch, Notch::kFrequency1), 60.0f, 1e-3);
    auto* info = dynamic_cast<GenericParameterInfo*>(notch->GetParameterInfo(Notch::kFrequency1 + 2).get());
    EXPECT_FLOAT_EQ(info->GetHiBound(), 48000.0f);
    // Unlike the notches, the end of the display range does not hold its hertz: it stood at the
    // top of the old range and now reads the top of the new one.
    EXPECT_FLOAT_EQ(Real(*notch, Notch::kHorizontalRangeEnd), 48000.0f);
    EXPECT_FLOAT_EQ(Real(*notch, Notch::kOriginalSampleRate), 96000.0f);

    // Down to a rate whose Nyquist lies below 15 kHz: the notch is designed
    // just below Nyquist, and nothing breaks.
    notch->SetSampleRate(22050.0f);
    notch->Resume();
    const kwctest::Channels out = kwctest::ProcessBlocks(*notch, kwctest::Replicate(kwctest::WhiteNoise(8192), 2), 512);
    EXPECT_TRUE(kwctest::AllFinite(out));
    // Rates no host runs at are refused.
    for (float bad : {0.0f, -48000.0f, 1.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
        notch->SetSampleRate(bad);
        EXPECT_EQ(notch->GetSampleRate(), 22050.0f) << bad;
    }
}

TEST(Notch, OriginalSampleRatesOutsideTheRangeAreClamped) {
    NotchPtr notch = Prepared(48000.0f);
    // No rate known means the frequencies refer to 44.1 kHz, as they do in a
    // component that has not been given a rate.
    const float before = Real(*notch, Notch::kFrequency1);
    notch->SetParameterAutomated(Notch::kOriginalSampleRate, 0.0f);
    // The stored normalized value is taken as relative to the 44.1 kHz range and converted to the
    // 48 kHz one. The default of 60 Hz thus becomes 59.5 * 22049.5 / 23999.5 + 0.5, about 55.17
    // Hz.
    EXPECT_NEAR(Real(*notch, Notch::kFrequency1), (before - 0.5f) * (22049.5f / 23999.5f) + 0.5f, 1e-3);
    // Values outside the normalized 0 to 1, applied in turn to the same filter, so any drift from
    // one conversion carries into the next.
    for (float normalized : {-1.0f, -1e30f, 1e30f, 5.0f}) {
        notch->SetParameterAutomated(Notch::kOriginalSampleRate, normalized);
        for (int k = 0; k < Notch::kNotches; ++k) {
            const float hz = Real(*notch, Notch::kFrequency1 + k);
            // Written as two comparisons that must both hold, so a NaN frequency fails as well as
            // one out of range.
            EXPECT_TRUE(hz >= 0.5f && hz <= 24000.0f) << normalized << ": " << hz;
        }
    }
    EXPECT_TRUE(kwctest::AllFinite(kwctest::ProcessBlocks(*notch, kwctest::Replicate(kwctest::WhiteNoise(4096), 2), 256)));
}

TEST(Notch, ASampleThatIsNotANumberStaysInItsFrame) {
    NotchPtr notch = Prepared(48000.0f);
    NotchPtr reference = Prepared(48000.0f);
    std::vector<float> clean = kwctest::WhiteNoise(8192, 0.5f, 11);
    // The reference input has zeros where the other has NaN and infinity. Equal outputs therefore
    // mean that a non-finite sample is treated as silence.
    clean[3000] = 0.0f;
    clean[5000] = 0.0f;
    std::vector<float> hostile = clean;
    hostile[3000] = std::numeric_limits<float>::quiet_NaN();
    hostile[5000] = std::numeric_limits<float>::infinity();
    const kwctest::Channels out = kwctest::ProcessBlocks(*notch, kwctest::Replicate(hostile, 2), 700);
    const kwctest::Channels expected = kwctest::ProcessBlocks(*reference, kwctest::Replicate(clean, 2), 700);
    // A filter that rings carries past samples forward, so one NaN in its state would spoil what
    // follows. Exact comparison catches that in later samples too, since NaN is not equal to
    // anything.
    EXPECT_EQ(out, expected);
}

TEST(Notch, TheCurveShowsWhatIsHeard) {
    for (bool ultraQuiet : {false, true}) {
        NotchPtr notch = Prepared(48000.0f);
        notch->SetFactoryPreset(kSixtyHzRemoval);
        SetSwitch(*notch, Notch::kUltraQuiet, ultraQuiet);
        SetReal(*notch, Notch::kHorizontalRangeStart, 20.0f);
        SetReal(*notch, Notch::kHorizontalRangeEnd, 2000.0f);
        constexpr std::uint64_t kPoints = 2000;
        std::vector<float> curve;
        // Both the returned count and the vector's size are asserted before the loop below indexes
        // into the curve.
        ASSERT_EQ(notch->GetCurveData(0, kPoints, curve), kPoints);
        ASSERT_EQ(curve.size(), kPoints);
        // Points near the notches and between them; each point's frequency
        // follows the log axis from 20 Hz to 2 kHz.
        std::vector<double> frequencies;
        std::vector<std::size_t> points;
        for (double wanted : {60.0, 100.0, 180.0, 300.0, 420.0, 540.0, 660.0, 1000.0}) {
            // Inverts the log axis to find the nearest point. For 60 Hz, ln 3 / ln 100 * 2000 is
            // 477.1, so point 477 is taken.
            const std::size_t i = static_cast<std::size_t>(std::lround(std::log(wanted / 20.0) / std::log(100.0) * kPoints));
            points.push_back(i);
            // The tone is played at the point's own frequency, not at the one wanted: point 477
            // lies at about 59.98 Hz. Curve and measurement are thus compared at the same place,
            // even on the steep side of a notch.
            frequencies.push_back(20.0 * std::pow(100.0, static_cast<double>(i) / kPoints));
        }
        const std::vector<double> measured = MeasureGainsDb(*notch, frequencies);
        for (std::size_t p = 0; p < points.size(); ++p)
            EXPECT_NEAR(curve[points[p]], measured[p], 0.5)
                << frequencies[p] << " Hz" << (ultraQuiet ? ", Ultra Quiet" : "");
    }
}

TEST(Notch, UltraQuietSoundsTheSame) {
    const std::vector<double> probes = {60, 120, 180, 300, 420, 540, 660, 1000, 5000};
    NotchPtr direct = Prepared(48000.0f);
    NotchPtr quiet = Prepared(48000.0f);
    for (Notch* n : {direct.get(), quiet.get()}) {
        n->SetFactoryPreset(kSixtyHzRemoval);
        SetReal(*n, Notch::kNotchWidth, 2.0f);
    }
    // The one setting in which the two filters differ. Their results are compared as gains within
    // 0.1 dB, not sample by sample, so the two modes need not give identical output.
    SetSwitch(*quiet, Notch::kUltraQuiet, true);
    const std::vector<double> a = MeasureGainsDb(*direct, probes);
    const std::vector<double> b = MeasureGainsDb(*quiet, probes);
    for (std::size_t i = 0; i < probes.size(); ++i) EXPECT_NEAR(a[i], b[i], 0.1) << probes[i] << " Hz";
}

TEST(Notch, AmplifyAllGivesEveryNotchTheFixedGain) {
    NotchPtr notch = Prepared(48000.0f);
    SetSwitch(*notch, Notch::kAmplifyAll, true);
    SetReal(*notch, Notch::kFixedGain, 12.0f);
    // With Amplify All on, a change of Fixed Gain is also written into the gain parameters, so the
    // host reads back 12 dB for them.
    for (int k = 0; k < Notch::kNotches; ++k) EXPECT_NEAR(Real(*notch, Notch::kGain1 + k), 12.0f, 1e-3) << k;
    // Even a gain set afterwards is not heard while Amplify All is on.
    SetReal(*notch, Notch::kGain1, -40.0f);
    // The first probe sits on the notch whose gain was just set to -40 dB; it must still come out
    // at +12 dB.
    const std::vector<double> gains = MeasureGainsDb(*notch, {60, 300, 660});
    for (double g : gains) EXPECT_NEAR(g, 12.0, 1.0);
}

TEST(Notch, ZeroGainOrAllSwitchedOffLeavesTheSoundUntouched) {
    const kwctest::Channels noise = kwctest::Replicate(kwctest::WhiteNoise(6000, 0.5f, 4), 2);
    NotchPtr zero = Prepared(48000.0f);
    for (int k = 0; k < Notch::kNotches; ++k) SetReal(*zero, Notch::kGain1 + k, 0.0f);
    // Exact equality: notches at 0 dB must pass samples through bit for bit, without even rounding
    // differences.
    EXPECT_EQ(kwctest::ProcessBlocks(*zero, noise, 512), noise);
    NotchPtr off = Prepared(48000.0f);
    SetReal(*off, Notch::kNotchWidth, 1.0f);
    for (int k = 0; k < Notch::kNotches; ++k) SetSwitch(*off, Notch::kEnable1 + k, false);
    EXPECT_EQ(kwctest::ProcessBlocks(*off, noise, 512), noise);
    // One switch back on brings its notch, and only it, back.
    SetSwitch(*off, Notch::kEnable1 + 2, true);
    const std::vector<double> gains = MeasureGainsDb(*off, {60, 300, 660});
    EXPECT_NEAR(gains[0], 0.0, 0.1);
    EXPECT_NEAR(gains[1], -12.0, 1.0);
    EXPECT_NEAR(gains[2], 0.0, 0.1);
}

TEST(Notch, DtmfSwitchesRestartTheFiltersWithoutChangingThem) {
    NotchPtr notch = Prepared(48000.0f);
    const kwctest::Channels impulse = kwctest::Replicate(kwctest::Impulse(2048, 0), 2);
    const kwctest::Channels silence = kwctest::Replicate(std::vector<float>(2048, 0.0f), 2);
    kwctest::ProcessBlocks(*notch, impulse, 2048);
    // Establishes that the filter still sounds in the 2048 samples after the impulse. Without
    // this, the exact zero expected after the switch would prove nothing.
    EXPECT_GT(kwctest::Peak(kwctest::ProcessBlocks(*notch, silence, 2048)[0]), 1e-5) << "the notches ring on";
    kwctest::ProcessBlocks(*notch, impulse, 2048);
    // Switched between the impulse and the silence, so the exact zero that follows shows that the
    // ringing state was cleared.
    SetSwitch(*notch, Notch::kDTMFLower, true);
    EXPECT_EQ(kwctest::Peak(kwctest::ProcessBlocks(*notch, silence, 2048)[0]), 0.0);
    // The default 180 Hz notch keeps its -18 dB: the switch clears the state but leaves the
    // response as it was.
    EXPECT_NEAR(MeasureGainDb(*notch, 180.0), -18.0, 1.0);
    EXPECT_FLOAT_EQ(Real(*notch, Notch::kDTMFLower), 1.0f);
}

TEST(Notch, TheCurveAnswersOnlyCurveZeroAndFloorsSilence) {
    NotchPtr notch = Prepared(48000.0f);
    // Filled beforehand so that the checks show a refused request empties the vector instead of
    // leaving old points in it.
    std::vector<float> curve = {1.0f, 2.0f};
    EXPECT_EQ(notch->GetCurveData(1, 100, curve), 0u);
    EXPECT_TRUE(curve.empty());
    curve = {1.0f};
    EXPECT_EQ(notch->GetCurveData(0, 0, curve), 0u);
    EXPECT_TRUE(curve.empty());
    // Six notches far below the range, all on one frequency: the response
    // there underflows to exactly nothing, drawn at -96 dB.
    for (int k = 0; k < Notch::kNotches; ++k) {
        SetReal(*notch, Notch::kFrequency1 + k, 1000.0f);
        // Written as a normalized value, bypassing SetReal, because -1 lies below the 0 to 1 span
        // that covers -96 to 96 dB.
        notch->SetParameterAutomated(Notch::kGain1 + k, -1.0f);
    }
    // Start and end coincide, so the display range has no width and the eight points all fall on
    // the frequency of the stacked notches.
    SetReal(*notch, Notch::kHorizontalRangeStart, 1000.0f);
    SetReal(*notch, Notch::kHorizontalRangeEnd, 1000.0f);
    ASSERT_EQ(notch->GetCurveData(0, 8, curve), 8u);
    for (float v : curve) EXPECT_EQ(v, -96.0f);
    // A request beyond any display is cut down rather than allocated.
    EXPECT_LE(notch->GetCurveData(0, std::numeric_limits<std::uint64_t>::max(), curve), 65536u);
}

TEST(Notch, PresetsAndLoadsTellTheHost) {
    NotchPtr notch = Prepared(48000.0f);
    int changes = 0;
    notch->GetChangedSignal().connect([&] { ++changes; });
    notch->SetFactoryPreset(3);
    EXPECT_EQ(changes, 1);
    // 28 is the first index past the last preset. Neither it nor -1 may raise the signal, so the
    // count stays at 1.
    notch->SetFactoryPreset(28);
    notch->SetFactoryPreset(-1);
    EXPECT_EQ(changes, 1);
    kwc::PresetData saved;
    notch->SaveSettings(saved);
    EXPECT_TRUE(notch->LoadSettings(saved));
    EXPECT_EQ(changes, 2);
}

TEST(Notch, BadParameterCallsChangeNothing) {
    NotchPtr notch = Prepared(48000.0f);
    kwctest::ExpectBadParameterCallsChangeNothing(*notch);
}

// Widths, switches and frequencies change from the host's thread while the
// audio thread processes; under the thread sanitizer this is also the check
// that Process and the setters share nothing unguarded.
TEST(Notch, ParameterChangesWhileProcessing) {
    NotchPtr notch = Prepared(48000.0f);
    // Allocated once and reused for each block. While the audio thread runs, it alone touches
    // these buffers; the main thread passes results through the atomics below.
    std::vector<std::vector<float>> in(2, kwctest::WhiteNoise(256, 0.3f)), out(2, std::vector<float>(256));
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    std::atomic<bool> done{false}, finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!done.load()) {
            notch->Process(ins, outs, 256);
            ++blocks;
            if (!kwctest::AllFinite(out[0]) || !kwctest::AllFinite(out[1])) finite = false;
        }
    });
    const int indices[] = {Notch::kNotchWidth, Notch::kEnable1, Notch::kEnable1 + 4, Notch::kFrequency1 + 1,
                           Notch::kGain1 + 1, Notch::kUltraQuiet, Notch::kDTMFUpper};
    // Runs at least 2000 rounds and goes on until 200 blocks have been processed, so the setters
    // overlap with Process even if the audio thread starts late.
    for (int round = 0; round < 2000 || blocks.load() < 200; ++round) {
        // Values step through 0.0 to 1.0 in tenths. As 7 and 11 share no factor, each index meets
        // all eleven values in eleven rounds; index 0 begins with 0.0, 0.7, 0.3.
        for (int index : indices) notch->SetParameter(index, static_cast<float>((round * 7 + index) % 11) / 10.0f);
        std::vector<float> curve;
        if (round % 50 == 0) notch->GetCurveData(0, 64, curve);
    }
    // The flag must be set before the join, or the audio loop would not end. The join in turn must
    // precede the end of the scope, since the thread uses the local buffers and destroying a
    // joinable std::thread terminates the program.
    done = true;
    audio.join();
    EXPECT_TRUE(finite.load());
}

} // namespace
