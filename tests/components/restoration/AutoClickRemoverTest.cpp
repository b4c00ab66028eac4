/*
 * Checks a multichannel click repair component that runs one kernel per channel. Callers set
 * parameters as normalized 0 to 1 values, the kernels hold them in their own ranges, and the tests
 * read both sides to catch a wrong mapping or a kernel left behind. Components come prepared from
 * Make, except in the last test, which hands over a bare one. The audio test shifts its comparison
 * by the reported delay, because output sample i + delay answers input sample i.
 */
#include "components/restoration/AutoClickRemover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/ParameterInfo.h"
#include "support/ComponentHarness.h"
#include "support/KernelAccess.h"
#include "support/ParameterHammer.h"
#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::AutoClickRemover;
using kwc::components::GenericParameterInfo;
using kwctest::Channels;

constexpr float kRate = 48000.0f;

using TestPtr = boost::intrusive_ptr<kwctest::WithKernels<AutoClickRemover>>;

TestPtr Make(int channels) { return kwctest::PreparedWithKernels<AutoClickRemover>(channels, kRate); }

TEST(AutoClickRemover, DescribesFourParametersWithTheKernelsRanges) {
    TestPtr c = Make(2);
    // The loop below indexes rows by parameter number, so a different count has to stop the test
    // here.
    ASSERT_EQ(c->GetParameterCount(), 4);
    EXPECT_TRUE(c->GetHasHighCPU());
    struct Row {
        const char* name;
        float lo;
        float hi;
        bool automatable;
    };
    const Row rows[] = {{"Threshold", 1.0f, 100.0f, true},
                        {"Complexity", 1.0f, 100.0f, false},
                        {"IsProcessing", 0.0f, 1.0f, false},
                        {"Reset", 0.0f, 1.0f, false}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto info = c->GetParameterInfo(i);
        ASSERT_TRUE(info);
        auto* generic = dynamic_cast<GenericParameterInfo*>(info.get());
        ASSERT_NE(generic, nullptr);
        EXPECT_EQ(zorcore::ToUTF8(info->GetName()), rows[i].name);
        EXPECT_EQ(generic->GetIndex(), i);
        EXPECT_EQ(generic->GetLoBound(), rows[i].lo);
        EXPECT_EQ(generic->GetHiBound(), rows[i].hi);
        EXPECT_EQ(info->CanBeAutomated(), rows[i].automatable);
        EXPECT_EQ(info->IsExposed(), rows[i].automatable);
    }
    // Valid indices are 0 to 3, so 4 and -1 are the nearest misses on either side and yield a null
    // description.
    EXPECT_FALSE(c->GetParameterInfo(4));
    EXPECT_FALSE(c->GetParameterInfo(-1));
    EXPECT_EQ(c->GetInitialDelay(), AutoClickRemover::Kernel::kLatency);
}

TEST(AutoClickRemover, APresetSetsThresholdAndComplexityOnEveryKernel) {
    TestPtr c = Make(6);
    // These two are set before the preset loads, so the checks below can tell that the preset
    // leaves them alone.
    c->SetParameter(AutoClickRemover::kIsProcessing, 0.0f);
    c->SetParameter(AutoClickRemover::kReset, 0.25f);
    c->SetFactoryPreset(1); // Heavy Reduction
    EXPECT_EQ(c->OnEveryKernel(AutoClickRemover::kThreshold), kwctest::Repeated(6, 13.0f));
    EXPECT_EQ(c->OnEveryKernel(AutoClickRemover::kComplexity), kwctest::Repeated(6, 95.0f));
    EXPECT_EQ(c->OnEveryKernel(AutoClickRemover::kIsProcessing), kwctest::Repeated(6, 0.0f));
    EXPECT_EQ(c->OnEveryKernel(AutoClickRemover::kReset), kwctest::Repeated(6, 0.25f));
    // The kernel value 13 maps back through the 1 to 100 range: (13 - 1) / 99 = 12 / 99.
    EXPECT_FLOAT_EQ(c->GetParameter(AutoClickRemover::kThreshold), 12.0f / 99.0f);
    EXPECT_FLOAT_EQ(c->GetParameter(AutoClickRemover::kComplexity), 94.0f / 99.0f);
    EXPECT_EQ(zorcore::ToUTF8(c->GetFactoryPresetName(1)), "Heavy Reduction");
}

