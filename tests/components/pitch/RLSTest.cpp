#include "components/pitch/RLS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/Signals.h"

namespace {

using kwc::components::RLS;

// x[n] = 1.6 x[n-1] - 0.9 x[n-2] + w[n]: a resonance near 0.1 x the rate.
std::vector<float> AutoRegressive(const std::vector<float>& innovation) {
    std::vector<float> x(innovation.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = innovation[n] + (n >= 1 ? 1.6f * x[n - 1] : 0.0f) - (n >= 2 ? 0.9f * x[n - 2] : 0.0f);
    return x;
}

struct Lattice {
    RLS rls;
    explicit Lattice(int order, int width = 101) { EXPECT_TRUE(rls.Reset(order, width)); }
    // Whitens the signal sample by sample, as the resampler does in place.
    std::vector<float> Whiten(std::vector<float> x) {
        rls.AnalyzeThrough(x.data(), static_cast<std::int32_t>(x.size()) - 1);
        return x;
    }
};

// The normalized lattice's error is the innovation scaled to the input's
// power: white, and sample for sample the noise that drove the resonance.
TEST(LatticePredictor, PredictsAKnownAutoregressiveSignalDownToItsInnovation) {
    const auto w = kwctest::WhiteNoise(40000, 0.1f, 3);
    const auto x = AutoRegressive(w);
    const std::size_t settled = 20000, frames = 20000;
    EXPECT_GT(kwctest::Correlation(x, x, settled, frames, 1), 0.8);
    EXPECT_LT(kwctest::Correlation(x, w, settled, frames), 0.4);
    for (int order : {2, 10, RLS::kOrder}) {
        Lattice lattice(order);
        const auto e = lattice.Whiten(x);
        EXPECT_GT(kwctest::Correlation(e, w, settled, frames), 0.95) << "order " << order;
        EXPECT_LT(std::fabs(kwctest::Correlation(e, e, settled, frames, 1)), 0.05) << "order " << order;
        EXPECT_NEAR(kwctest::Rms(e.data() + settled, frames), kwctest::Rms(x.data() + settled, frames),
                    0.3 * kwctest::Rms(x.data() + settled, frames))
            << "order " << order;
    }
}

// The inverse lattice with the same coefficients gives back every sample, even
// for a pure tone whose prediction drives the coefficients to the edge.
TEST(LatticePredictor, SynthesisUndoesAnalysis) {
    const auto noise = AutoRegressive(kwctest::WhiteNoise(20000, 0.1f, 5));
    const auto tone = kwctest::Sine(1000.0, 48000.0, 20000, 0.5f);
    for (const auto* signal : {&noise, &tone}) {
        Lattice lattice(RLS::kOrder);
        std::vector<float> e = *signal;
        double worst = 0.0;
        for (std::size_t n = 0; n < e.size(); ++n) {
            lattice.rls.AnalyzeThrough(e.data(), static_cast<std::int32_t>(n));
            ASSERT_TRUE(std::isfinite(e[n])) << n;
            worst = std::max(worst, double(std::fabs(lattice.rls.Synthesize(e[n]) - (*signal)[n])));
            lattice.rls.AdvanceSynthesis(1.0);
        }
        EXPECT_LT(worst, 1e-3 * kwctest::Peak(*signal)) << (signal == &tone ? "tone" : "noise");
    }
}

TEST(LatticePredictor, SilenceAndSuddenSoundStayFinite) {
    std::vector<float> x(6000, 0.0f);
    for (std::size_t n = 3000; n < 3100; ++n) x[n] = (n % 2 ? 0.9f : -0.9f);
    x[4000] = 1e-30f; // a lone tiny sample after silence
    Lattice lattice(RLS::kOrder);
    const auto e = lattice.Whiten(x);
    EXPECT_TRUE(kwctest::AllFinite(e));
    for (std::size_t n = 0; n < 3000; ++n) ASSERT_EQ(e[n], 0.0f) << n;
}

TEST(LatticePredictor, RefusesSizesItCannotHave) {
    RLS rls;
    EXPECT_FALSE(rls.Reset(0, 101));
    EXPECT_FALSE(rls.Reset(150, 0));
    // An unusable predictor leaves the signal as it is.
    rls.Update(0.5f);
    EXPECT_EQ(rls.Analyze(0.25f), 0.25f);
    EXPECT_EQ(rls.Synthesize(-0.75f), -0.75f);
    EXPECT_TRUE(rls.Reset(150, 293));
    EXPECT_EQ(rls.GetOrder(), 150);
    EXPECT_EQ(rls.GetWidth(), 293);
}

} // namespace
