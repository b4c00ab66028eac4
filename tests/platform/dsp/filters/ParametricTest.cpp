// The parametric equalizer kernel, measured on its output: the gain each
// section promises at the frequencies that define it, the response it reports,
// its bounds, and changes that crossfade instead of stepping.
#include "dsp/filters/Parametric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using dsp::Parametric;

// Sets up the equalizer through its numbered parameters, runs sound through it and compares the
// result with the requested gains, a textbook formula or the response the kernel reports. SetBand
// fills in one band, MeasureGainDb plays a tone and measures it once things have settled, and
// ResponseDb reads the reported curve without any sound. The kernel keeps filter memory and
// crossfades between settings, so a measurement has to let both pass before it counts. Other tests
// cover parameter bounds, changes of rate, bypass, Resume and processing in place.
constexpr int kBandStride = 4;

// Gain in dB a steady sine at `hz` gets through the kernel, after the filters
// have settled.
double MeasureGainDb(Parametric& kernel, double hz, int rate) {
    // Half a second is skipped so that the crossfade from the latest parameter change and the
    // ringing of an earlier tone are over before measuring starts.
    const std::size_t settle = static_cast<std::size_t>(rate) / 2;
    const std::size_t measure = static_cast<std::size_t>(rate) / 2;
    const std::vector<float> in = kwctest::Sine(hz, rate, settle + measure, 0.25f);
    std::vector<float> out(in.size());
    kernel.Process(in.data(), out.data(), static_cast<int>(in.size()));
    return kwctest::ToneGainDb(in, out, hz, rate, settle, measure);
}

// The kernel reports a linear gain, so 1 becomes 0 dB.
double ResponseDb(const Parametric& kernel, double hz) { return 20.0 * std::log10(kernel.ComputeFilterResponse(hz)); }

// The parameters of one band lie together and the next band's follow kBandStride later, so band
// 2's gain is at kBandGain + 8. The enable switch is set too, which the gain and Q alone would not
// do.
void SetBand(Parametric& k, int band, float hz, float gainDb, float q) {
    k.SetParameter(Parametric::kBandFrequency + kBandStride * band, hz);
    k.SetParameter(Parametric::kBandGain + kBandStride * band, gainDb);
    k.SetParameter(Parametric::kBandQ + kBandStride * band, q);
    k.SetParameter(Parametric::kBandEnable + kBandStride * band, 1.0f);
}

// Largest step between neighbouring samples.
TEST(Parametric, StartsFlatAndPassesTheSignalUntouched) {
    Parametric kernel;
    const std::vector<float> in = kwctest::WhiteNoise(4096);
    std::vector<float> out(in.size());
    kernel.Process(in.data(), out.data(), static_cast<int>(in.size()));
    // The match is bit for bit, so a kernel left at its defaults may not even round a sample.
    EXPECT_EQ(in, out);
    EXPECT_EQ(kernel.GetLatency(), 0);
}

TEST(Parametric, EachBandGivesItsGainAtItsCentre) {
    struct Case {
        int rate;
        int band;
        float hz;
        float gainDb;
        float q;
    };
    const Case cases[] = {{44100, 0, 100.0f, 12.0f, 2.0f},  {48000, 1, 1000.0f, -18.0f, 4.0f},
                          {96000, 2, 5000.0f, 6.0f, 1.0f},  {44100, 3, 12000.0f, -30.0f, 8.0f},
                          {192000, 4, 40.0f, 24.0f, 0.7f}, {48000, 4, 20000.0f, 48.0f, 2.0f}};
    for (const Case& c : cases) {
        Parametric kernel;
        kernel.SetSampleRate(c.rate);
        SetBand(kernel, c.band, c.hz, c.gainDb, c.q);
        EXPECT_NEAR(MeasureGainDb(kernel, c.hz, c.rate), c.gainDb, 0.1) << "band " << c.band << " at " << c.hz;
        // Four octaves away a band of this Q leaves the sound nearly alone.
        const double far = c.hz * 16.0 < c.rate * 0.45 ? c.hz * 16.0 : c.hz / 16.0;
        // The distant tone lies above the band where it fits under 0.45 of the rate and below it
        // otherwise: 100 Hz is checked at 1600 Hz, 5000 Hz at 312.5 Hz. The allowance grows with
        // the gain, 1.4 dB for a 12 dB band and 5 dB for a 48 dB one.
        EXPECT_LT(std::fabs(MeasureGainDb(kernel, far, c.rate)), std::fabs(c.gainDb) * 0.1 + 0.2) << c.hz;
    }
}

