// The section designs against textbook numbers: the coefficients below are
// the bilinear transform, prewarped to the design frequency, of the analog
// prototypes (the audio-EQ cookbook's peaking band and shelves of slope 1,
// the first-order shelf (s + sqrt V) / (s + 1 / sqrt V), Butterworth
// low- and high-pass filters from their poles), worked out apart from this
// library. The second-order Butterworth low-pass at 1 kHz and 44.1 kHz is the
// cookbook's own worked example (0.00460399, -1.79909641, 0.81751240).
#include "dsp/filters/Biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using dsp::BiquadCoefficients;
namespace biquad = dsp::biquad;

constexpr double kTolerance = 1e-12;

struct Section {
    const char* what;
    BiquadCoefficients designed;
    double b0, b1, b2, a1, a2;
};

TEST(Biquad, SectionsHaveTheTextbookCoefficients) {
    const Section sections[] = {
        {"peaking 1 kHz +6 dB Q 1.4 at 48 kHz", biquad::Peaking(48000, 1000, 6, 1.4), 1.03179626112793,
         -1.91954111759688, 0.904308501104669, -1.91954111759688, 0.936104762232603},
        {"peaking 8 kHz -12 dB Q 0.7 at 44.1 kHz", biquad::Peaking(44100, 8000, -12, 0.7), 0.577488289649558,
         -0.364092235386011, 0.294025325933548, -0.364092235386011, -0.128486384416894},
        {"low shelf 200 Hz +9 dB at 48 kHz", biquad::LowShelf(48000, 200, 9), 1.00974429917046, -1.97106045250174,
         0.962450593967637, -1.97142641545639, 0.971828930183456},
        {"high shelf 6 kHz -6 dB at 44.1 kHz", biquad::HighShelf(44100, 6000, -6), 0.610925761099619,
         -0.419554816372199, 0.156526693243754, -1.01024661844084, 0.358144256412009},
        {"first-order low shelf 300 Hz -10 dB at 48 kHz", biquad::FirstOrderLowShelf(48000, 300, -10),
         0.976927747235474, -0.955587053401798, 0.0, -0.932514800637272, 0.0},
        {"first-order high shelf 5 kHz +8 dB at 48 kHz", biquad::FirstOrderHighShelf(48000, 5000, 8),
         1.98302188957152, -1.28341306854386, 0.0, -0.300391178972344, 0.0},
    };
    for (const Section& s : sections) {
        EXPECT_NEAR(s.designed.b0, s.b0, kTolerance) << s.what;
        EXPECT_NEAR(s.designed.b1, s.b1, kTolerance) << s.what;
        EXPECT_NEAR(s.designed.b2, s.b2, kTolerance) << s.what;
        EXPECT_NEAR(s.designed.a1, s.a1, kTolerance) << s.what;
        EXPECT_NEAR(s.designed.a2, s.a2, kTolerance) << s.what;
    }
}

// The whole cascade as one transfer function: the products of the sections'
// numerators and denominators, lowest power of z^-1 first.
struct Polynomials {
    std::vector<double> b, a;
};

std::vector<double> Multiply(const std::vector<double>& p, const std::vector<double>& q) {
    std::vector<double> r(p.size() + q.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j) r[i + j] += p[i] * q[j];
    return r;
}

Polynomials Cascade(const BiquadCoefficients* sections, int count) {
    Polynomials p{{1.0}, {1.0}};
    for (int s = 0; s < count; ++s) {
        const BiquadCoefficients& c = sections[s];
        const bool first = c.b2 == 0.0 && c.a2 == 0.0;
        p.b = Multiply(p.b, first ? std::vector<double>{c.b0, c.b1} : std::vector<double>{c.b0, c.b1, c.b2});
        p.a = Multiply(p.a, first ? std::vector<double>{1.0, c.a1} : std::vector<double>{1.0, c.a1, c.a2});
    }
    return p;
}

struct Butterworth {
    const char* what;
    bool highPass;
    double rate, hz;
    int order;
    std::vector<double> b, a;
};

TEST(Biquad, ButterworthCascadesHaveTheTextbookTransferFunction) {
    const Butterworth filters[] = {
        {"low-pass 1 kHz order 2 at 44.1 kHz", false, 44100, 1000, 2,
         {0.00460399847502246, 0.00920799695004493, 0.00460399847502246},
         {1, -1.79909640948467, 0.817512403384758}},
        {"low-pass 1 kHz order 3 at 48 kHz", false, 48000, 1000, 3,
         {0.000247000815391155, 0.000741002446173464, 0.000741002446173464, 0.000247000815391155},
         {1, -2.73838490752486, 2.50988185849416, -0.769520944446162}},
        {"low-pass 5 kHz order 4 at 44.1 kHz", false, 44100, 5000, 4,
         {0.00737405258616869, 0.0294962103446748, 0.0442443155170122, 0.0294962103446748, 0.00737405258616869},
         {1, -2.15448443089356, 1.98942447966267, -0.86509738619007, 0.148142178799661}},
        {"high-pass 80 Hz order 2 at 48 kHz", true, 48000, 80, 2,
         {0.992622542756119, -1.98524508551224, 0.992622542756119},
         {1, -1.98519065789626, 0.985299513128215}},
        {"high-pass 200 Hz order 5 at 96 kHz", true, 96000, 200, 5,
         {0.979042522959682, -4.89521261479841, 9.79042522959682, -9.79042522959682, 4.89521261479841,
          -0.979042522959682},
         {1, -4.95764005747337, 9.83145602608809, -9.74851604793013, 4.83322434145496, -0.958524261763259}},
    };
    for (const Butterworth& f : filters) {
        BiquadCoefficients sections[biquad::kMaxButterworthSections];
        const int count = f.highPass ? biquad::ButterworthHighPass(f.rate, f.hz, f.order, sections)
                                     : biquad::ButterworthLowPass(f.rate, f.hz, f.order, sections);
        EXPECT_EQ(count, (f.order + 1) / 2) << f.what;
        const Polynomials p = Cascade(sections, count);
        ASSERT_EQ(p.b.size(), f.b.size()) << f.what;
        ASSERT_EQ(p.a.size(), f.a.size()) << f.what;
        // Relative to the largest coefficient: the numerators of narrow
        // low-passes are small, the denominators of high orders large.
        const auto scale = [](const std::vector<double>& v) {
            double largest = 0.0;
            for (double x : v) largest = std::max(largest, std::fabs(x));
            return largest;
        };
        for (std::size_t i = 0; i < f.b.size(); ++i)
            EXPECT_NEAR(p.b[i], f.b[i], kTolerance * scale(f.b)) << f.what << ", b" << i;
        for (std::size_t i = 0; i < f.a.size(); ++i)
            EXPECT_NEAR(p.a[i], f.a[i], kTolerance * scale(f.a)) << f.what << ", a" << i;
    }
}

} // namespace
