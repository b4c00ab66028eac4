// The block cascade against the plain per-sample, per-section loop: the same
// output to the bit and the same states after, for any number of sections,
// any block sizes (shorter than the cascade too), in place or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/filters/BiquadCascade.h"
#include "support/Signals.h"

namespace {

using dsp::BiquadCoefficients;
using dsp::BiquadState;

// Every third section is a first-order shelf and the others are peaking bands that alternate
// between boost and cut, so both kinds meet in one cascade. The first three lie at 60, 240 and 540
// Hz; the twelfth, at 8640 Hz, is still well below half the sample rate.
std::vector<BiquadCoefficients> Sections(int count) {
    std::vector<BiquadCoefficients> sections;
    for (int j = 0; j < count; ++j) {
        const double hz = 60.0 * (j + 1) * (j + 1);
        sections.push_back(j % 3 == 2 ? dsp::biquad::FirstOrderHighShelf(48000.0, hz, -4.0)
                                      : dsp::biquad::Peaking(48000.0, hz, j % 2 ? -5.0 : 6.0, 0.7 + 0.3 * j));
    }
    return sections;
}

TEST(BiquadCascade, MatchesSectionBySectionProcessingToTheBit) {
    const std::vector<float> input = kwctest::WhiteNoise(5000, 0.5f, 99u);
    for (int count = 1; count <= 12; ++count) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << " sections" << (inPlace ? ", in place" : ""));
            const auto sections = Sections(count);
            std::vector<BiquadState> expectedStates(count), states(count);
            const double gain = 0.8;
            std::vector<float> expected(input.size());
            for (std::size_t i = 0; i < input.size(); ++i) {
                double x = input[i];
                // Each section feeds the next in double, and the result is narrowed to float once,
                // after the gain. The block version has to round at the same points to match to
                // the bit.
                for (int j = 0; j < count; ++j) x = expectedStates[j].Process(sections[j], x);
                expected[i] = static_cast<float>(x * gain);
            }

            std::vector<float> out = inPlace ? input : std::vector<float>(input.size());
            std::size_t at = 0;
            // Block sizes from 1 up, many shorter than the cascade.
            for (std::size_t step = 1; at < input.size(); step = step * 5 % 257 + 1) {
                // The steps run 1, 6, 31, 156, 10, 51, 256 and so on, never above 257, and the
                // last is cut to what remains.
                const std::size_t n = std::min(step, input.size() - at);
                const float* from = inPlace ? out.data() + at : input.data() + at;
                // The same states go into each call, so the filter memory carries over from block
                // to block.
                dsp::RunBiquadCascade(sections.data(), states.data(), count, from, out.data() + at,
                                      static_cast<int>(n), gain);
                at += n;
            }
            EXPECT_EQ(out, expected);
            for (int j = 0; j < count; ++j) {
                // Equal output could still hide a state left wrong by the last block, so the
                // memories are compared as well, again exactly.
                EXPECT_EQ(states[j].x1, expectedStates[j].x1) << j;
                EXPECT_EQ(states[j].x2, expectedStates[j].x2) << j;
                EXPECT_EQ(states[j].y1, expectedStates[j].y1) << j;
                EXPECT_EQ(states[j].y2, expectedStates[j].y2) << j;
            }
        }
    }
}

} // namespace