TEST(Parametric, BandwidthInHertzIsTheSameBandAsItsQ) {
    Parametric byQ, byBandwidth;
    SetBand(byQ, 2, 2000.0f, 9.0f, 4.0f);
    SetBand(byBandwidth, 2, 2000.0f, 9.0f, 1.0f);
    // With constant Q off, the band takes its width from kBandBandwidth, and the Q of 1 set above
    // must no longer matter.
    byBandwidth.SetParameter(Parametric::kConstantQ, 0.0f);
    // A Q of 4 at 2000 Hz is a bandwidth of 2000 / 4 = 500 Hz. Bandwidths are stored one per band,
    // so the offset is the band number itself, not a multiple of kBandStride.
    byBandwidth.SetParameter(Parametric::kBandBandwidth + 2, 500.0f);
    for (double hz : {200.0, 1500.0, 2000.0, 2500.0, 8000.0})
        EXPECT_NEAR(ResponseDb(byBandwidth, hz), ResponseDb(byQ, hz), 1e-3) << hz;
}

TEST(Parametric, ShelvesReachTheirGainInsideAndLeaveTheRestAlone) {
    struct Case {
        bool low;
        bool secondOrder;
        float hz;
        float gainDb;
    };
    const Case cases[] = {{true, true, 320.0f, 12.0f},
                          {true, false, 320.0f, -12.0f},
                          {false, true, 1500.0f, -15.0f},
                          {false, false, 1500.0f, 9.0f}};
    constexpr int kRate = 48000;
    for (const Case& c : cases) {
        Parametric kernel;
        kernel.SetSampleRate(kRate);
        const int frequency = c.low ? Parametric::kLowShelfFrequency : Parametric::kHighShelfFrequency;
        kernel.SetParameter(frequency, c.hz);
        kernel.SetParameter(c.low ? Parametric::kLowShelfGain : Parametric::kHighShelfGain, c.gainDb);
        // The flag becomes 1 or 0: 1 selects the second-order shelf, 0 the first-order one.
        kernel.SetParameter(c.low ? Parametric::kLowShelfOrder : Parametric::kHighShelfOrder, c.secondOrder);
        // The probe well inside the shelf is at 20 Hz for the low shelf at 320 Hz and at 18 kHz
        // for the high one at 1500 Hz. The one outside is four octaves from the corner on the
        // other side.
        const double inside = c.low ? c.hz / 16.0 : c.hz * 12.0;
        const double outside = c.low ? c.hz * 16.0 : c.hz / 16.0;
        const std::string what = std::string(c.low ? "low" : "high") + (c.secondOrder ? " 2nd" : " 1st");
        EXPECT_NEAR(MeasureGainDb(kernel, inside, kRate), c.gainDb, 0.3) << what;
        // The corner sits at half the gain in dB for both orders, so a 12 dB shelf gives 6 dB
        // there.
        EXPECT_NEAR(MeasureGainDb(kernel, c.hz, kRate), c.gainDb / 2.0, 0.1) << what;
        EXPECT_NEAR(MeasureGainDb(kernel, outside, kRate), 0.0, 0.1) << what;

        // Switched off, the shelf is gone.
        kernel.SetParameter(c.low ? Parametric::kLowShelfEnable : Parametric::kHighShelfEnable, 0.0f);
        // The gain parameter is left as it was, so the enable switch alone must flatten the shelf.
        EXPECT_NEAR(MeasureGainDb(kernel, inside, kRate), 0.0, 0.01) << what;
    }
}

