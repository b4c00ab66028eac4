// The FFT Filter as the host drives it: the response it gives (flat, the
// presets, a drawn curve against its display), the delay it reports against
// the delay it has, a curve kept on its frequencies across sample rates,
// settings saved and loaded, Lock, and the chunks and calls that must do no
// harm.
#include "components/filters/FFTFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "components/common/DrawnCurve.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"
#include "zorcore/Translators.h"

namespace {

using kwc::components::FFTFilter;
using kwc::components::FFTFilterDSP;
using FilterPtr = boost::intrusive_ptr<FFTFilter>;
namespace drawncurve = kwc::components::drawncurve;

// Indices for SetFactoryPreset. Preset 0 is the C Major Triad, which is only used by number below.
constexpr int kCassette = 1;
constexpr int kDeEsser = 2;
constexpr int kKillTheMicRumble = 3;

// The preset goes in after the sample rate because the number of pairs it sets depends on the
// rate. A negative preset leaves the filter as constructed, which the tests count on being flat.
FilterPtr Prepared(float rate, int channels = 2, int preset = -1) {
    FilterPtr filter(new FFTFilter);
    filter->SetSampleRate(rate);
    kwctest::Configure(*filter, channels);
    if (preset >= 0) filter->SetFactoryPreset(preset);
    filter->Resume();
    return filter;
}

// Gain in dB of the filter at `hz`, read from a steady sine after the
// filter's delay and length have passed.
double GainAt(FFTFilter& filter, double hz, float rate) {
    // The wait before measuring is the reported delay, then 24000 samples, the largest FFT Size,
    // and 4096 to spare. A filter of any size has therefore settled when the 16384 measured
    // samples begin.
    const std::size_t delay = static_cast<std::size_t>(filter.GetInitialDelay());
    const std::size_t settle = delay + 24000 + 4096;
    const std::size_t frames = 16384;
    const std::vector<float> tone = kwctest::Sine(hz, rate, settle + frames, 0.5f);
    // Resume is called here so that a test may change the rate or a parameter and measure at once.
    // The tone goes to two channels and only the first is read, so the filter must have been
    // prepared for two.
    filter.Resume();
    const kwctest::Channels out = kwctest::ProcessBlocks(filter, kwctest::Replicate(tone, 2), 4096);
    return kwctest::ToneGainDb(tone, out[0], hz, rate, settle, frames);
}

// X and Y alternate from kFirstX on, so pair 2 has its X at kFirstX + 4 and its Y at kFirstX + 5.
// Both are normalized; a Y of 0.75 is 0 dB.
void SetPair(FFTFilter& filter, int pair, float x, float y) {
    filter.SetParameterAutomated(FFTFilter::kFirstX + 2 * pair, x);
    filter.SetParameterAutomated(FFTFilter::kFirstX + 2 * pair + 1, y);
}

// The count is stored as a fraction of 128, so 33 pairs read back as 33 / 128. Rounding keeps a
// float just below the whole number from losing a pair.
int PairCount(const FFTFilter& filter) {
    return static_cast<int>(std::lround(filter.GetParameter(FFTFilter::kNumberOfPairs) * 128.0f));
}

// The settings as raw bytes, so that two states can be compared whole. A failed save marks the
// test as failed but does not stop it.
std::vector<std::uint8_t> Saved(FFTFilter& filter) {
    kwc::PresetData preset;
    EXPECT_TRUE(filter.SaveChunkData(preset));
    return preset.GetChunkData();
}

// Builds a chunk by hand, with the type and version that SaveChunkData writes. Float 0 is the
// sample rate, float 9 the number of pairs, and X and Y alternate from float 10 on. The copy is
// skipped for an empty list because memcpy may not be given a null pointer, even for no bytes.
kwc::PresetData Chunk(const std::vector<float>& floats) {
    kwc::PresetData preset;
    preset.SetPresetType(1);
    preset.SetVersion(1.0f);
    std::vector<std::uint8_t> bytes(floats.size() * 4);
    if (!floats.empty()) std::memcpy(bytes.data(), floats.data(), bytes.size());
    preset.SetChunkData(bytes.data(), bytes.size());
    return preset;
}

double FaderDb(float y) { return zorcore::utility::FaderTranslator<double>(0.75, 15.0).GetDecibelValue(y); }

TEST(FFTFilterResponse, TheConstructedFilterIsFlatFromTwentyHertzToNearNyquist) {
    FilterPtr filter = Prepared(48000.0f);
    // The highest tone is 22800 Hz, just under the 24000 Hz Nyquist, where a sine can still be
    // measured.
    for (double hz : {20.0, 50.0, 200.0, 1000.0, 5000.0, 12000.0, 20000.0, 0.95 * 24000.0})
        EXPECT_NEAR(GainAt(*filter, hz, 48000.0f), 0.0, 0.1) << hz << " Hz";
}

TEST(FFTFilterResponse, PresetsDoWhatTheirNamesSay) {
    struct Case {
        int preset;
        float rate;
        double hz;
        double lowestDb;
        double highestDb;
    };
    // For the rumble cut only the upper bound matters; -400 dB is low enough to be no limit in
    // practice. The De-Esser runs at two rates because its curve is drawn at 44.1 kHz and must be
    // moved to fit 48 kHz.
    const Case cases[] = {
        {kKillTheMicRumble, 48000.0f, 50.0, -400.0, -40.0}, {kKillTheMicRumble, 48000.0f, 1000.0, -0.5, 0.5},
        {kDeEsser, 44100.0f, 8500.0, -9.5, -8.5},            {kDeEsser, 44100.0f, 3000.0, -0.5, 0.5},
        {kDeEsser, 48000.0f, 8500.0, -9.5, -8.5},            {kCassette, 44100.0f, 1000.0, -0.5, 0.5},
        {kCassette, 44100.0f, 18000.0, -8.0, -7.0},
    };
    for (const Case& c : cases) {
        FilterPtr filter = Prepared(c.rate, 2, c.preset);
        const double gain = GainAt(*filter, c.hz, c.rate);
        EXPECT_GE(gain, c.lowestDb) << "preset " << c.preset << " at " << c.hz << " Hz, " << c.rate << " Hz";
        EXPECT_LE(gain, c.highestDb) << "preset " << c.preset << " at " << c.hz << " Hz, " << c.rate << " Hz";
    }
}

TEST(FFTFilterResponse, ACurveDrawnAtOneRateKeepsItsFrequenciesAtAnother) {
    FilterPtr filter = Prepared(44100.0f, 2, kDeEsser);
    filter->SetSampleRate(48000.0f);
    // X is a fraction of Nyquist, so the dip at 8500 Hz sits at 0.385 for 44.1 kHz and must move
    // to 0.354 for 48 kHz. Left where it was, it would slide up to about 9250 Hz. The tones at
    // 3000 and 10500 Hz check that the dip has not widened on either side.
    EXPECT_NEAR(GainAt(*filter, 8500.0, 48000.0f), -9.0, 0.5);
    EXPECT_NEAR(GainAt(*filter, 10500.0, 48000.0f), 0.0, 0.5);
    EXPECT_NEAR(GainAt(*filter, 3000.0, 48000.0f), 0.0, 0.5);
    // And back down again.
    filter->SetSampleRate(32000.0f);
    EXPECT_NEAR(GainAt(*filter, 8500.0, 32000.0f), -9.0, 0.5);
    EXPECT_NEAR(GainAt(*filter, 3000.0, 32000.0f), 0.0, 0.5);
}

TEST(FFTFilterResponse, TheDisplayCurveAgreesWithTheMeasuredResponse) {
    FilterPtr filter = Prepared(44100.0f, 2, kCassette);
    const double nyquist = 22050.0;
    // With Scale at 1 the display points are evenly spaced in hertz, which the step below depends
    // on.
    filter->SetParameterAutomated(FFTFilter::kScale, 1.0f);
    filter->SetParameterAutomated(FFTFilter::kFrequencyStart, static_cast<float>(200.0 / nyquist));
    filter->SetParameterAutomated(FFTFilter::kFrequencyEnd, static_cast<float>(20000.0 / nyquist));
    std::vector<float> display;
    ASSERT_EQ(filter->GetCurveData(0, 20, display), 20u);
    ASSERT_EQ(display.size(), 20u);
    // The range is read back from the filter rather than computed again, so the tones use the
    // values actually stored. Twenty points have 19 gaps between them, here about 1042 Hz each.
    const float fs = filter->GetParameter(FFTFilter::kFrequencyStart);
    const float step = (filter->GetParameter(FFTFilter::kFrequencyEnd) - fs) / 19.0f;
    for (int i = 0; i < 20; ++i) {
        const double hz = (fs + step * static_cast<float>(i)) * nyquist;
        EXPECT_NEAR(GainAt(*filter, hz, 44100.0f), FaderDb(display[static_cast<std::size_t>(i)]), 0.5) << hz << " Hz";
    }
}

TEST(FFTFilterDelay, TheReportedDelayIsTheDelayOfAnImpulse) {
    for (int size : {32, 2048, 8192, 24000}) {
        FilterPtr filter = Prepared(48000.0f, 1);
        // FFT Size runs from 32 to 24000, normalized over the 23968 between them: 32 gives 0 and
        // 24000 gives 1. Both delays pinned below equal 3.5 * size + 1.
        filter->SetParameterAutomated(FFTFilter::kFFTSize, static_cast<float>(size - 32) / 23968.0f);
        const int delay = filter->GetInitialDelay();
        if (size == 2048) { EXPECT_EQ(delay, 7169); }
        if (size == 32) { EXPECT_EQ(delay, 113); }
        filter->Resume();
        // The impulse sits at sample 37, not at 0, and the signal is long enough to hold its
        // delayed copy. For size 32 the delay is 113, so the peak is due at 150 of 326 samples.
        // The filter is flat, so the peak must also keep its height of 1.
        const std::vector<float> impulse = kwctest::Impulse(static_cast<std::size_t>(2 * delay + 100), 37);
        const kwctest::Channels out = kwctest::ProcessBlocks(*filter, {impulse}, 1000);
        EXPECT_EQ(kwctest::PeakIndex(out[0]), static_cast<std::size_t>(37 + delay)) << "FFT Size " << size;
        EXPECT_NEAR(out[0][static_cast<std::size_t>(37 + delay)], 1.0f, 1e-5f) << "FFT Size " << size;
    }
}

TEST(FFTFilterChannels, EveryChannelIsFilteredAndNoneLeaksIntoAnother) {
    for (int channels : {1, 2, 3}) {
        FilterPtr filter = Prepared(48000.0f, channels, kKillTheMicRumble);
        const std::size_t delay = static_cast<std::size_t>(filter->GetInitialDelay());
        const std::size_t frames = delay + 40000;
        const std::vector<float> rumble = kwctest::Sine(50.0, 48000.0, frames, 0.5f);
        const std::vector<float> voice = kwctest::Sine(1000.0, 48000.0, frames, 0.5f);
        kwctest::Channels in(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
        // The rumble goes into the last channel and the voice into the first, with silence between
        // them when there are three. With one channel the first is also the last, so the voice is
        // left out rather than overwrite the rumble.
        in.back() = rumble;
        if (channels > 1) in[0] = voice;
        const kwctest::Channels out = kwctest::ProcessBlocks(*filter, in, 512);
        const std::size_t start = delay + 16000;
        EXPECT_LT(kwctest::ToDecibels(kwctest::Rms(out.back().data() + start, 20000) / kwctest::Rms(rumble)), -40.0)
            << channels << " channels";
        if (channels > 1) { EXPECT_NEAR(kwctest::ToneGainDb(voice, out[0], 1000.0, 48000.0, start, 20000), 0.0, 0.5); }
        if (channels == 3) { EXPECT_LT(kwctest::Peak(out[1]), 1e-6) << "a silent channel stays silent"; }
    }
}

TEST(FFTFilterSettings, AChunkRoundTripReproducesTheOutputSampleForSample) {
    FilterPtr source = Prepared(48000.0f, 2, kDeEsser);
    // Pair 2 keeps its X and gets a new Y, and the window type changes too. The settings then
    // differ from the preset, so the target can match only by reading them from the chunk.
    SetPair(*source, 2, source->GetParameter(FFTFilter::kFirstX + 4), 0.4f);
    source->SetParameterAutomated(FFTFilter::kWindowType, 2.0f / 8.0f);
    kwc::PresetData saved;
    ASSERT_TRUE(source->SaveChunkData(saved));
    EXPECT_EQ(saved.GetPresetType(), 1);
    EXPECT_EQ(saved.GetVersion(), 1.0f);
    // Ten leading floats make 40 bytes and each pair adds two floats, so six pairs would make 88
    // bytes.
    EXPECT_EQ(saved.GetChunkData().size(), static_cast<std::size_t>(40 + 8 * PairCount(*source)));

    FilterPtr target = Prepared(48000.0f, 2);
    ASSERT_TRUE(target->LoadChunkData(saved));
    EXPECT_EQ(Saved(*target), saved.GetChunkData());
    EXPECT_EQ(target->GetParameter(FFTFilter::kLock), 0.0f);
    // Both filters resume before the noise, so they start from the same point. With equal settings
    // and equal blocks of 777 the outputs must be identical, with no tolerance.
    source->Resume();
    target->Resume();
    const kwctest::Channels in = {kwctest::WhiteNoise(60000, 0.3f, 5), kwctest::WhiteNoise(60000, 0.3f, 6)};
    EXPECT_EQ(kwctest::ProcessBlocks(*source, in, 777), kwctest::ProcessBlocks(*target, in, 777));
}

TEST(FFTFilterSettings, AChunkSavedAtAnotherRateKeepsItsFrequencies) {
    // Saved at 96 kHz, loaded at 48 kHz: every X doubles, and the first that
    // reaches the top ends the list.
    kwc::PresetData preset = Chunk({96000, 0, 0.5f, 0, 1, 0, 1, 0, 0, 3, 0.1f, 0.75f, 0.3f, 0.5f, 0.9f, 0.6f});
    FilterPtr filter = Prepared(48000.0f);
    ASSERT_TRUE(filter->LoadChunkData(preset));
    // The factor is 96000 / 48000 = 2, so 0.1 becomes 0.2 and 0.3 becomes 0.6. The third X would
    // be 1.8 and is held at 1, which closes the list at three pairs.
    EXPECT_EQ(PairCount(*filter), 3);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX), 0.2f);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 2), 0.6f);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 3), 0.5f);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 4), 1.0f);
    // A chunk saved before any sample rate refers to 384 kHz.
    kwc::PresetData early = Chunk({0, 0, 0.5f, 0, 1, 0, 1, 0, 0, 2, 0.05f, 0.5f, 1.0f, 0.75f});
    ASSERT_TRUE(filter->LoadChunkData(early));
    EXPECT_EQ(PairCount(*filter), 2);
    // The factor is 384000 / 48000 = 8: 0.05 becomes 0.4, and the 1.0, which would become 8, stays
    // at 1.
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX), 0.4f);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 2), 1.0f);
}

