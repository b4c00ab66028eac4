// A failing write never costs the user a file: the output goes to a
// temporary file that replaces OUT only once it is complete.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "HostProcess.h"

namespace {

using kwctest::RunHostProcess;
using kwctest::ScratchFolder;

std::string WriteTone(ScratchFolder& folder, const std::string& name, std::int64_t frames) {
    kwchost::AudioBuffer b;
    b.sampleRate = 48000;
    b.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& c : b.channels)
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
    std::string error;
    EXPECT_TRUE(kwchost::WriteAudioFile(folder.Path(name), b, error)) << error;
    return folder.Path(name);
}

// IN == OUT on a disk that fills up half way (writes beyond a size fail):
// the input is still there, byte for byte, and nothing else is.
TEST(KwcHostSafeWrites, AWriteThatFailsWithInEqualToOutLeavesTheInputIntact) {
    if (!kwctest::HostExecutableBuilt()) GTEST_SKIP() << "built without the kwc-host executable";
    ScratchFolder folder("safe");
    const std::string file = WriteTone(folder, "take.wav", 4 * 48000); // 1.5 MB
    const std::string before = kwctest::ReadBytes(file);
    kwctest::HostRunOptions options;
    options.fileSizeLimit = static_cast<long long>(before.size() / 2);
    const auto run = RunHostProcess({"process", "Amplify", file, file, "--preset", "+6dB Boost"}, options);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(kwctest::CountLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(kwctest::ReadBytes(file), before);
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"take.wav"});

    // With room enough the same command replaces the file.
    const auto ok = RunHostProcess({"process", "Amplify", file, file, "--preset", "+6dB Boost"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(kwctest::ReadBytes(file), before);
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"take.wav"});
}

// Whatever refuses the job (a format, a bit depth, a bus configuration, a
// missing folder) refuses it before OUT is touched.
TEST(KwcHostSafeWrites, ARefusedJobLeavesAnExistingOutputAsItWas) {
    if (!kwctest::HostExecutableBuilt()) GTEST_SKIP() << "built without the kwc-host executable";
    ScratchFolder folder("refused");
    const std::string in = WriteTone(folder, "in.wav", 1000);
    const std::vector<std::pair<std::string, std::vector<std::string>>> refusals = {
        {"old.ogg", {"--bits", "16"}},
        {"old.flac", {"--bits", "20"}},
        {"old.wav", {"--set", "99=0.5"}},
        {"old.wav", {"--value", "Left=-500"}},
        {"old.wav", {"--side-chain", folder.Path("missing.wav")}},
    };
    for (const auto& [name, options] : refusals) {
        const std::string out = folder.Path(name);
        kwctest::WriteBytes(out, "the user's earlier take");
        std::vector<std::string> args{"process", "Amplify", in, out};
        args.insert(args.end(), options.begin(), options.end());
        const auto run = RunHostProcess(args);
        EXPECT_EQ(run.status, 1) << name << " " << options[0];
        EXPECT_EQ(kwctest::CountLines(run.err), 1) << run.err;
        EXPECT_EQ(kwctest::ReadBytes(out), "the user's earlier take") << name << " " << options[0];
    }
    const auto splitter = RunHostProcess({"process", "MonoToStereoSplitter", in, folder.Path("old.wav")});
    EXPECT_EQ(splitter.status, 1);
    EXPECT_EQ(kwctest::ReadBytes(folder.Path("old.wav")), "the user's earlier take");
    for (const auto& name : folder.Files()) EXPECT_EQ(name.find(".kwc-"), std::string::npos) << name;
}

} // namespace

namespace {

// A request far beyond the disk (a day of 32 channels at 768 kHz is 8 TB) is
// refused before anything is written, in any container.
TEST(KwcHostSafeWrites, AGenerateRequestBeyondTheDiskIsRefusedAtOnce) {
    ScratchFolder folder("huge");
    for (const char* name : {"day.au", "day.wav"}) {
        const auto r = kwctest::RunHostCommand({"generate", "Noise", folder.Path(name), "--seconds", "86400", "--rate",
                                                "768000", "--channels", "32"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(kwctest::CountLines(r.err), 1) << r.err;
    }
    EXPECT_TRUE(folder.Files().empty());
}

} // namespace

namespace {

// Ctrl-C part way through: the partial output is removed, an existing OUT stays.
TEST(KwcHostSafeWrites, AnInterruptedRenderLeavesNothingBehind) {
    if (!kwctest::HostExecutableBuilt()) GTEST_SKIP() << "built without the kwc-host executable";
    ScratchFolder folder("interrupted");
    kwctest::WriteBytes(folder.Path("out.wav"), "the user's earlier take");
    kwctest::HostRunOptions options;
    options.interruptAfterMilliseconds = 300;
    const auto run = kwctest::RunHostProcess(
        {"generate", "Noise", folder.Path("out.wav"), "--seconds", "3600"}, options);
    EXPECT_FALSE(run.exited) << "an hour of noise takes longer than 300 ms";
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(kwctest::ReadBytes(folder.Path("out.wav")), "the user's earlier take");
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.wav"});
}

} // namespace
