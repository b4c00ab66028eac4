// The interpolating delay line: whole delays give the samples back exactly,
// fractional ones a sine shifted by that much, and delays beyond the line are
// held at its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/delay/FractionalDelayLine.h"

namespace {

TEST(FractionalDelayLine, WholeDelaysAreExact) {
    dsp::FractionalDelayLine line;
    line.SetCapacity(100);
    for (int i = 0; i < 300; ++i) line.Write(static_cast<float>(i));
    for (int d : {0, 1, 7, 99, 100}) EXPECT_EQ(line.Read(d), static_cast<float>(299 - d)) << d;
    // Beyond the capacity (or not a number) the read is held at the ends.
    EXPECT_EQ(line.Read(1000.0), 199.0f);
    EXPECT_EQ(line.Read(-3.0), 299.0f);
    EXPECT_EQ(line.Read(std::nan("")), 299.0f);
    line.Clear();
    EXPECT_EQ(line.Read(5.0), 0.0f);
}

TEST(FractionalDelayLine, FractionalDelaysShiftASine) {
    const double rate = 48000, hz = 1000;
    for (double delay : {0.25, 2.5, 10.75, 63.1}) {
        dsp::FractionalDelayLine line;
        line.SetCapacity(64);
        double worst = 0;
        for (int i = 0; i < 2000; ++i) {
            line.Write(static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate)));
            if (i < 100) continue;
            const double expected = std::sin(2 * std::numbers::pi * hz * (i - delay) / rate);
            worst = std::max(worst, std::fabs(line.Read(delay) - expected));
        }
        EXPECT_LT(worst, 2e-3) << "delay " << delay;
    }
}

TEST(FractionalDelayLine, AnEmptyLineReadsSilence) {
    dsp::FractionalDelayLine line;
    line.Write(1.0f);
    EXPECT_EQ(line.Read(0.0), 0.0f);
}

} // namespace
