#include "components/common/WindowedSinc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using kwc::components::BuildSincTable;
using kwc::components::CatmullRom;
using kwc::components::InterpolateSample;
using kwc::components::kModulationSinc;
using kwc::components::kResamplingSinc;
using kwc::components::SincForm;

struct TableCase {
    const char* who;
    int phases;
    int taps;
    SincForm form;
    double widthDivisor; // as each family writes its formula
    double gainDivisor;
};

const TableCase kTables[] = {
    {"resampler, q = 1", 4000, 16, kResamplingSinc, 2.0, 1.0},
    {"resampler, q = 2", 4000, 32, kResamplingSinc, 2.0, 1.0},
    {"resampler, q = 4", 4000, 64, kResamplingSinc, 2.0, 1.0},
    {"Pitch Bender, q = 5", 4000, 80, kResamplingSinc, 2.0, 1.0},
    {"Flanger", 240, 32, kModulationSinc, 2.16, 1.08},
    {"Chorus", 4000, 32, kModulationSinc, 2.16, 1.08},
};

// Raised-cosine windowed sinc as the families state it: tap k of phase p sits
// d = k - p / P from the table's start; h = (taps - 1) / 2 in whole numbers.
double Coefficient(const TableCase& t, int p, int k) {
    const int h = (t.taps - 1) / 2;
    const double d = k - double(p) / t.phases;
    const double x = (d - h) / h * std::numbers::pi * (t.taps - 1) / t.widthDivisor;
    const double s = x == 0.0 ? 1.0 : std::sin(x) / x;
    const double w = 0.5001 - 0.4999 * std::cos((2.0 * h - d) / h * std::numbers::pi);
    return s * w / t.gainDivisor;
}

TEST(WindowedSincTable, OneHelperBuildsBothFamiliesTables) {
    for (const TableCase& t : kTables) {
        std::vector<float> table(static_cast<std::size_t>(t.phases) * t.taps);
        BuildSincTable(t.phases, t.taps, table.data(), t.form);
        for (int p = 0; p < t.phases; ++p)
            for (int k = 0; k < t.taps; ++k)
                ASSERT_NEAR(table[static_cast<std::size_t>(p) * t.taps + k], Coefficient(t, p, k), 2e-7)
                    << t.who << ", phase " << p << ", tap " << k;
        // The kernel's peak sits on tap h of phase 0; the window never reaches 0.
        const int h = (t.taps - 1) / 2;
        EXPECT_FLOAT_EQ(table[static_cast<std::size_t>(h)], float(1.0 / t.gainDivisor)) << t.who;
        EXPECT_NE(table[0], 0.0f) << t.who;
    }
}

// A slow sine read between its samples through each table comes back as the
// sine, scaled by the kernel's gain at low frequencies.
TEST(WindowedSincTable, ReadsBetweenSamplesAsTheSignalWouldBe) {
    const double w = 2.0 * std::numbers::pi * 440.0 / 48000.0;
    std::vector<float> x(400);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(w * double(i)));
    for (const TableCase& t : kTables) {
        std::vector<float> table(static_cast<std::size_t>(t.phases) * t.taps);
        BuildSincTable(t.phases, t.taps, table.data(), t.form);
        const float* at = x.data() + 200;
        const double gain = InterpolateSample(0.0f, at, table.data(), t.phases, t.taps) / std::sin(w * 200.0);
        EXPECT_NEAR(gain, 1.0, 0.08) << t.who;
        for (float frac : {0.1f, 0.25f, 0.5f, 0.77f, 0.999f}) {
            const double expected = gain * std::sin(w * (200.0 + frac));
            EXPECT_NEAR(InterpolateSample(frac, at, table.data(), t.phases, t.taps), expected,
                        t.taps <= 16 ? 1e-3 : 2e-4)
                << t.who << ", frac " << frac;
        }
    }
}

// The last phase blends toward phase 0 of the next sample, so a reading
// approaches the next sample's as the fraction approaches 1, and a fraction
// that rounds up to 1 reads the next sample.
TEST(WindowedSincTable, IsContinuousWhereTheFractionWraps) {
    std::vector<float> x(200);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.3 * double(i)) + 0.2 * std::cos(1.1 * double(i)));
    for (const TableCase& t : kTables) {
        std::vector<float> table(static_cast<std::size_t>(t.phases) * t.taps);
        BuildSincTable(t.phases, t.taps, table.data(), t.form);
        const float* at = x.data() + 100;
        const auto read = [&](const float* p, float frac) {
            return InterpolateSample(frac, p, table.data(), t.phases, t.taps);
        };
        const float next = read(at + 1, 0.0f);
        EXPECT_NEAR(read(at, std::nextafter(1.0f, 0.0f)), next, 1e-5) << t.who;
        EXPECT_NEAR(read(at, 1.0f - 1e-4f), next, 2e-3) << t.who;
    }
}

TEST(CatmullRomReading, PassesThroughTheSamplesAndFollowsAParabola) {
    const float samples[] = {1.0f, -2.0f, 0.5f, 3.0f, 4.0f};
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(InterpolateSample(0.0f, samples + i, nullptr, 4000, 32), samples[i]);
        EXPECT_EQ(CatmullRom(1.0f, samples + i), samples[i + 1]);
    }
    // A cubic with centred tangents reproduces any quadratic exactly.
    const auto parabola = [](double t) { return 0.3 * t * t - 1.2 * t + 0.7; };
    const float q[] = {float(parabola(-1)), float(parabola(0)), float(parabola(1)), float(parabola(2))};
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f})
        EXPECT_NEAR(InterpolateSample(t, q + 1, nullptr, 0, 0), parabola(t), 1e-6) << t;
}

} // namespace