TEST(FFTFilterSettings, AMalformedChunkIsRefusedAndChangesNothing) {
    const std::vector<float> good = {48000, 1, 0.5f, 0.25f, 1, 0, 1, 0, 0, 2, 0.2f, 0.5f, 1.0f, 0.75f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> floats;
    };
    // Each refused chunk is the good one with a single float replaced, so the refusal can have no
    // other cause. Index 0 is the rate, 9 the count, 10 the first X, 11 the first Y and 13 the
    // second Y.
    auto with = [&](std::size_t at, float v) {
        std::vector<float> f = good;
        f[at] = v;
        return f;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"fewer than the leading fields", {48000, 1, 0.5f, 0.25f, 1, 0, 1, 0, 0}},
        {"fewer pairs than counted", {48000, 1, 0.5f, 0.25f, 1, 0, 1, 0, 0, 2, 0.2f, 0.5f, 1.0f}},
        {"129 pairs", with(9, 129.0f)},
        {"a negative count", with(9, -1.0f)},
        {"a count that is not a number", with(9, nan)},
        {"a rate that is not a number", with(0, nan)},
        {"an infinite rate", with(0, std::numeric_limits<float>::infinity())},
        {"a leading value that is not a number", with(3, nan)},
        {"a leading value above 1", with(2, 1.5f)},
        {"an X below 0", with(10, -0.1f)},
        {"a Y above 1", with(11, 100.0f)},
        {"a Y that is not a number", with(13, nan)},
    };
    // The filter starts from a preset unlike the good chunk, so a load that stored some fields
    // before refusing would show in the saved bytes. The saved bytes, Lock and the delay are
    // compared after every case, on the same filter.
    FilterPtr filter = Prepared(48000.0f, 2, kKillTheMicRumble);
    const std::vector<std::uint8_t> before = Saved(*filter);
    const int delay = filter->GetInitialDelay();
    for (const Case& c : cases) {
        EXPECT_FALSE(filter->LoadChunkData(Chunk(c.floats))) << c.what;
        EXPECT_EQ(Saved(*filter), before) << c.what;
        EXPECT_EQ(filter->GetParameter(FFTFilter::kLock), 0.0f) << c.what;
        EXPECT_EQ(filter->GetInitialDelay(), delay) << c.what;
    }
    // Extra bytes after the pairs, a partial float among them, are ignored.
    kwc::PresetData longer = Chunk(good);
    std::vector<std::uint8_t> bytes = longer.GetChunkData();
    // The good chunk is 56 bytes; six more are one whole float and half of another. The count in
    // the chunk, not its size, decides how many pairs are read.
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});
    longer.SetChunkData(bytes.data(), bytes.size());
    EXPECT_TRUE(filter->LoadChunkData(longer));
    EXPECT_EQ(PairCount(*filter), 2);
}

