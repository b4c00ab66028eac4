/*
 * Checks the noise print by feeding signals of known level and spectrum to the analyzer and
 * reading the tables it writes into the caller's record. A record is sized and allocated first,
 * the analyzer is bound to it, and blocks are then fed until the input ends. The print is read
 * straight from the record, either bin by bin or as octave band densities set against an
 * independent measurement of the same signal. Because the record and the analyzer are separate
 * objects, one test also resizes the record under a living analyzer.
 */
#include "dsp/restoration/CaptureNoisePrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/generators/NoiseDSP.h"
#include "support/NoiseBands.h"
#include "support/Signals.h"

namespace {

using dsp::nonoise::CaptureNoisePrint;
using dsp::nonoise::NONOISE;

constexpr double kRate = 44100.0;

// A record with zeroed arrays for the given sizes, freed with the fixture.
struct Record {
    NONOISE record;
    Record(int fftSize, int channels) {
        // The defaults go in first so that they cannot overwrite the sizes set next, and the
        // arrays come last because their size depends on those fields.
        dsp::nonoise::SetDefaultParameter(record);
        record.fftSize = static_cast<std::int16_t>(fftSize);
        record.channelCount = static_cast<std::int16_t>(channels);
        dsp::nonoise::AllocateArrays(record);
    }
    ~Record() { dsp::nonoise::FreeArrays(record); }
};

// Feeds the channels to the analyzer in blocks of `block` frames.
void Capture(CaptureNoisePrint& capture, const std::vector<std::vector<float>>& channels, int block = 4096) {
    const std::size_t frames = channels[0].size();
    std::vector<const float*> in(channels.size());
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(block)) {
        for (std::size_t c = 0; c < channels.size(); ++c) in[c] = channels[c].data() + at;
        // The last block is cut to the frames left. The analyzer keeps its state between calls, so
        // a frame may be put together from several blocks.
        capture.Analyze(in.data(), static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), frames - at)));
    }
}

// The print's level in an octave band as a one-sided power density per hertz:
// a bin's squared level times N / (3 fs) (the Hann window's noise bandwidth is
// 1.5 bins), averaged over the bins of the band.
double PrintBandDensity(const NONOISE& r, int channel, double centreHz) {
    const int n = r.fftSize;
    const double binHz = kRate / n;
    double sum = 0.0;
    int bins = 0;
    // Bin 0 and the bin at half the rate are left out, and so is the mirrored upper half, which
    // would count the same power twice.
    for (int k = 1; k < n / 2; ++k) {
        const double f = k * binHz;
        // The lower edge belongs to the band and the upper does not, so neighbouring octaves share
        // no bin. Around 1000 Hz the band runs from 707 to 1414 Hz, which at 4096 points is bins
        // 66 to 131.
        if (f < centreHz / std::numbers::sqrt2 || f >= centreHz * std::numbers::sqrt2) continue;
        // The table holds peak amplitudes, so a level A stands for a power of A squared over 2;
        // that is the factor 2 here. Dividing by the window's bandwidth in hertz turns the power
        // into a density.
        sum += r.tableA[channel][k] * r.tableA[channel][k] * n / (CaptureNoisePrint::kNoiseBandwidthBins * 2.0 * kRate);
        ++bins;
    }
    // The band must hold at least one bin. At 4096 points the lowest one, around 125 Hz, holds
    // eight.
    return sum / bins;
}

// Takes a power, hence the factor 10; amplitudes go through ToDecibels instead.
double Db(double power) { return 10.0 * std::log10(power); }

const double kBandCentres[] = {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};

TEST(CaptureNoisePrint, WhiteNoisePrintMatchesTheMeasuredSpectrumInEveryBand) {
    // -40 dBFS RMS: uniform noise of peak a has RMS a / sqrt 3.
    const auto noise = kwctest::WhiteNoise(static_cast<std::size_t>(2 * kRate), 0.01f * std::sqrt(3.0f), 7);
    // Confirms the source level first, so that a failure further down points to the print and not
    // to the noise.
    ASSERT_NEAR(kwctest::ToDecibels(kwctest::Rms(noise)), -40.0, 0.1);
    Record r(4096, 1);
    CaptureNoisePrint capture(r.record);
    Capture(capture, {noise});
    // Frames laid end to end would give only 21 from these 88200 samples, so more than 40 needs
    // overlapping frames.
    EXPECT_GT(capture.GetFrameCount(), 40);
    for (double centre : kBandCentres)
        EXPECT_NEAR(Db(PrintBandDensity(r.record, 0, centre)), Db(kwctest::OctaveBandDensity(noise, kRate, centre)), 1.0)
            << centre << " Hz";
    EXPECT_NEAR(kwctest::ToDecibels(r.record.printLevel[0]), -40.0, 0.1);
    EXPECT_EQ(r.record.capturedFrames[0], static_cast<double>(capture.GetFrameCount()));
}

