// Every factory preset of Dynamics Processing does what its name says,
// measured on steady tones: compressors reduce a rise in level, limiters
// hold a ceiling, expanders and gates push quiet signals further down,
// de-essers act on sibilance only, and the default leaves the sound alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DynamicsTestSupport.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"
#include "support/ToneMeter.h"

namespace {

using namespace dynamicstest;

constexpr float kRate = 44100.0f; // the rate the preset cutoffs are given for

// Output level in dB of a steady tone of `inDb` peak through the preset,
// once every smoothing has settled.
double OutputDb(int preset, double inDb, double hz = 1000.0) {
    DynamicsPtr d = Prepared(kRate, 1, [preset](Dynamics& dyn) { dyn.SetFactoryPreset(preset); });
    const float amplitude = static_cast<float>(std::pow(10.0, inDb / 20.0));
    const auto out = kwctest::ProcessBlocks(*d, {kwctest::Sine(hz, kRate, 88200, amplitude)}, 1024);
    const std::size_t from = 66150;
    return kwctest::ToDecibels(kwctest::ToneAmplitude(out[0], hz, kRate, from, out[0].size() - from));
}

enum class Kind { kUnchanged, kCompressor, kLimiter, kExpander, kGate, kDeEsser, kCompander };

struct Row {
    int preset;
    Kind kind;
    double a, b; // probe levels, or the threshold, by kind
};

std::string Name(int preset) {
    DynamicsPtr d = Create();
    const auto name = d->GetFactoryPresetName(preset);
    return std::string(name.begin(), name.end());
}

// Output rise over an input rise of (high - low) dB, both above the threshold.
void ExpectCompresses(int preset, double low, double high, double atMostRatio) {
    const double rise = OutputDb(preset, high) - OutputDb(preset, low);
    EXPECT_GT(rise, 0.0) << Name(preset) << ": louder in, louder out";
    EXPECT_LT(rise, atMostRatio * (high - low)) << Name(preset);
}

// Output fall over an input fall of (high - low) dB, both below the threshold.
void ExpectExpands(int preset, double low, double high, double atLeastRatio) {
    const double fall = OutputDb(preset, high) - OutputDb(preset, low);
    EXPECT_GT(fall, atLeastRatio * (high - low)) << Name(preset);
}

TEST(DynamicsPresets, EachDoesWhatItsNameSays) {
    const Row rows[] = {
        {0, Kind::kUnchanged, -30, -6},   {1, Kind::kExpander, -30, -20},   {2, Kind::kCompressor, -12, 0},
        {3, Kind::kLimiter, -27, -17},    {4, Kind::kCompressor, -12, 0},   {5, Kind::kCompressor, -12, 0},
        {6, Kind::kCompressor, -12, 0},   {7, Kind::kCompander, -50, 0},    {8, Kind::kDeEsser, 0, 0},
        {9, Kind::kDeEsser, 0, 0},        {10, Kind::kDeEsser, 0, 0},       {11, Kind::kLimiter, -3, 3},
        {12, Kind::kGate, -40, -65},      {13, Kind::kCompressor, -12, 0},  {14, Kind::kCompressor, -12, 0},
        {15, Kind::kCompressor, -12, 0},  {16, Kind::kCompressor, -12, 0},  {17, Kind::kCompressor, -12, 0},
        {18, Kind::kGate, -4, -30},       {19, Kind::kGate, -12, -40},      {20, Kind::kCompressor, -12, 0},
        {21, Kind::kCompressor, -12, 0},  {22, Kind::kCompressor, -12, 0},  {23, Kind::kCompressor, -12, 0},
        {24, Kind::kCompressor, -12, 0},  {25, Kind::kCompressor, -12, 0},  {26, Kind::kCompressor, -12, 0},
        {27, Kind::kLimiter, -9, -3},     {28, Kind::kLimiter, -21, -12},   {29, Kind::kCompressor, -12, 0},
        {30, Kind::kCompressor, -12, 0},  {31, Kind::kLimiter, -7, 0},      {32, Kind::kCompander, -50, 0},
    };
    ASSERT_EQ(std::size(rows), 33u);
    for (const Row& r : rows) {
        SCOPED_TRACE(Name(r.preset));
        switch (r.kind) {
        case Kind::kUnchanged:
            for (double level : {r.a, r.b}) EXPECT_NEAR(OutputDb(r.preset, level), level, 0.1);
            break;
        case Kind::kCompressor: ExpectCompresses(r.preset, r.a, r.b, 0.7); break;
        case Kind::kLimiter: ExpectCompresses(r.preset, r.a, r.b, 0.15); break;
        case Kind::kExpander: ExpectExpands(r.preset, r.a, r.b, 2.0); break;
        case Kind::kGate: {
            // Above the threshold the sound passes; well below it, it is gone.
            EXPECT_NEAR(OutputDb(r.preset, r.a), r.a, 1.0);
            EXPECT_LT(OutputDb(r.preset, r.b), r.b - 30.0);
            break;
        }
        case Kind::kDeEsser: {
            // Loud sibilance is pulled down; a loud voice fundamental is not.
            const double sibilance = OutputDb(r.preset, -6, 7000) + 6;
            const double voice = OutputDb(r.preset, -6, 300) + 6;
            EXPECT_LT(sibilance, -3.0);
            EXPECT_NEAR(voice, 0.0, 0.5);
            break;
        }
        case Kind::kCompander:
            ExpectCompresses(r.preset, -12, r.b, 0.7);
            ExpectExpands(r.preset, r.a - 15, r.a - 5, 1.5);
            break;
        }
    }
}

TEST(DynamicsPresets, OurOwnRowsTreatABassNoteLikeAMidTone) {
    // Every row whose values are our own design: a 50 Hz sine comes out as
    // clean as the preset leaves a 1 kHz one, at the same static level.
    const int cameWithValues[] = {0, 3, 8, 19, 27};
    const std::size_t frames = 3 * static_cast<std::size_t>(kRate), from = 2 * static_cast<std::size_t>(kRate);
    auto measure = [&](int preset, double inDb, double hz, double* thdDb) {
        DynamicsPtr d = Prepared(kRate, 1, [preset](Dynamics& dyn) { dyn.SetFactoryPreset(preset); });
        const float amplitude = static_cast<float>(std::pow(10.0, inDb / 20.0));
        const auto out = kwctest::ProcessBlocks(*d, {kwctest::Sine(hz, kRate, frames, amplitude)}, 1024);
        *thdDb = kwctest::SpuriousLevelDb(out[0], hz, kRate, from, frames - from);
        return kwctest::ToDecibels(kwctest::ToneAmplitude(out[0], hz, kRate, from, frames - from));
    };
    for (int preset = 0; preset < 33; ++preset) {
        if (std::find(std::begin(cameWithValues), std::end(cameWithValues), preset) != std::end(cameWithValues))
            continue;
        SCOPED_TRACE(Name(preset));
        for (double inDb : {0.0, -20.0}) {
            double bassThd = 0.0, midThd = 0.0;
            const double bass = measure(preset, inDb, 50.0, &bassThd);
            const double mid = measure(preset, inDb, 1000.0, &midThd);
            EXPECT_LT(bassThd, -60.0) << "THD+N at 50 Hz, " << inDb << " dBFS";
            EXPECT_NEAR(bass, mid, 1.0) << "level at 50 Hz against 1 kHz, " << inDb << " dBFS";
        }
    }
}

} // namespace
