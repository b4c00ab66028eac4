// The echoes' equalizer against the running-sum filter it stands for: seven
// cascaded moving averages whose differences are weighted octave bands.
#include "components/delay/QFILT.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/Signals.h"

namespace {

using kwc::components::QFILT;

// The textbook form, in double precision: running sums over rings of 2, 4,
// ... 128 samples, then g0 (x - lp0) + g1 (lp0 - lp1) + ... + g7 lp6.
class RunningSumEqualizer {
public:
    // The decibels come lowest band first and the gains are stored highest first: decibels[0]
    // lands in gains_[7], which weighs the slowest average, and decibels[7] in gains_[0]. The
    // overall level is a percentage, so 80 becomes 0.8. The rings start full of zeros, as if
    // silence had gone before.
    explicit RunningSumEqualizer(const std::array<float, 8>& decibels, float overall) {
        for (int k = 0; k < 8; ++k) gains_[7 - k] = std::pow(10.0, decibels[k] / 20.0);
        overall_ = overall / 100.0;
        for (int k = 0; k < 7; ++k) rings_[k].assign(2u << k, 0.0);
    }
    double Process(double x) {
        double lowpass[7];
        double input = x;
        for (int k = 0; k < 7; ++k) {
            auto& ring = rings_[k];
            // The sample about to be overwritten is the oldest in the ring, so it must leave the
            // sum before the new one takes its place. Each average then feeds the next, longer
            // one.
            sums_[k] += input - ring[positions_[k]];
            ring[positions_[k]] = input;
            positions_[k] = (positions_[k] + 1) % ring.size();
            input = sums_[k] / ring.size();
            lowpass[k] = input;
        }
        // With equal gains the differences telescope: every lowpass term cancels and g * x is
        // left, so flat bands change only the level.
        double sum = gains_[0] * (x - lowpass[0]);
        for (int k = 1; k < 7; ++k) sum += gains_[k] * (lowpass[k - 1] - lowpass[k]);
        return overall_ * (sum + gains_[7] * lowpass[6]);
    }

private:
    double gains_[8];
    double overall_;
    std::vector<double> rings_[7];
    double sums_[7] = {};
    std::size_t positions_[7] = {};
};

TEST(QFILT, IsTheRunningSumEqualizerInEveryBlockSize) {
    const std::array<float, 8> settings[] = {{-9.8f, -9.9f, -9.6f, -9.5f, -2.4f, -7.0f, -1.1f, 0.0f},
                                             {15.0f, -15.0f, 15.0f, -15.0f, 15.0f, -15.0f, 15.0f, -15.0f},
                                             {0.0f, 0.0f, 0.0f, 6.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    const std::vector<float> in = kwctest::WhiteNoise(20000, 0.8f, 5);
    for (const auto& db : settings) {
        for (int block : {1, 7, 256, 1024, 5000}) {
            QFILT eq;
            eq.SetGains(db.data(), 80.0f);
            ASSERT_TRUE(eq.IsActive());
            RunningSumEqualizer reference(db, 80.0f);
            std::vector<float> out = in;
            // The last block is cut to what remains. Blocks of 7 leave a single sample at the end
            // of 20000, and blocks of 1024 leave 544.
            for (std::size_t start = 0; start < out.size(); start += block)
                eq.ProcessBlock(out.data() + start, static_cast<int>(std::min<std::size_t>(block, out.size() - start)));
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR(out[i], reference.Process(in[i]), 2e-5) << "block " << block << ", sample " << i;
        }
    }
}

TEST(QFILT, FlatBandsPassTheSignalAndSilenceStaysSilent) {
    const float flat[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    QFILT eq;
    eq.SetGains(flat, 100.0f);
    EXPECT_FALSE(eq.IsActive());
    EXPECT_EQ(eq.Process(0.3f), 0.3f);

    // After loud noise, 254 samples of silence empty every average completely.
    const float shaped[8] = {-15, 3, 0, 9, -6, 0, 12, -15};
    eq.SetGains(shaped, 100.0f);
    std::vector<float> signal = kwctest::WhiteNoise(5000);
    // 254 is 2 + 4 + ... + 128, the lengths of all seven averages together. The comparison with
    // zero is exact, so even a rounding residue left in a sum would fail.
    signal.resize(5000 + 254 + 1000, 0.0f);
    eq.ProcessBlock(signal.data(), static_cast<int>(signal.size()));
    for (std::size_t i = 5000 + 254; i < signal.size(); ++i) ASSERT_EQ(signal[i], 0.0f) << i;

    // Reset forgets the past; the gains stay.
    std::vector<float> a = kwctest::WhiteNoise(300), b = a;
    eq.ProcessBlock(a.data(), 300);
    eq.Reset();
    eq.ProcessBlock(b.data(), 300);
    QFILT fresh;
    fresh.SetGains(shaped, 100.0f);
    std::vector<float> c = kwctest::WhiteNoise(300);
    fresh.ProcessBlock(c.data(), 300);
    // This relies on WhiteNoise(300) giving the same samples at each call, since b and c are made
    // separately.
    EXPECT_EQ(b, c);
}

} // namespace
