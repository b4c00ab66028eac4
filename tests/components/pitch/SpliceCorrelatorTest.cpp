#include "components/pitch/SpliceCorrelator.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Signals.h"

namespace {

using kwc::components::NextPowerOfTwo;
using kwc::components::SpliceCorrelator;

TEST(SpliceCorrelator, TransformSizesArePowersOfTwoFrom256) {
    const std::pair<std::int64_t, std::int32_t> rows[] = {{0, 256},     {1, 256},     {255, 256},   {256, 256},
                                                         {257, 512},   {1000, 1024}, {4096, 4096}, {4097, 8192},
                                                         {13000, 16384}};
    for (const auto& [n, size] : rows) EXPECT_EQ(NextPowerOfTwo(n), size) << n;
}

// Squared distance of the reference from the window at offset j, one side scaled by w.
double Distance(const std::vector<std::vector<float>>& window, const std::vector<std::vector<float>>& reference,
                std::int32_t j, std::int32_t overlap, float w, bool candidateScaled) {
    double d = 0.0;
    for (std::size_t c = 0; c < window.size(); ++c)
        for (std::int32_t t = 0; t < overlap; ++t) {
            const double b = window[c][static_cast<std::size_t>(j + t)] * (candidateScaled ? w : 1.0f);
            const double r = reference[c][static_cast<std::size_t>(t)] * (candidateScaled ? 1.0f : w);
            d += (b - r) * (b - r);
        }
    return d;
}

// The FFT search answers the offset a direct search over every offset finds,
// with its distance, for one channel and several, either side scaled.
TEST(SpliceCorrelator, TheSearchFindsTheOffsetADirectSearchFinds) {
    const std::int32_t span = 700, overlap = 300;
    for (std::int32_t channels : {1, 2, 3}) {
        for (bool candidateScaled : {true, false}) {
            std::vector<std::vector<float>> window, reference;
            for (std::int32_t c = 0; c < channels; ++c) {
                window.push_back(kwctest::WhiteNoise(span + overlap, 0.5f, 10 + c));
                reference.push_back(kwctest::WhiteNoise(overlap, 0.5f, 20 + c));
                // The reference sits in the window at offset 437, at twice the level.
                for (std::int32_t t = 0; t < overlap; ++t) window[c][437 + t] = 0.5f * reference[c][t];
            }
            std::vector<const float*> w, r;
            for (std::int32_t c = 0; c < channels; ++c) {
                w.push_back(window[c].data());
                r.push_back(reference[c].data());
            }
            SpliceCorrelator correlator(span, overlap, channels);
            ASSERT_TRUE(correlator.IsReady());
            const float gain = candidateScaled ? 2.0f : 0.5f;
            float smallest = 0.0f, largest = 0.0f;
            const std::int32_t found =
                correlator.SearchOffsets(w.data(), r.data(), span, overlap, gain, candidateScaled, smallest, largest);
            EXPECT_EQ(found, 437) << channels << " channels";
            EXPECT_NEAR(smallest, 0.0, 1e-2);
            double most = 0.0;
            for (std::int32_t j = 0; j < span; ++j)
                most = std::max(most, Distance(window, reference, j, overlap, gain, candidateScaled));
            EXPECT_NEAR(largest, most, most * 1e-3);
        }
    }
}

// Successive windows whose best continuation moves: the search follows it,
// near the prediction or over the whole span.
TEST(SpliceCorrelator, FollowsAContinuationFromWindowToWindow) {
    const std::int32_t span = 3000, overlap = 500;
    SpliceCorrelator correlator(span, overlap, 1);
    const auto reference = kwctest::WhiteNoise(overlap, 0.5f, 3);
    const float* r[] = {reference.data()};
    int found = 0;
    const std::int32_t offsets[] = {1500, 1510, 1525, 1525, 400, 2900, 2899, 0, 1};
    for (std::size_t k = 0; k < std::size(offsets); ++k) {
        auto window = kwctest::WhiteNoise(span + overlap, 0.5f, 100 + static_cast<std::uint32_t>(k));
        for (std::int32_t t = 0; t < overlap; ++t) window[static_cast<std::size_t>(offsets[k] + t)] = reference[t];
        const float* w[] = {window.data()};
        const std::int32_t best = correlator.FindBestOffset(w, r, span, overlap, 1.0);
        ASSERT_GE(best, 0);
        ASSERT_LT(best, span);
        // The very first search explores at random (nothing was heard
        // before it) and may miss; the next one starts from what it found.
        if (k > 1) found += best == offsets[k];
    }
    EXPECT_EQ(found, int(std::size(offsets)) - 2);
}

// After near silence the search explores a random stretch of the span; it
// still answers offsets within the span, with any weight.
TEST(SpliceCorrelator, SilenceAndExtremeWeightsStayWithinTheSpan) {
    const std::int32_t span = 1000, overlap = 256;
    SpliceCorrelator correlator(span, overlap, 2);
    const std::vector<float> silence(span + overlap, 0.0f), quiet(overlap, 0.0f);
    const float* w[] = {silence.data(), silence.data()};
    const float* r[] = {quiet.data(), quiet.data()};
    for (double weight : {1.0, 0.125, 0.5, 2.0, 8.0, 1e-6}) {
        for (int k = 0; k < 5; ++k) {
            const std::int32_t best = correlator.FindBestOffset(w, r, span, overlap, weight);
            EXPECT_GE(best, 0);
            EXPECT_LT(best, span);
        }
    }
}

// A search larger than the correlator was made for reads and writes nothing
// beyond its arrays.
TEST(SpliceCorrelator, ARequestBeyondItsSizesIsRefused) {
    SpliceCorrelator correlator(500, 200, 1);
    const auto window = kwctest::WhiteNoise(5000, 0.5f);
    const float* w[] = {window.data()};
    float smallest = 0.0f, largest = 0.0f;
    EXPECT_EQ(correlator.SearchOffsets(w, w, 500, 201, 1.0f, true, smallest, largest), 0);
    EXPECT_EQ(smallest, 1e18f);
    EXPECT_EQ(correlator.SearchOffsets(w, w, 501, 200, 1.0f, true, smallest, largest), 0);
    EXPECT_EQ(smallest, 1e18f);
    EXPECT_EQ(correlator.SearchOffsets(w, w, 0, 200, 1.0f, true, smallest, largest), 0);
}

} // namespace
