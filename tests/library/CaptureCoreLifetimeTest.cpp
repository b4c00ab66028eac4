/*
 * Checks that the capture core exists while the library's use count is above zero. GetInstance is
 * sampled around nested Initialize and Terminate calls, and creating an analyzer shows whether a
 * core stands behind the registered name.
 */
#include <gtest/gtest.h>

#include <memory>

#include "components/restoration/CaptureCore.h"
#include "framework/DSPKernelFactory.h"
#include "library/Library.h"

namespace {

using kwc::components::nonoise::GetInstance;

std::unique_ptr<dsp::DSPAnalyzer> CreateCapture() {
    return std::unique_ptr<dsp::DSPAnalyzer>(kwc::DSPKernelFactory::CreateAnalyzer(
        kwc::components::nonoise::kCaptureNoisePrintAnalyzerName, 44100.0f, 2));
}

TEST(CaptureCoreLifetime, TheFirstInitializeCreatesTheCoreAndTheLastTerminateReleasesIt) {
    // A use left open elsewhere in the process would keep the core alive and spoil the later
    // checks.
    ASSERT_EQ(kwc::GetUseCount(), 0);
    EXPECT_FALSE(GetInstance());

    kwc::Initialize();
    const auto core = GetInstance();
    ASSERT_TRUE(core);
    EXPECT_TRUE(CreateCapture());

    kwc::Initialize(); // nested: the same core
    EXPECT_EQ(GetInstance(), core);
    kwc::Terminate();
    EXPECT_EQ(GetInstance(), core);

    kwc::Terminate();
    EXPECT_FALSE(GetInstance());
    EXPECT_FALSE(CreateCapture()); // the name stays registered, with no core behind it
}

} // namespace