TEST(FFTFilterSettings, ChunksAtTheEdgesOfWhatIsAcceptedGiveAWellFormedCurve) {
    FilterPtr filter = Prepared(48000.0f);
    // No pairs: one closing pair at 0 dB.
    ASSERT_TRUE(filter->LoadChunkData(Chunk({48000, 0, 0.5f, 0, 1, 0, 1, 0, 0, 0})));
    EXPECT_EQ(PairCount(*filter), 1);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX), 1.0f);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 1), 0.75f);
    EXPECT_NEAR(GainAt(*filter, 1000.0, 48000.0f), 0.0, 0.1);

    // 128 pairs that never reach the top: the 128th becomes the closing pair.
    std::vector<float> full = {48000, 0, 0.1f, 0, 1, 0, 1, 0, 0, 128};
    // The last X is 0.5 * 127 / 128, about 0.496, so the list still needs a closing pair. All 128
    // places are taken, so the last pair has its X moved to 1 instead of a 129th being added.
    for (int k = 0; k < 128; ++k) full.insert(full.end(), {0.5f * k / 128.0f, 0.75f});
    ASSERT_TRUE(filter->LoadChunkData(Chunk(full)));
    EXPECT_EQ(PairCount(*filter), 128);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 2 * 127), 1.0f);

    // A count of 3.7 reads three pairs; X out of order is taken as it stands
    // and the filter stays finite.
    ASSERT_TRUE(filter->LoadChunkData(Chunk({48000, 1, 0.1f, 0, 1, 0, 1, 0, 0, 3.7f, 0.6f, 1.0f, 0.2f, 0.0f, 0.4f,
                                             0.9f, 0.0f, 0.0f})));
    // Three pairs are read, with X at 0.6, 0.2 and 0.4. None reaches 1, so a closing pair is added
    // and the count is 4. The fourth pair in the chunk lies past the truncated count.
    EXPECT_EQ(PairCount(*filter), 4);
    filter->Resume();
    const kwctest::Channels out =
        kwctest::ProcessBlocks(*filter, kwctest::Replicate(kwctest::WhiteNoise(30000, 0.5f), 2), 1024);
    EXPECT_TRUE(kwctest::AllFinite(out));
}

