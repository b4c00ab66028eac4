// The Click/Pop Eliminator from file to file: the host runs it over the whole
// file, the clicks come out repaired, and the completion text gives the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AudioFile.h"
#include "HostProcess.h"
#include "support/ClickSignals.h"

namespace {

TEST(KwcHostClickPop, ProcessRepairsTheClicksOfAFile) {
    kwctest::ScratchFolder folder("click-pop");
    constexpr std::size_t kFrames = 4 * 48000;
    kwchost::AudioBuffer b;
    b.sampleRate = 48000;
    b.channels = kwctest::MusicLike(kFrames, 2, 48000.0);
    // The copy has to be taken before the clicks go in, since it is the reference for both the
    // damage and the repair.
    const kwctest::Channels clean = b.channels;
    const auto clicks = kwctest::InsertClicks(b.channels, 30, 6000, 6000, 9);
    std::string error;
    ASSERT_TRUE(kwchost::WriteAudioFile(folder.Path("in.wav"), b, error)) << error;

    const kwctest::HostResult r =
        kwctest::RunHostCommand({"process", "ClickPopEliminator", folder.Path("in.wav"), folder.Path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two streams are joined, so the counts may appear on either one.
    EXPECT_NE((r.out + r.err).find("Corrected: "), std::string::npos) << r.out << r.err;
    kwchost::AudioBuffer out;
    ASSERT_TRUE(kwchost::ReadAudioFile(folder.Path("out.wav"), out, error)) << error;
    // Equal length keeps the sample positions comparable and the reads of `y` below within range.
    ASSERT_EQ(out.FrameCount(), kFrames);

    int repaired = 0;
    for (const auto& k : clicks) {
        const auto& x = clean[static_cast<std::size_t>(k.channel)];
        const auto& d = b.channels[static_cast<std::size_t>(k.channel)];
        const auto& y = out.channels[static_cast<std::size_t>(k.channel)];
        double click = 0.0, residual = 0.0;
        // Both energies are taken over the click's own samples and channel only, so changes
        // elsewhere do not count here.
        for (std::int64_t i = k.position; i < k.position + k.length; ++i) {
            click += (d[i] - x[i]) * (d[i] - x[i]);
            residual += (y[i] - x[i]) * (y[i] - x[i]);
        }
        // The comparison adds 1 or 0. At -15 dB the remaining error holds about 3 % of the click's
        // energy, and the floor of 1e-30 keeps a perfect repair from taking the logarithm of 0.
        repaired += 10.0 * std::log10(std::max(residual, 1e-30) / click) <= -15.0;
    }
    EXPECT_GE(repaired, 28);
}

} // namespace
