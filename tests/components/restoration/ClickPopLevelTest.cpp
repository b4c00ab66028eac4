#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "components/restoration/ClickPopLevel.h"

namespace {

using kwc::components::clickpop::LevelOf;
using kwc::components::clickpop::LevelsOf;

// The block logarithm agrees with the plain one to 1e-4 dB from silence (the
// level floor) through every float magnitude up to 1e38 (to 2e-7 of the level
// beyond 500 dB, as finely as a float holds it), including the mantissas
// either side of the split at 2/3 and 4/3; beyond 1e38 it stays finite and no
// lower than at 1e38, even for an infinite magnitude.
TEST(ClickPopLevel, BlockLevelsMatchThePlainLevel) {
    std::vector<double> magnitudes = {0.0, 1e-30, 1e-15, 3e-15, 1e-12, 1.0, 2.0 / 3.0, 4.0 / 3.0, 0.5, 2.0, 1e38};
    for (double m = 1e-20; m < 1e38; m *= 1.0137) magnitudes.push_back(m);
    for (int k = -40; k <= 40; ++k) {
        magnitudes.push_back(std::ldexp(2.0 / 3.0, k) * (1.0 + 1e-7));
        magnitudes.push_back(std::ldexp(2.0 / 3.0, k) * (1.0 - 1e-7));
    }
    std::vector<float> levels(magnitudes.begin(), magnitudes.end());
    LevelsOf(levels.data(), static_cast<int>(levels.size()));
    double worst = 0.0;
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
        const double plain = LevelOf(static_cast<float>(magnitudes[i]));
        if (std::fabs(plain) < 300.0) worst = std::max(worst, std::fabs(levels[i] - plain));
        ASSERT_NEAR(levels[i], plain, std::max(1e-4, 2e-7 * std::fabs(plain))) << magnitudes[i];
    }
    RecordProperty("worstDb", std::to_string(worst));

    std::vector<float> huge = {1e38f, 3.4028235e38f, std::numeric_limits<float>::infinity()};
    LevelsOf(huge.data(), 3);
    for (const float v : huge) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, huge[0]);
    }
}

} // namespace