TEST(FFTFilterLock, LockHoldsARedesignUntilItGoesOff) {
    FilterPtr filter = Prepared(48000.0f, 2, kKillTheMicRumble);
    const std::size_t delay = static_cast<std::size_t>(filter->GetInitialDelay());
    const std::vector<float> rumble = kwctest::Sine(50.0, 48000.0, delay + 30000, 0.5f);
    const kwctest::Channels in = kwctest::Replicate(rumble, 2);
    // There is no Resume between runs, so each run begins with what the one before left in the
    // filter. Measuring from 10000 samples after the delay lets that tail, and a redesign made
    // when Lock goes off, pass first.
    auto rumbleDb = [&] {
        const kwctest::Channels out = kwctest::ProcessBlocks(*filter, in, 1024);
        return kwctest::ToneGainDb(rumble, out[0], 50.0, 48000.0, delay + 10000, 20000);
    };
    EXPECT_LT(rumbleDb(), -40.0);
    filter->SetParameter(FFTFilter::kLock, 1.0f);
    // The De-Esser leaves 50 Hz alone, so the rumble tells which design is in use: below -40 dB
    // for the old one, near 0 dB for the new.
    filter->SetFactoryPreset(kDeEsser);
    EXPECT_LT(rumbleDb(), -40.0) << "the filter redesigned while Lock was on";
    filter->SetParameter(FFTFilter::kLock, 0.0f);
    EXPECT_NEAR(rumbleDb(), 0.0, 0.5) << "the change did not arrive when Lock went off";
}

