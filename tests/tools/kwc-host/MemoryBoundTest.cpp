// Memory follows the block, not the file: a 10-minute render takes no more
// memory than a short one, well under 64 MiB.
#include <gtest/gtest.h>

#include "AudioFile.h"
#include "HostProcess.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr long kBoundKiB = 64 * 1024;

TEST(KwcHostMemory, ATenMinuteFileStaysUnderTheBound) {
    if (!kwctest::HostExecutableBuilt()) GTEST_SKIP() << "built without the kwc-host executable";
    // Sanitizers keep shadow memory and quarantines of their own.
    if (kSanitized) GTEST_SKIP() << "peak memory is not meaningful under a sanitizer";
    kwctest::ScratchFolder folder("memory");
    const std::string tone = folder.Path("ten-minutes.wav");
    const auto generated = kwctest::RunHostProcess({"generate", "Tones", tone, "--seconds", "600", "--quiet"});
    ASSERT_EQ(generated.status, 0) << generated.err;
    EXPECT_LT(generated.peakKiB, kBoundKiB);

    const auto processed = kwctest::RunHostProcess(
        {"process", "Dynamics", tone, folder.Path("out.wav"), "--preset", "Classic Soft Knee"});
    ASSERT_EQ(processed.status, 0) << processed.err;
    EXPECT_LT(processed.peakKiB, kBoundKiB);
    EXPECT_NE(processed.out.find("28800000 frames"), std::string::npos) << processed.out;
}

} // namespace
