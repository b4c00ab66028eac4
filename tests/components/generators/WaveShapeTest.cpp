/*
 * Checks GetWaveShape through the buffer it fills, which should hold two periods of the shape
 * whatever the length. Samples a period or half a period apart are compared with each other, so no
 * exact amplitude is assumed. Prefilled buffers show what was written.
 */
#include "components/generators/WaveShape.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Signals.h"

namespace {

using kwc::utility::GetWaveShape;

TEST(WaveShapeTest, TwoPeriodsFillTheBuffer) {
    // 441 samples at 44100 Hz: two periods of 200 Hz, 220.5 samples each.
    for (float flavor : {0.0f, 1.0f}) {
        // Four times the length passed on, so a write just past sample 441 lands in zeroed memory
        // the test owns.
        std::vector<float> wave(441 * 4);
        GetWaveShape(wave.data(), 441, flavor, 0.0f, 44100);
        EXPECT_TRUE(kwctest::AllFinite(wave));
        EXPECT_GT(kwctest::Peak(wave), 0.05);
        // A period of 220.5 samples falls between two samples, hence the mean of 220 and 221 on; i
        // ends at 219, reading up to wave[440].
        for (std::size_t i = 0; i + 221 < 441; ++i)
            ASSERT_NEAR(0.5f * (wave[i + 220] + wave[i + 221]), wave[i], 0.002f)
                << "flavor " << flavor << " sample " << i;
        EXPECT_EQ(wave[441], 0.0f) << "nothing past the length";
    }
    // Half a period (110.25 samples) on, the sine is upside down.
    std::vector<float> sine(441);
    GetWaveShape(sine.data(), 441, 0.0f, 0.0f, 44100);
    // Linear interpolation at 110.25: a quarter of the way from sample 110 to 111.
    for (std::size_t i = 0; i + 111 < 441; ++i)
        ASSERT_NEAR(0.75f * sine[i + 110] + 0.25f * sine[i + 111], -sine[i], 0.002f) << i;
}

TEST(WaveShapeTest, ShortBuffersAreLeftAloneAndCallsLeaveNoState) {
    // Nine samples must stay at 3.0, while ten, below, are rendered.
    std::vector<float> wave(9, 3.0f);
    GetWaveShape(wave.data(), 9, 0.0f, 0.0f, 44100);
    EXPECT_EQ(wave, std::vector<float>(9, 3.0f));
    GetWaveShape(nullptr, 100, 0.0f, 0.0f, 44100);

    std::vector<float> ten(10, 3.0f);
    GetWaveShape(ten.data(), 10, 0.0f, 0.0f, 44100); // 8820 Hz: five samples a period
    EXPECT_NEAR(ten[0], 0.0f, 1e-6f);
    EXPECT_NEAR(ten[5], 0.0f, 1e-3f);
    EXPECT_GT(ten[1], 0.0f);

    std::vector<float> first(1000), second(1000);
    GetWaveShape(first.data(), 1000, 2.0f, 0.3f, 48000);
    GetWaveShape(second.data(), 1000, 2.0f, 0.3f, 48000);
    EXPECT_EQ(first, second);
    std::vector<float> other(1000);
    GetWaveShape(other.data(), 1000, 2.0f, 0.8f, 48000);
    EXPECT_NE(first, other); // the sub-flavor narrows the pulse
}

TEST(WaveShapeTest, LongPicturesRenderInFull) {
    std::vector<float> wave(300000);
    GetWaveShape(wave.data(), 300000, 0.0f, 0.0f, 48000);
    // Two periods of 150000 samples: crests at a quarter of each.
    const double peak = kwctest::Peak(wave);
    EXPECT_GT(peak, 0.05);
    EXPECT_NEAR(wave[37500], peak, peak * 1e-3);
    EXPECT_NEAR(wave[187500], peak, peak * 1e-3);
    // The second period starts here, so the sine is back at zero.
    EXPECT_NEAR(wave[150000], 0.0f, peak * 1e-3);
}

} // namespace