TEST(CaptureNoisePrint, PinkNoisePrintFallsThreeDecibelsPerOctave) {
    dsp::noise::NoiseDSP generator;
    generator.SetSampleRate(static_cast<int>(kRate));
    generator.SetParameter(dsp::noise::NoiseDSP::kColor, dsp::noise::NoiseDSP::kPink);
    generator.SetChannels(1);
    generator.Resume();
    std::vector<float> pink(static_cast<std::size_t>(8 * kRate));
    std::vector<float> skip(dsp::noise::NoiseDSP::kSettlingFrames);
    float* out = skip.data();
    // The generator's first frames are drawn into a scrap buffer, so the analysed stretch begins
    // after settling. The same generator then carries on into the real buffer.
    generator.Process(nullptr, &out, static_cast<int>(skip.size()));
    out = pink.data();
    generator.Process(nullptr, &out, static_cast<int>(pink.size()));

    Record r(4096, 1);
    CaptureNoisePrint capture(r.record);
    Capture(capture, {pink});
    const double first = Db(PrintBandDensity(r.record, 0, kBandCentres[0]));
    for (std::size_t b = 0; b < std::size(kBandCentres); ++b) {
        const double level = Db(PrintBandDensity(r.record, 0, kBandCentres[b]));
        // Each band lies one octave above the one before, so the band at 8000 Hz, index 6, should
        // sit 18 dB below the first.
        EXPECT_NEAR(level - first, -3.0 * static_cast<double>(b), 1.0) << kBandCentres[b] << " Hz";
        EXPECT_NEAR(level, Db(kwctest::OctaveBandDensity(pink, kRate, kBandCentres[b])), 1.0) << kBandCentres[b] << " Hz";
    }
}

TEST(CaptureNoisePrint, SineReadsItsAmplitudeAndTheSpreadOfASteadyToneIsNil) {
    const int n = 1024;
    // This is 2756.25 Hz, a whole number of cycles per frame. A Hann window then spreads the tone
    // only to the two neighbouring bins, which is why bin 200 can be required to be almost empty.
    const double frequency = 64.0 * kRate / n; // on bin 64
    const auto tone = kwctest::Sine(frequency, kRate, static_cast<std::size_t>(kRate), 0.5f);
    Record r(n, 1);
    CaptureNoisePrint capture(r.record);
    Capture(capture, {tone});
    EXPECT_NEAR(r.record.tableA[0][64], 0.5, 1e-3);
    // Every full frame of a steady tone reads the same level, so the lower and upper edges fall
    // together with the level itself.
    EXPECT_NEAR(r.record.tableB[0][64], 0.5, 1e-3);
    EXPECT_NEAR(r.record.tableC[0][64], 0.5, 1e-3);
    EXPECT_EQ(r.record.tableA[0][n - 64], r.record.tableA[0][64]); // mirrored
    EXPECT_LT(r.record.tableA[0][200], 1e-6);
}

TEST(CaptureNoisePrint, NoiseSpreadsTheEdgesAroundTheLevel) {
    const auto noise = kwctest::WhiteNoise(static_cast<std::size_t>(kRate), 0.1f, 3);
    Record r(2048, 1);
    CaptureNoisePrint capture(r.record);
    Capture(capture, {noise});
    for (int k : {50, 300, 900}) {
        const double a = r.record.tableA[0][k], b = r.record.tableB[0][k], c = r.record.tableC[0][k];
        // The level of a noise bin spreads by about 5.6 dB (Rayleigh magnitudes).
        EXPECT_NEAR(kwctest::ToDecibels(a / b), 5.6, 1.5) << k;
        // The edges lie equally far from the level in decibels: for a level of 1 and a spread of
        // 5.6 dB they are about 0.525 and 1.905.
        EXPECT_NEAR(kwctest::ToDecibels(c / a), kwctest::ToDecibels(a / b), 1e-9) << k;
    }
}