TEST(Parametric, PassFiltersAreButterworthOfTheirSlope) {
    struct Case {
        bool highPass;
        float hz;
        float slope;
        int rate;
    };
    const Case cases[] = {{true, 80.0f, 4.0f, 44100},   {true, 400.0f, 1.0f, 48000}, {false, 1000.0f, 7.0f, 48000},
                          {false, 5000.0f, 12.0f, 96000}, {false, 3000.0f, 2.0f, 8000}};
    for (const Case& c : cases) {
        Parametric kernel;
        kernel.SetSampleRate(c.rate);
        kernel.SetParameter(c.highPass ? Parametric::kHighPassFrequency : Parametric::kLowPassFrequency, c.hz);
        kernel.SetParameter(c.highPass ? Parametric::kHighPassSlope : Parametric::kLowPassSlope, c.slope);
        kernel.SetParameter(c.highPass ? Parametric::kHighPassEnable : Parametric::kLowPassEnable, 1.0f);
        // Just past a low-pass cutoff the probe is capped at 0.45 of the rate: 3000 Hz at a rate
        // of 8000 would give 3750 Hz and is held to 3600.
        const double beyond = c.highPass ? c.hz / 2.0 : std::min(c.hz * 1.25, c.rate * 0.45);
        // The bilinear transform maps the analog response onto tan(pi f / rate).
        auto warped = [&](double hz) { return std::tan(std::numbers::pi * hz / c.rate); };
        auto expected = [&](double hz) {
            // The ratio is 1 at the cutoff and grows into the stopband; inverting it for a
            // high-pass lets one formula serve both kinds. A ratio of 1 gives -10 log10(2), about
            // -3.01 dB, for any order.
            double ratio = warped(hz) / warped(c.hz);
            if (c.highPass) ratio = 1.0 / ratio;
            return -10.0 * std::log10(1.0 + std::pow(ratio, 2.0 * c.slope));
        };
        // Three octaves into the passband the formula gives almost no loss, except for the low
        // orders, where it still expects a little.
        const double pass = c.highPass ? c.hz * 8.0 : c.hz / 8.0;
        for (double hz : {static_cast<double>(c.hz), beyond, pass})
            EXPECT_NEAR(MeasureGainDb(kernel, hz, c.rate), expected(hz), 0.05) << c.hz << " order " << c.slope;
        // Half the power at the cutoff, whatever the order.
        EXPECT_NEAR(MeasureGainDb(kernel, c.hz, c.rate), -3.0103, 0.05) << c.hz << " order " << c.slope;
    }
}

// One setting of each kind is active at once, so the reported curve has to combine shelves, bands,
// pass filters and master gain just as the audio path does.
TEST(Parametric, ReportedResponseIsWhatItDoes) {
    constexpr int kRate = 44100;
    Parametric kernel;
    kernel.SetSampleRate(kRate);
    kernel.SetParameter(Parametric::kLowShelfFrequency, 150.0f);
    kernel.SetParameter(Parametric::kLowShelfGain, -9.0f);
    kernel.SetParameter(Parametric::kLowShelfOrder, 1.0f);
    kernel.SetParameter(Parametric::kHighShelfFrequency, 9000.0f);
    kernel.SetParameter(Parametric::kHighShelfGain, 6.0f);
    SetBand(kernel, 1, 400.0f, 8.0f, 1.5f);
    SetBand(kernel, 3, 3000.0f, -12.0f, 3.0f);
    kernel.SetParameter(Parametric::kMasterGain, -3.0f);
    kernel.SetParameter(Parametric::kHighPassFrequency, 35.0f);
    kernel.SetParameter(Parametric::kHighPassEnable, 1.0f);
    kernel.SetParameter(Parametric::kLowPassFrequency, 16000.0f);
    kernel.SetParameter(Parametric::kLowPassEnable, 1.0f);
    for (double hz : {25.0, 60.0, 150.0, 400.0, 1000.0, 3000.0, 6000.0, 12000.0, 17000.0, 20000.0})
        EXPECT_NEAR(MeasureGainDb(kernel, hz, kRate), ResponseDb(kernel, hz), 0.05) << hz;
}