TEST(FFTFilterLock, ProcessWithLockOnBeforeAnyBuffersIsSilent) {
    // The filter is built by hand because Prepared would call Resume. With Lock already on when
    // the first block arrives, the output must be silence and not the unfiltered input.
    FilterPtr filter(new FFTFilter);
    filter->SetSampleRate(48000.0f);
    kwctest::Configure(*filter, 2);
    filter->SetParameter(FFTFilter::kLock, 1.0f);
    const kwctest::Channels out =
        kwctest::ProcessBlocks(*filter, kwctest::Replicate(kwctest::WhiteNoise(5000, 0.5f), 2), 256);
    EXPECT_EQ(kwctest::Peak(out[0]), 0.0);
    EXPECT_EQ(kwctest::Peak(out[1]), 0.0);
}

TEST(FFTFilterCurve, PresetsSetAsManyPairsAsTheirCurvesHavePointsAndEndAtNyquist) {
    struct Case {
        int preset;
        float rate;
        int pairs;
    };
    // The curves have 32, 6, 6 and 4 points, drawn at 44.1 kHz.
    const Case cases[] = {{0, 44100.0f, 32}, {0, 48000.0f, 33}, {1, 44100.0f, 6}, {1, 48000.0f, 7},
                          {1, 22050.0f, 5},  {2, 44100.0f, 6},  {3, 44100.0f, 4}, {3, 96000.0f, 5}};
    for (const Case& c : cases) {
        FilterPtr filter = Prepared(c.rate, 2, c.preset);
        EXPECT_EQ(PairCount(*filter), c.pairs) << "preset " << c.preset << " at " << c.rate;
        EXPECT_EQ(filter->GetParameter(FFTFilter::kFirstX + 2 * (c.pairs - 1)), 1.0f);
    }
}