// Two channels share one transform: each must come out as if analysed alone.
TEST(CaptureNoisePrint, PairedChannelsDoNotLeakIntoEachOther) {
    const int n = 1024;
    const auto tone = kwctest::Sine(100.0 * kRate / n, kRate, static_cast<std::size_t>(kRate), 0.25f);
    const auto noise = kwctest::WhiteNoise(tone.size(), 0.01f, 9);
    const std::vector<float> silence(tone.size(), 0.0f);
    // Pairs (noise, tone) and (tone, silence).
    Record shared(n, 4);
    CaptureNoisePrint capture(shared.record);
    // The noise sits beside a much louder tone and the silence beside another, so leakage from a
    // partner would show in channels 0 and 3.
    Capture(capture, {noise, tone, tone, silence}, 1000);
    Record mono(n, 1);
    CaptureNoisePrint alone(mono.record);
    Capture(alone, {noise}, 1000);
    EXPECT_NEAR(shared.record.tableA[1][100], 0.25, 1e-3);
    EXPECT_NEAR(shared.record.tableA[2][100], 0.25, 1e-3);
    for (int k = 1; k < n; ++k) {
        const double expected = mono.record.tableA[0][k];
        // The tolerance is relative, a millionth of the bin's own level, so weak bins are held as
        // strictly as strong ones.
        ASSERT_NEAR(shared.record.tableA[0][k], expected, 1e-6 * expected) << k;
        ASSERT_LT(shared.record.tableA[3][k], 1e-9) << k;
    }
}

TEST(CaptureNoisePrint, NonFiniteSamplesCountAsSilenceAndNeverReachThePrint) {
    auto noise = kwctest::WhiteNoise(static_cast<std::size_t>(kRate / 2), 0.1f, 5);
    auto spoilt = noise;
    spoilt[1000] = std::numeric_limits<float>::quiet_NaN();
    spoilt[5000] = std::numeric_limits<float>::infinity();
    // The reference has zeros exactly where the other signal has bad samples, so the two prints
    // can be compared for equality.
    noise[1000] = noise[5000] = 0.0f;
    Record a(1024, 1), b(1024, 1);
    CaptureNoisePrint clean(a.record), dirty(b.record);
    Capture(clean, {noise});
    Capture(dirty, {spoilt});
    for (int k = 0; k < 1024; ++k) {
        ASSERT_TRUE(std::isfinite(b.record.tableC[0][k]));
        ASSERT_EQ(a.record.tableA[0][k], b.record.tableA[0][k]);
    }
}

TEST(CaptureNoisePrint, BlockSizeDoesNotChangeThePrint) {
    const auto noise = kwctest::WhiteNoise(static_cast<std::size_t>(kRate / 2), 0.1f, 11);
    Record a(512, 1), b(512, 1);
    CaptureNoisePrint whole(a.record), pieces(b.record);
    Capture(whole, {noise}, static_cast<int>(noise.size()));
    // Blocks of 37 frames are far shorter than the 512-point transform and do not divide it, so
    // frame boundaries fall inside blocks.
    Capture(pieces, {noise}, 37);
    EXPECT_EQ(whole.GetFrameCount(), pieces.GetFrameCount());
    for (int k = 0; k < 512; ++k) ASSERT_DOUBLE_EQ(a.record.tableA[0][k], b.record.tableA[0][k]) << k;
}

TEST(CaptureNoisePrint, LessThanOneFrameAndAResizedRecordLeaveTheTablesAlone) {
    Record r(1024, 1);
    // A marker that a float holds exactly; it would change if a partial frame were written to the
    // print.
    r.record.tableA[0][5] = 0.125;
    CaptureNoisePrint capture(r.record);
    const auto noise = kwctest::WhiteNoise(1023, 0.5f);
    Capture(capture, {noise});
    EXPECT_EQ(capture.GetFrameCount(), 0);
    EXPECT_EQ(r.record.tableA[0][5], 0.125);

    // The record is reallocated for another size while the analyzer exists.
    r.record.fftSize = 256;
    // The analyzer was built for 1024 points and now faces arrays for 256. It may go on counting
    // frames, but the new tables must keep their zeros, since writing at the old size would run
    // past them.
    dsp::nonoise::AllocateArrays(r.record);
    Capture(capture, {kwctest::WhiteNoise(4096, 0.5f)});
    EXPECT_GT(capture.GetFrameCount(), 0);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(r.record.tableA[0][k], 0.0);

    // Reset forgets what was fed.
    capture.Reset();
    EXPECT_EQ(capture.GetFrameCount(), 0);
}

} // namespace
