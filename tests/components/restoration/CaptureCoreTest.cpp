/*
 * Tests that a noise print analyzer made through the kernel factory writes its measurements into a
 * shared core, the one GetInstance hands out. Registration in SetUp puts a new core in place and
 * makes the analyzer's name known to the factory, so it has to come before Create. Data then flows
 * from Analyze into the core's record, and CopyCaptureResult turns that record into a usable noise
 * print. TearDown drops the shared core so that no settings pass from one test to the next.
 */
#include "components/restoration/CaptureCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsp/restoration/CaptureNoisePrint.h"
#include "framework/DSPKernelFactory.h"
#include "support/Signals.h"

namespace {

using kwc::components::nonoise::CNoNoisePtr;
using kwc::components::nonoise::GetInstance;
using dsp::nonoise::CaptureNoisePrint;

class CaptureCoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kwc::RegisterNoNoiseAnalyzer()); }
    void TearDown() override { kwc::ReleaseNoNoiseInstance(); }

    // Takes ownership of the raw pointer from the factory. A null result passes through the cast
    // and comes back as an empty pointer, while an analyzer of another type is deleted here
    // because nobody else would own it.
    static std::unique_ptr<CaptureNoisePrint> Create(int channels) {
        dsp::DSPAnalyzer* made = kwc::DSPKernelFactory::CreateAnalyzer(
            kwc::components::nonoise::kCaptureNoisePrintAnalyzerName, 48000.0f, channels);
        auto* capture = dynamic_cast<CaptureNoisePrint*>(made);
        if (made && !capture) delete made;
        return std::unique_ptr<CaptureNoisePrint>(capture);
    }
};

TEST_F(CaptureCoreTest, TheRegisteredAnalyzerCapturesIntoTheCore) {
    const CNoNoisePtr core = GetInstance();
    ASSERT_TRUE(core);
    auto capture = Create(1);
    ASSERT_TRUE(capture);
    // The core was made for the analyzer's channel count before it was built.
    EXPECT_EQ(core->GetChannelCount(), 1);
    EXPECT_EQ(core->GetNoNoise().allocatedChannels, 1);
    EXPECT_EQ(capture->GetChannelCount(), 1);

    const auto noise = kwctest::WhiteNoise(48000, 0.1f);
    const float* in[] = {noise.data()};
    capture->Analyze(in, static_cast<int>(noise.size()));
    // Analyze alone fills the table but does not yet count as a print; that takes the copy below,
    // with channel 0 switched on in the mask.
    EXPECT_GT(core->GetNoNoise().tableA[0][100], 0.0);
    EXPECT_FALSE(core->HasNoisePrint());
    const int mask[] = {1};
    core->CopyCaptureResult(mask, 1);
    EXPECT_TRUE(core->HasNoisePrint());
}

TEST_F(CaptureCoreTest, ChannelCountsTheCoreCannotHoldCreateNothing) {
    for (int channels : {0, -1, 33}) EXPECT_FALSE(Create(channels)) << channels;
    // The three refused counts leave the core at two channels, and 32 is the largest count
    // accepted.
    EXPECT_EQ(GetInstance()->GetChannelCount(), 2);
    EXPECT_TRUE(Create(32));
}

TEST_F(CaptureCoreTest, AnAnalyzerKeepsItsCoreAliveAfterRelease) {
    auto capture = Create(2);
    ASSERT_TRUE(capture);
    // TearDown releases again after this, so releasing must also work when no core is left.
    kwc::ReleaseNoNoiseInstance();
    EXPECT_FALSE(GetInstance());
    EXPECT_FALSE(Create(2)); // registered, but without a core
    // Still capturing into the released core's record (AddressSanitizer would
    // catch a freed one).
    const auto noise = kwctest::WhiteNoise(9000, 0.1f);
    const float* in[] = {noise.data(), noise.data()};
    capture->Analyze(in, static_cast<int>(noise.size()));
    EXPECT_GT(capture->GetFrameCount(), 0);
}

TEST_F(CaptureCoreTest, RegisteringAgainReplacesTheCore) {
    const CNoNoisePtr first = GetInstance();
    first->SetParameter(8, 3.0f);
    ASSERT_TRUE(kwc::RegisterNoNoiseAnalyzer());
    const CNoNoisePtr second = GetInstance();
    EXPECT_NE(first, second);
    // The first core was set to 3, so reading 40 here shows that a new core starts from its own
    // values.
    EXPECT_EQ(second->GetParameter(8), 40.0f);
}

} // namespace