TEST(FFTFilterCurve, GrowingThePairCountKeepsTheListAscending) {
    FilterPtr filter = Prepared(48000.0f);
    SetPair(*filter, 1, 0.5f, 0.3f);
    // The added pairs copy the X and Y of pair 1, the last one before them. Pairs starting at X =
    // 0 would make the list run backwards.
    filter->SetParameterAutomated(FFTFilter::kNumberOfPairs, 4.0f / 128.0f);
    for (int pair : {2, 3}) {
        EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 2 * pair), 0.5f);
        EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kFirstX + 2 * pair + 1), 0.3f);
    }
    // A normalized count far beyond the range holds 128 pairs and no more.
    filter->SetParameterAutomated(FFTFilter::kNumberOfPairs, 1000.0f);
    kwc::PresetData saved;
    ASSERT_TRUE(filter->SaveChunkData(saved));
    EXPECT_EQ(saved.GetChunkData().size(), 40u + 8u * 128u);
}

TEST(FFTFilterCurve, TheDisplayDeclinesWhatItCannotDraw) {
    FilterPtr filter = Prepared(48000.0f, 2, kCassette);
    std::vector<float> out = {1.0f, 2.0f};
    // A curve index other than 0 and a count of 0 are declined before the vector is touched, so
    // its two old values stay. The empty range below clears it instead, so a caller must go by the
    // returned count.
    EXPECT_EQ(filter->GetCurveData(1, 10, out), 0u);
    EXPECT_EQ(filter->GetCurveData(0, 0, out), 0u);
    EXPECT_EQ(out.size(), 2u);
    filter->SetParameterAutomated(FFTFilter::kFrequencyEnd, filter->GetParameter(FFTFilter::kFrequencyStart));
    EXPECT_EQ(filter->GetCurveData(0, 10, out), 0u) << "an empty range is no curve";
    EXPECT_TRUE(out.empty());

    // A logarithmic display of few points still runs from 20 Hz to Nyquist.
    FilterPtr log = Prepared(48000.0f, 2, kCassette);
    for (std::uint64_t count : {1u, 5u, 21u, 22u, 512u}) {
        std::vector<float> values;
        ASSERT_EQ(log->GetCurveData(0, count, values), count);
        ASSERT_EQ(values.size(), count);
        for (float v : values) EXPECT_TRUE(std::isfinite(v)) << count << " points";
        // The Cassette curve: -2.7 dB at 20 Hz, -7.5 dB at the top.
        EXPECT_NEAR(FaderDb(values.front()), -2.7, 0.05) << count << " points";
        // A single point is the one at 20 Hz, so there is no top end to compare.
        if (count > 1) { EXPECT_NEAR(FaderDb(values.back()), -7.5, 0.05) << count << " points"; }
    }
}