TEST(Parametric, MasterGainScalesAndBypassCopies) {
    constexpr int kRate = 48000;
    Parametric kernel;
    kernel.SetSampleRate(kRate);
    SetBand(kernel, 0, 1000.0f, 12.0f, 2.0f);
    kernel.SetParameter(Parametric::kMasterGain, -6.0f);
    // The band's 12 dB and the master's -6 dB add up to 6 dB at the centre. At 100 Hz the band
    // hardly reaches, which leaves the master gain alone.
    EXPECT_NEAR(MeasureGainDb(kernel, 1000.0, kRate), 6.0, 0.05);
    EXPECT_NEAR(MeasureGainDb(kernel, 100.0, kRate), -6.0, 0.1);

    kernel.SetParameter(Parametric::kBypass, 1.0f);
    // Bypass is reported as unity at the band's centre, although the band and the master gain are
    // still set.
    EXPECT_FLOAT_EQ(kernel.ComputeFilterResponse(1000.0f), 1.0f);
    std::vector<float> in = kwctest::WhiteNoise(8192), out(in.size());
    kernel.Process(in.data(), out.data(), 4096); // the crossfade to a copy
    kernel.Process(in.data() + 4096, out.data() + 4096, 4096);
    // Just the second half is compared, since the first contains the crossfade into bypass. From
    // sample 4096 on, the copy must be exact.
    EXPECT_TRUE(std::equal(in.begin() + 4096, in.end(), out.begin() + 4096));
}

TEST(Parametric, BoundsFollowTheRateWhereFrequenciesDo) {
    Parametric kernel;
    float lo = 0.0f, hi = 0.0f;
    kernel.GetBounds(Parametric::kBandFrequency, lo, hi);
    EXPECT_EQ(lo, 20.0f);
    EXPECT_EQ(hi, Parametric::kDefaultSampleRate / 2.0f);
    kernel.SetSampleRate(96000);
    for (int index : {0, 2, 4, 8, 12, 16, 20, 38, 41}) {
        kernel.GetBounds(index, lo, hi);
        // Half of the new rate of 96000 is 48000. The same limit must survive the zero rate given
        // below, which the kernel has to ignore.
        EXPECT_EQ(hi, 48000.0f) << index;
    }
    kernel.SetSampleRate(0); // no rate at all is not a rate
    kernel.GetBounds(Parametric::kLowPassFrequency, lo, hi);
    EXPECT_EQ(hi, 48000.0f);

    struct Fixed {
        int index;
        float lo, hi;
    };
    // These limits are fixed whatever the rate. The offsets follow the two layouts: bandwidth + 4
    // is band 4, while gain + 8 is band 2.
    const Fixed fixed[] = {{Parametric::kOriginalSampleRate, 0.0f, 192000.0f},
                           {Parametric::kBandQ, 0.0001f, 10000.0f},
                           {Parametric::kBandBandwidth + 4, 0.0001f, 10000.0f},
                           {Parametric::kBandGain + 8, -48.0f, 48.0f},
                           {Parametric::kLowShelfGain, -48.0f, 48.0f},
                           {Parametric::kMasterGain, -48.0f, 24.0f},
                           {Parametric::kHighPassSlope, 1.0f, 12.0f},
                           {Parametric::kBypass, 0.0f, 1.0f}};
    for (const Fixed& f : fixed) {
        kernel.GetBounds(f.index, lo, hi);
        EXPECT_EQ(lo, f.lo) << f.index;
        EXPECT_EQ(hi, f.hi) << f.index;
    }
}

