// The ramp and the crossfade that smooth every parameter change: a glide
// takes exactly the frames asked for, lands on its targets, and a crossfade
// hands over from the old setting to the new one without a step.
#include "dsp/core/Smoothing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LinearRamp, GlidesOverTheFramesAskedForAndLandsOnTheTarget) {
    // The blocks add up to at least the length, and some go past it: 3+3+3+3 for a glide of 10
    // must be heard as 3, 3, 3 and 1.
    struct Case {
        int length;
        std::vector<int> blocks;
    };
    const Case cases[] = {{10, {3, 3, 3, 3}}, {10, {10}}, {10, {25}}, {7, {1, 1, 1, 1, 1, 1, 1, 1}}, {1, {4}}};
    for (const Case& c : cases) {
        dsp::LinearRamp<float, 2> ramp;
        ramp.SetTarget(0, 1.0f);
        ramp.SetTarget(1, -2.0f);
        // Jump makes the targets the current values without a glide, so the ramp starts from 1 and
        // -2 and not from its initial state.
        ramp.Jump();
        ramp.SetTarget(0, 0.3f);
        ramp.SetTarget(1, 5.0f);
        ASSERT_TRUE(ramp.Start(c.length));
        std::vector<float> heard;
        for (int frames : c.blocks) {
            // Run and SkipValue each move one value, the second without handing it out. Advance
            // then counts the block once for both, so it comes after them; calling it per value
            // would end the glide early.
            ramp.Run(0, frames, [&](int, float v) { heard.push_back(v); });
            ramp.SkipValue(1, frames);
            ramp.Advance(frames);
        }
        ASSERT_EQ(heard.size(), static_cast<std::size_t>(c.length)) << c.length;
        // The first frame still has the start value and the target itself is not among the values
        // heard: from 1 to 0.3 over 10 frames it runs 1.0, 0.93, ... 0.37.
        EXPECT_FLOAT_EQ(heard.front(), 1.0f);
        for (std::size_t f = 1; f < heard.size(); ++f) EXPECT_LT(heard[f], heard[f - 1]) << "frame " << f;
        EXPECT_FALSE(ramp.Running());
        // The end is the target itself, not a sum of increments.
        EXPECT_EQ(ramp.Value(0), 0.3f);
        EXPECT_EQ(ramp.Value(1), 5.0f);
    }
}

TEST(LinearRamp, SkippingMatchesRunningAndARestartGlidesFromWhereItIs) {
    dsp::LinearRamp<double, 1> run, skip;
    // From 0 to 8 in 16 frames is 0.5 per frame, so four frames lead to 2.
    for (auto* r : {&run, &skip}) {
        r->SetTarget(0, 8.0);
        r->Start(16);
    }
    run.Run(0, 4, [](int, double) {});
    run.Advance(4);
    // Skip does the work of Run and Advance in one call, so no Advance follows.
    skip.Skip(4);
    EXPECT_DOUBLE_EQ(run.Value(0), 2.0);
    EXPECT_DOUBLE_EQ(skip.Value(0), 2.0);
    // A new target mid-glide: the next glide starts at 2, not at 0 or at 8.
    skip.SetTarget(0, 0.0);
    skip.Start(2);
    std::vector<double> heard;
    // Five frames are asked of a glide of two, so the callback must stop after 2 and 1. Run alone
    // already puts the value on its target, without Advance.
    skip.Run(0, 5, [&](int, double v) { heard.push_back(v); });
    EXPECT_EQ(heard, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(skip.Value(0), 0.0);
}

TEST(LinearRamp, RunningAllValuesTogetherMatchesRunningEachAlone) {
    dsp::LinearRamp<float, 2> together, apart;
    for (auto* r : {&together, &apart}) {
        r->SetTarget(0, 0.7f);
        r->SetTarget(1, -3.0f);
        r->Start(9);
    }
    std::vector<float> heardTogether, heardApart;
    std::vector<int> ramped;
    for (int frames : {4, 4, 4}) {
        // RunAll moves the clock itself, hence no Advance for this ramp. It returns how many
        // frames were still ramped, so a caller knows where the steady rest of the block begins.
        ramped.push_back(together.RunAll(frames, [&](int, const float* v) {
            heardTogether.push_back(v[0]);
            heardTogether.push_back(v[1]);
        }));
        std::vector<float> first, second;
        apart.Run(0, frames, [&](int, float v) { first.push_back(v); });
        apart.Run(1, frames, [&](int, float v) { second.push_back(v); });
        apart.Advance(frames);
        // Run delivers one value at a time, so the two lists are interleaved here into the order
        // in which RunAll hands them out.
        for (std::size_t f = 0; f < first.size(); ++f) {
            heardApart.push_back(first[f]);
            heardApart.push_back(second[f]);
        }
    }
    // Twelve frames are asked of a glide of nine.
    EXPECT_EQ(ramped, (std::vector<int>{4, 4, 1}));
    EXPECT_EQ(heardTogether, heardApart);
    EXPECT_EQ(heardTogether.size(), 18u);
    EXPECT_EQ(together.Value(0), 0.7f);
    EXPECT_EQ(together.Value(1), -3.0f);
    EXPECT_FALSE(together.Running());
}

TEST(LinearRamp, AStartThatMovesNothingCanLeaveTheClockAlone) {
    dsp::LinearRamp<float, 1> ramp;
    ramp.SetTarget(0, 1.0f);
    ramp.Jump();
    // Start returns whether a value has to move. With true as the second argument a start without
    // movement leaves the ramp idle; without it the clock runs for 100 frames although the result
    // is still false.
    EXPECT_FALSE(ramp.Start(100, true));
    EXPECT_FALSE(ramp.Running());
    EXPECT_FALSE(ramp.Start(100));
    EXPECT_TRUE(ramp.Running());
    EXPECT_EQ(ramp.Remaining(), 100);
}

TEST(Crossfade, HandsOverFromTheOldSettingToTheNewOneWithoutAStep) {
    constexpr int kLength = 8;
    dsp::Crossfade<float> fade;
    fade.Start(kLength);
    std::vector<float> from;
    int blocks = 0;
    bool ended = false;
    while (fade.Running()) {
        // Within cuts the block to what is left of the fade: 3, 3 and then 2 of the 8 frames.
        const int n = fade.Within(3);
        for (int f = 0; f < n; ++f) from.push_back(fade.FromWeight(f));
        // Advance reports the end of the fade. The value from the last round is kept, and that is
        // the one that must be true.
        ended = fade.Advance(n);
        ++blocks;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(blocks, 3);
    ASSERT_EQ(from.size(), static_cast<std::size_t>(kLength));
    // The old setting's weight goes 8/8, 7/8, ... 1/8. It begins at full weight and would reach 0
    // on the frame after the fade, so neither end has a jump.
    for (int f = 0; f < kLength; ++f)
        EXPECT_FLOAT_EQ(from[static_cast<std::size_t>(f)], static_cast<float>(kLength - f) / kLength) << f;
    EXPECT_EQ(fade.Within(100), 0);
}

} // namespace