TEST(AutoClickRemover, ValuesSurviveAChangeOfChannelCount) {
    TestPtr c = Make(2);
    c->SetParameter(AutoClickRemover::kThreshold, 0.75f);
    c->SetParameter(AutoClickRemover::kComplexity, 0.5f);
    c->SetParameter(AutoClickRemover::kIsProcessing, 0.0f);
    // Going down to one channel and back to two means the second channel's kernel must get the
    // held values again, not defaults. For the threshold that is 1 + 0.75 * 99 = 75.25.
    ASSERT_TRUE(kwctest::Configure(*c, 1));
    ASSERT_TRUE(kwctest::Configure(*c, 2));
    EXPECT_EQ(c->OnEveryKernel(AutoClickRemover::kThreshold), kwctest::Repeated(2, 1.0f + 0.75f * 99.0f));
    EXPECT_EQ(c->OnEveryKernel(AutoClickRemover::kComplexity), kwctest::Repeated(2, 1.0f + 0.5f * 99.0f));
    EXPECT_EQ(c->OnEveryKernel(AutoClickRemover::kIsProcessing), kwctest::Repeated(2, 0.0f));
}

TEST(AutoClickRemover, IndicesWithoutADescriptionAreIgnored) {
    TestPtr c = Make(2);
    const float before = c->GetParameter(AutoClickRemover::kThreshold);
    for (int index : {-1, 4, 1000}) {
        c->SetParameter(index, 0.9f);
        EXPECT_EQ(c->GetParameter(index), 0.0f);
        EXPECT_TRUE(c->GetParameterString(index).empty());
    }
    EXPECT_EQ(c->GetParameter(AutoClickRemover::kThreshold), before);
    EXPECT_EQ(zorcore::ToUTF8(c->GetParameterString(AutoClickRemover::kThreshold)), "30.00");
}

TEST(AutoClickRemover, RepairsEachChannelOnItsOwn) {
    // A click on the left only: the right comes out as it went in.
    TestPtr c = Make(2);
    const int delay = c->GetInitialDelay();
    // The 960 sample fade, 20 ms at 48 kHz, keeps the tone's own start from looking like a click.
    const std::vector<float> tone = kwctest::FadedIn(kwctest::Sine(440.0, kRate, 24000, 0.25f), 960);
    Channels in = {tone, kwctest::FadedIn(kwctest::Sine(660.0, kRate, 24000, 0.25f), 960)};
    for (std::size_t i = 9000; i < 9004; ++i) in[0][i] += 0.5f;
    const Channels out = kwctest::ProcessBlocks(*c, in, 4096);
    double worst = 0.0;
    // The repaired samples are compared with the clean tone, not with the damaged input.
    for (std::size_t i = 9000; i < 9004; ++i) worst = std::max(worst, std::fabs(double(out[0][i + delay]) - tone[i]));
    EXPECT_LT(worst, 0.05);
    // Equality is exact here: the right channel may only be delayed, and even a rounding
    // difference would fail.
    for (std::size_t i = 0; i + delay < in[1].size(); ++i) ASSERT_EQ(out[1][i + delay], in[1][i]) << i;
}

TEST(AutoClickRemover, TakesChangesWhileProcessing) {
    AutoClickRemover c;
    kwctest::HammerWhileProcessing(c, {AutoClickRemover::kThreshold, AutoClickRemover::kComplexity,
                                       AutoClickRemover::kIsProcessing, AutoClickRemover::kReset});
}

} // namespace