TEST(Parametric, OutOfRangeValuesAreClampedAndNonsenseIgnored) {
    Parametric kernel;
    kernel.SetSampleRate(96000);
    kernel.SetParameter(Parametric::kBandGain, 100.0f);
    EXPECT_EQ(kernel.GetParameter(Parametric::kBandGain), 48.0f);
    kernel.SetParameter(Parametric::kBandQ, 0.0f);
    EXPECT_EQ(kernel.GetParameter(Parametric::kBandQ), 0.0001f);
    kernel.SetParameter(Parametric::kBandGain, std::numeric_limits<float>::quiet_NaN());
    // NaN cannot be clamped to either bound, so the write is dropped and the 48 from before stays.
    EXPECT_EQ(kernel.GetParameter(Parametric::kBandGain), 48.0f);
    // An index just below or just past the table must be ignored when written and read back as 0.
    kernel.SetParameter(-1, 1.0f);
    kernel.SetParameter(Parametric::kParameterCount, 1.0f);
    EXPECT_EQ(kernel.GetParameter(-1), 0.0f);
    EXPECT_EQ(kernel.GetParameter(Parametric::kParameterCount), 0.0f);

    // A frequency is kept across a drop in rate but in force only up to Nyquist.
    kernel.SetParameter(Parametric::kLowPassFrequency, 30000.0f);
    kernel.SetSampleRate(44100);
    // Nyquist at 44100 is 22050, so that is what is reported. The 30000 is still stored and
    // returns with the higher rate.
    EXPECT_EQ(kernel.GetParameter(Parametric::kLowPassFrequency), 22050.0f);
    kernel.SetSampleRate(96000);
    EXPECT_EQ(kernel.GetParameter(Parametric::kLowPassFrequency), 30000.0f);

    // Extreme settings still give a finite, stable output.
    kernel.SetSampleRate(8000);
    // All bands are stacked 1 Hz below the Nyquist limit of 4000 Hz, at the highest gain and Q the
    // bounds allow.
    for (int b = 0; b < Parametric::kBandCount; ++b) SetBand(kernel, b, 3999.0f, 48.0f, 10000.0f);
    kernel.SetParameter(Parametric::kLowShelfGain, 48.0f);
    kernel.SetParameter(Parametric::kHighShelfFrequency, 4000.0f);
    kernel.SetParameter(Parametric::kHighShelfGain, 48.0f);
    std::vector<float> in = kwctest::WhiteNoise(16000), out(in.size());
    kernel.Process(in.data(), out.data(), static_cast<int>(in.size()));
    EXPECT_TRUE(kwctest::AllFinite(out));
}

TEST(Parametric, OriginalSampleRateKeepsFrequenciesInTheirPlace) {
    // A 15 kHz frequency saved at 44.1 kHz arrives at 48 kHz as the same
    // fraction of the way from 20 Hz to Nyquist.
    const float fraction = (15000.0f - 20.0f) / (22050.0f - 20.0f);
    Parametric kernel;
    kernel.SetSampleRate(48000);
    // The fraction is about 0.68, which puts the frequency near 16326 Hz on the 48 kHz scale
    // before it is converted.
    kernel.SetParameter(Parametric::kHighShelfFrequency, 20.0f + fraction * (24000.0f - 20.0f));
    kernel.SetParameter(Parametric::kBandGain, 3.0f); // not a frequency: never moved
    // Writing the original rate converts the frequencies already stored, so it has to come after
    // them.
    kernel.SetParameter(Parametric::kOriginalSampleRate, 44100.0f);
    EXPECT_NEAR(kernel.GetParameter(Parametric::kHighShelfFrequency), 15000.0f, 0.01f);
    EXPECT_EQ(kernel.GetParameter(Parametric::kBandGain), 3.0f);
    // The frequencies now refer to the kernel's own rate; saying so again moves nothing.
    EXPECT_EQ(kernel.GetParameter(Parametric::kOriginalSampleRate), 48000.0f);
    kernel.SetParameter(Parametric::kOriginalSampleRate, 44100.0f);
    kernel.SetParameter(Parametric::kOriginalSampleRate, 48000.0f);
    // Had the second 44100 been applied again, the 15000 Hz would have dropped to about 13782 Hz.
    // After both calls it must still be where it was.
    EXPECT_NEAR(kernel.GetParameter(Parametric::kHighShelfFrequency), 15000.0f, 0.01f);
}

