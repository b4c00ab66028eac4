// The outcome every realtime component shares: what comes out does not
// depend on how the host cuts the audio into blocks. Each block size's output
// equals the 1024-frame output sample for sample, from single frames to
// blocks long enough to be spread over the processors, at the defaults and
// with every factory preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>

#include "ConformanceFixture.h"
#include "library/Library.h"
#include "support/ComponentHarness.h"
#include "support/Signals.h"

namespace {

using kwctest::Channels;
using kwctest::ComponentTypeInfo;

constexpr int kReferenceBlock = 1024;
constexpr int kBlockSizes[] = {1, 17, 511, 2047, 2048, 4096};
// For each factory preset, fewer: an odd short block, the longest one that
// stays on the calling thread and one that is spread over the processors.
constexpr int kPresetBlockSizes[] = {17, 2047, 4096};
constexpr std::size_t kFrames = 3 * 4096 + 123;

// Components whose output legitimately depends on where the blocks begin:
// how far a sample may differ, as a fraction of full scale, and why. A new
// component joins this list only with a reason a listener would accept; one
// whose output cannot be compared at all gets kNotComparable and is skipped.
struct BlockBoundaries {
    double tolerance;
    const char* why;
};
constexpr double kNotComparable = std::numeric_limits<double>::infinity();
// -120 dB of full scale: rounding in the last place of a float, far below hearing.
constexpr double kRounding = 1e-6;
constexpr const char* kRampRounding =
    "the gain line is drawn from its exact value at each block's first frame and then by adding one step per "
    "frame, so blocks that start elsewhere round it differently";
const std::map<std::string, BlockBoundaries> kBlockBoundariesMatter = {
    {"FadeEnvelope", {kRounding, kRampRounding}},
    {"GainEnvelope", {kRounding, kRampRounding}},
    {"Flanger",
     {kRounding, "the sine sweep is carried from frame to frame by rotation and set back on its exact phase at each "
                 "block, so blocks that start elsewhere round the delay differently"}},
};

// Different noise on every channel, so that a mix-up of channels shows too.
Channels Input(int channels) {
    Channels in;
    for (int c = 0; c < std::max(channels, 1); ++c)
        in.push_back(kwctest::WhiteNoise(kFrames, 0.5f, 101u + static_cast<std::uint32_t>(c)));
    return in;
}

// The first frame at which any channel of `out` differs from `expected` by
// more than `tolerance`, or kFrames.
std::size_t FirstDifference(const Channels& out, const Channels& expected, double tolerance) {
    std::size_t first = kFrames;
    for (std::size_t c = 0; c < std::min(out.size(), expected.size()); ++c)
        for (std::size_t i = 0; i < std::min({out[c].size(), expected[c].size(), first}); ++i) {
            if (!(out[c][i] == expected[c][i]) && !(std::fabs(out[c][i] - expected[c][i]) <= tolerance)) first = i;
        }
    return first;
}

class BlockSizeConformance : public ::testing::TestWithParam<const ComponentTypeInfo*> {
public:
    static void SetUpTestSuite() { kwc::Initialize(); }
    static void TearDownTestSuite() { kwc::Terminate(); }

protected:
    // A fresh instance at its defaults (preset -1) or with a factory preset;
    // the host tells it each block's place in the selection.
    Channels Render(int preset, const Channels& in, int block) {
        kwc::AudioFilterPtr c = kwctest::PreparedInstance(*GetParam(), 48000.0f, 2);
        if (preset >= 0) {
            c->SetFactoryPreset(preset);
            c->Resume();
        }
        return kwctest::ProcessBlocks(*c, in, block, 0);
    }
};

TEST_P(BlockSizeConformance, OutputDoesNotDependOnTheBlockSize) {
    double tolerance = 0.0;
    if (const auto it = kBlockBoundariesMatter.find(GetParam()->className); it != kBlockBoundariesMatter.end()) {
        if (it->second.tolerance == kNotComparable) GTEST_SKIP() << it->second.why;
        tolerance = it->second.tolerance;
        RecordProperty("block boundaries matter", it->second.why);
    }
    kwc::AudioFilterPtr probe = kwctest::PreparedInstance(*GetParam(), 48000.0f, 2);
    ASSERT_TRUE(probe);
    const Channels in = Input(probe->GetNumberOfInputChannels());
    for (int preset = -1; preset < probe->GetNumFactoryPresets(); ++preset) {
        const Channels expected = Render(preset, in, kReferenceBlock);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(probe->GetNumberOfOutputChannels()));
        for (int block : preset < 0 ? std::span<const int>(kBlockSizes) : std::span<const int>(kPresetBlockSizes)) {
            const Channels out = Render(preset, in, block);
            ASSERT_EQ(out.size(), expected.size());
            const std::size_t first = FirstDifference(out, expected, tolerance);
            EXPECT_EQ(first, kFrames) << (preset < 0 ? std::string("defaults") : "preset " + std::to_string(preset))
                                      << ": blocks of " << block << " frames differ from blocks of "
                                      << kReferenceBlock << " from frame " << first << " on";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllComponents, BlockSizeConformance,
                         ::testing::ValuesIn(kwctest::CreatableTypes(kwctest::Road::kRealtime)), kwctest::TypeName);

} // namespace