TEST(FFTFilterCurve, ParametersReadBackAsTheyWereStored) {
    FilterPtr filter = Prepared(48000.0f);
    // 266 is two parameters for each of 128 pairs and ten others, so index 266 is the first one
    // out of range. Reading it gives 0, and writing to it or to -1 must do no harm.
    EXPECT_EQ(filter->GetParameterCount(), 266);
    // The window type is cut down to a whole step, not rounded: 5.6 is stored as 5, where rounding
    // would give 6. The Splines switch reads back as fully on after 0.7.
    filter->SetParameterAutomated(FFTFilter::kWindowType, 5.6f / 8.0f);
    EXPECT_FLOAT_EQ(filter->GetParameter(FFTFilter::kWindowType), 5.0f / 8.0f);
    filter->SetParameterAutomated(FFTFilter::kSplines, 0.7f);
    EXPECT_EQ(filter->GetParameter(FFTFilter::kSplines), 1.0f);
    filter->SetParameterAutomated(FFTFilter::kFFTSize, (4096.0f - 32.0f) / 23968.0f);
    EXPECT_EQ(filter->GetInitialDelay(), FFTFilterDSP::LatencyFor(4096));
    EXPECT_EQ(filter->GetParameter(266), 0.0f);
    filter->SetParameter(266, 0.5f);
    filter->SetParameter(-1, 0.5f);
    EXPECT_EQ(filter->GetFactoryPresetName(0), kwc::LocalizeString("$$$/AudioComponents/FFTFilterPreset/CMajorTriad="
                                                                   "C Major Triad"));
}

} // namespace