TEST(Parametric, ChangesCrossfadeWithoutAStep) {
    constexpr int kRate = 48000;
    // The 24 dB boost raises this by nearly 16 times to about 0.79, still below full scale.
    constexpr float kAmplitude = 0.05f;
    struct Change {
        int index;
        float value;
    };
    // Each change multiplies a 200 Hz sine by about 16, or undoes that.
    const Change changes[] = {{Parametric::kMasterGain, 24.0f},
                              {Parametric::kBandGain, 24.0f},
                              {Parametric::kBypass, 1.0f},
                              {Parametric::kBandEnable, 0.0f},
                              {Parametric::kHighPassEnable, 1.0f}};
    for (const Change& change : changes) {
        Parametric kernel;
        kernel.SetSampleRate(kRate);
        // The two gain changes start from a flat band and raise the level. The other three start
        // from a 24 dB boost, which bypassing, disabling the band or the high-pass then takes
        // away.
        const bool boosted = change.index != Parametric::kMasterGain && change.index != Parametric::kBandGain;
        SetBand(kernel, 0, 200.0f, boosted ? 24.0f : 0.0f, 1.0f);
        // The cutoff is set in each run but matters just for the change that enables the
        // high-pass; 2000 Hz is far above the 200 Hz tone.
        kernel.SetParameter(Parametric::kHighPassFrequency, 2000.0f);
        const std::vector<float> in = kwctest::Sine(200.0, kRate, kRate, kAmplitude);
        std::vector<float> out(in.size());
        // The change lands on a crest of the sine, where a step would be largest.
        const int half = kRate / 2 + kRate / 800;
        // A period is 240 samples, so `half` is 100 whole periods plus the quarter that reaches
        // the crest, 24060 samples.
        kernel.Process(in.data(), out.data(), half);
        kernel.SetParameter(change.index, change.value);
        kernel.Process(in.data() + half, out.data() + half, kRate - half);
        // A sine of the louder level steps by at most A * 2 pi f / rate; the
        // crossfade may add its own slope, but nothing like a jump of the level.
        const double loud = kAmplitude * std::pow(10.0, 24.0 / 20.0);
        const double sineStep = loud * 2.0 * std::numbers::pi * 200.0 / kRate;
        // The limit is about 0.031, while a bare switch at the crest would jump by some 0.74. The
        // range begins 1000 samples before the change, so the join between the two calls is
        // covered.
        EXPECT_LT(kwctest::LargestStep(out, half - 1000, half + 4000), 1.5 * sineStep) << "parameter " << change.index;
        // This rules out silence before the change, which would make the step limit easy to meet.
        EXPECT_GT(kwctest::Peak(out.data() + half - 1000, 1000), 0.0);
    }
}

TEST(Parametric, ResumeClearsTheFilterMemory) {
    Parametric kernel;
    // A boost of 24 dB at a Q of 50 rings long after its input stops, so without Resume the
    // silence below would not come out as zero.
    SetBand(kernel, 0, 1000.0f, 24.0f, 50.0f);
    std::vector<float> loud = kwctest::WhiteNoise(4096), out(4096);
    kernel.Process(loud.data(), out.data(), 4096);
    kernel.Resume();
    const std::vector<float> silence(4096, 0.0f);
    kernel.Process(silence.data(), out.data(), 4096);
    EXPECT_EQ(kwctest::Peak(out), 0.0);
}

TEST(Parametric, ProcessesInPlace) {
    Parametric a, b;
    for (Parametric* k : {&a, &b}) SetBand(*k, 2, 700.0f, -9.0f, 2.0f);
    std::vector<float> in = kwctest::WhiteNoise(3000), separate(in.size());
    a.Process(in.data(), separate.data(), static_cast<int>(in.size()));
    // This call overwrites the input, so the run with a separate output has to come first.
    // Afterwards `in` holds the in-place result, which must match exactly.
    b.Process(in.data(), in.data(), static_cast<int>(in.size()));
    EXPECT_EQ(in, separate);
}

} // namespace
