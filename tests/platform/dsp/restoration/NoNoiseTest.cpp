#include "dsp/restoration/NoNoise.h"

#include <gtest/gtest.h>

namespace {

using dsp::nonoise::NONOISE;

TEST(NoNoiseRecord, DefaultsAreTheFirstPresetRow) {
    NONOISE r;
    dsp::nonoise::SetDefaultParameter(r);
    EXPECT_EQ(r.fftSize, 4096);
    EXPECT_EQ(r.outputMode, 1);
    EXPECT_EQ(r.parameter2, 65.0);
    EXPECT_EQ(r.parameter3, 7);
    EXPECT_EQ(r.snapshots, 4000);
    EXPECT_EQ(r.parameter5, 1.0);
    EXPECT_EQ(r.parameter6, 0.0);
    EXPECT_EQ(r.curveOffset, 1.0);
    EXPECT_EQ(r.parameter8, 40.0);
    EXPECT_EQ(r.logPlot, 0);
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.channelCount, 2);
    EXPECT_EQ(r.tableA, nullptr); // arrays are AllocateArrays' business
}

TEST(NoNoiseRecord, ArraysAreZeroedAndSizedByWhatTheyWereMadeFor) {
    NONOISE r;
    dsp::nonoise::SetDefaultParameter(r);
    r.fftSize = 64;
    r.channelCount = 3;
    dsp::nonoise::AllocateArrays(r);
    EXPECT_EQ(r.allocatedFFTSize, 64);
    EXPECT_EQ(r.allocatedChannels, 3);
    EXPECT_EQ(r.allocatedSnapshots, 4000);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r.capturedFrames[c], 0.0);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(r.tableA[c][k] + r.tableB[c][k] + r.tableC[c][k], 0.0);
    }
    for (int k = 0; k <= 32; ++k) ASSERT_EQ(r.curveTable[k], 0.0f);

    // The size fields change without a reallocation (as a loaded profile does
    // with the snapshots): freeing and copying still go by the arrays' sizes.
    r.channelCount = 30;
    r.fftSize = 8192;
    r.snapshots = -5;
    NONOISE copy;
    dsp::nonoise::CopyNoNoise(r, copy, true);
    EXPECT_EQ(copy.allocatedChannels, 3);
    EXPECT_EQ(copy.allocatedFFTSize, 64);
    dsp::nonoise::FreeArrays(copy);
    dsp::nonoise::FreeArrays(r);
    dsp::nonoise::FreeArrays(r); // repeating is harmless
    EXPECT_EQ(r.tableA, nullptr);
    EXPECT_EQ(r.allocatedChannels, 0);
}

TEST(NoNoiseRecord, SizesOutsideTheUsableRangeGetTheNearestArrays) {
    NONOISE r;
    r.fftSize = -3;
    r.channelCount = 400;
    dsp::nonoise::AllocateArrays(r);
    EXPECT_EQ(r.allocatedFFTSize, 1);
    EXPECT_EQ(r.allocatedChannels, dsp::kMaxChannels);
    dsp::nonoise::FreeArrays(r);
}

TEST(NoNoiseRecord, DeepCopiesOwnTheirArraysAndShallowCopiesShareThem) {
    NONOISE src;
    dsp::nonoise::SetDefaultParameter(src);
    src.fftSize = 16;
    src.channelCount = 2;
    dsp::nonoise::AllocateArrays(src);
    src.tableB[1][7] = 0.5;
    src.printLevel[1] = 0.25;
    src.curveTable[3] = -0.75f;

    NONOISE deep;
    deep.fftSize = 8;
    deep.channelCount = 1;
    dsp::nonoise::AllocateArrays(deep); // released by the copy
    dsp::nonoise::CopyNoNoise(src, deep, true);
    EXPECT_NE(deep.tableB, src.tableB);
    EXPECT_EQ(deep.tableB[1][7], 0.5);
    EXPECT_EQ(deep.printLevel[1], 0.25);
    EXPECT_EQ(deep.curveTable[3], -0.75f);
    EXPECT_EQ(deep.fftSize, 16);
    src.tableB[1][7] = 0.0;
    EXPECT_EQ(deep.tableB[1][7], 0.5);

    NONOISE shallow;
    dsp::nonoise::CopyNoNoise(src, shallow, false);
    EXPECT_EQ(shallow.tableB, src.tableB);

    dsp::nonoise::CopyNoNoise(deep, deep, true); // onto itself: nothing
    EXPECT_EQ(deep.tableB[1][7], 0.5);

    dsp::nonoise::FreeArrays(deep);
    dsp::nonoise::FreeArrays(src);
}

} // namespace
