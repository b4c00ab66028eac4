/*
 * Runs the two channel converters on tiny buffers and compares what comes out with values worked
 * out by hand. A component is created by ID, then driven in blocks by the harness or by a direct
 * Process call, where one pointer array can serve as both input and output.
 */
#include <gtest/gtest.h>

#include "framework/ComponentIDs.h"
#include "support/ComponentHarness.h"

namespace {

using namespace kwc::components;

TEST(StereoToMonoMerger, HalvesTheSumWithoutClippingOrCompensation) {
    auto c = kwctest::Create(kStereoToMonoMergerComponentID);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->GetNumberOfInputChannels(), 2);
    ASSERT_EQ(c->GetNumberOfOutputChannels(), 1);
    EXPECT_EQ(zorcore::ToUTF8(c->GetInputBuses()[0].GetName()), "Stereo In");
    EXPECT_EQ(zorcore::ToUTF8(c->GetOutputBuses()[0].GetName()), "Mono Out");
    // The frames average to 0, 1, 0.375 and 3: the last stays above full scale, so a clipper would
    // show, and (1, 1) gives 1, so no level compensation is added.
    const kwctest::Channels in{{1.0f, 1.0f, 0.5f, 3.0f}, {-1.0f, 1.0f, 0.25f, 3.0f}};
    const auto out = kwctest::ProcessBlocks(*c, in, 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (std::vector<float>{0.0f, 1.0f, 0.375f, 3.0f}));
}

TEST(StereoToMonoMerger, MergesInPlaceAndKeepsItsBuses) {
    auto c = kwctest::Create(kStereoToMonoMergerComponentID);
    std::vector<float> left{0.2f, 0.4f}, right{0.6f, -0.4f};
    float* channels[] = {left.data(), right.data()};
    c->Process(channels, channels, 2);
    EXPECT_FLOAT_EQ(left[0], 0.4f);
    EXPECT_FLOAT_EQ(left[1], 0.0f);
    EXPECT_FALSE(kwctest::Configure(*c, 6));
    EXPECT_EQ(c->GetNumberOfOutputChannels(), 1);
}

TEST(MonoToStereoSplitter, CopiesExactlyToBothChannelsEvenInPlace) {
    auto c = kwctest::Create(kMonoToStereoSplitterComponentID);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->GetNumberOfInputChannels(), 1);
    ASSERT_EQ(c->GetNumberOfOutputChannels(), 2);
    // The second buffer starts at 9 so that a sample left unwritten shows.
    std::vector<float> first{0.1f, -0.7f, 1e-30f}, second(3, 9.0f);
    float* channels[] = {first.data(), second.data()};
    c->Process(channels, channels, 3);
    EXPECT_EQ(first, (std::vector<float>{0.1f, -0.7f, 1e-30f}));
    EXPECT_EQ(second, first);
}

TEST(ChannelConverters, ZeroFramesTouchNothing) {
    for (const auto& id : {kStereoToMonoMergerComponentID, kMonoToStereoSplitterComponentID}) {
        auto c = kwctest::Create(id);
        std::vector<float> a{5.0f}, b{6.0f};
        float* in[] = {a.data(), b.data()};
        std::vector<float> x{7.0f}, y{8.0f};
        float* out[] = {x.data(), y.data()};
        c->Process(in, out, 0);
        // A negative frame count must behave like zero.
        c->Process(in, out, -4);
        EXPECT_EQ(x[0], 7.0f);
        EXPECT_EQ(y[0], 8.0f);
    }
}

} // namespace
