// Malformed and hostile input through the kwc-host executable: it never
// crashes, answers 0 or 1 only, says what is wrong in one line, treats cut
// short and corrupt input as a failure, and leaves no partial output behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "HostProcess.h"

namespace {

using kwctest::HostRun;
using kwctest::RunHostProcess;
using kwctest::ScratchFolder;

// Writes the lowest `bytes` bytes, least significant first, and drops the rest: Le(0x1234, 2)
// gives 34 12.
std::string Le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// Always four bytes, most significant first, as the AU header and its samples need.
std::string Be(std::uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// Copies the bit pattern of each float unchanged, so NaN and infinity reach the file as they are.
std::string FloatBytes(const std::vector<float>& samples, bool bigEndian) {
    std::string s;
    for (float f : samples) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        s += bigEndian ? Be(v) : Le(v, 4);
    }
    return s;
}

// A 32-bit float WAV whose data chunk declares `declaredBytes`, holding `samples`.
std::string Wav(std::uint32_t channels, std::uint32_t rate, std::uint32_t declaredBytes,
                const std::vector<float>& samples) {
    // The RIFF size follows the bytes really present, so only the data chunk's own length can be
    // untrue. The 36 counts what lies between the size field and the samples: 4 for WAVE, 24 for
    // the format chunk and 8 for the data chunk's header.
    const std::string data = FloatBytes(samples, false);
    return "RIFF" + Le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVE" + "fmt " + Le(16, 4) + Le(3, 2) +
           Le(channels, 2) + Le(rate, 4) + Le(rate * channels * 4, 4) + Le(channels * 4, 2) + Le(32, 2) + "data" +
           Le(declaredBytes, 4) + data;
}

// Declares its true length, so a case built on it differs from a good file only in its channel
// count, its frame count or a later cut. Zero frames give a header with no samples.
std::string WavOf(int channels, std::int64_t frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
    return Wav(channels, 48000, static_cast<std::uint32_t>(samples.size() * 4), samples);
}

// A float AU stream whose header declares `declaredBytes` (0xffffffff: unknown).
std::string Au(int channels, std::uint32_t declaredBytes, std::int64_t frames) {
    // The header is six fields of four bytes, hence the data offset of 24. The declared length is
    // written as given and may disagree with the samples that follow.
    std::vector<float> samples(static_cast<std::size_t>(frames * channels), 0.125f);
    return ".snd" + Be(24) + Be(declaredBytes) + Be(6) + Be(48000) + Be(static_cast<std::uint32_t>(channels)) +
           FloatBytes(samples, true);
}

// A 24-bit FLAC of noise, so that every frame carries data worth damaging.
std::string Flac(ScratchFolder& folder) {
    // Leaves noise.flac behind in the case's folder, which is why the check for leftover files
    // accepts that name.
    kwchost::AudioBuffer noise;
    noise.sampleRate = 48000;
    noise.channels.assign(2, std::vector<float>(48000));
    std::uint32_t seed = 1;
    for (auto& c : noise.channels)
        for (auto& s : c) {
            // The seed runs on from the first channel into the second, so the channels differ
            // while each run gives the same file.
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^23 lie in 0 to 2, so samples lie between -0.5 and
            // 0.5. A shifted value of 12582912 gives 1.5, then 0.5, then 0.25.
            s = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    std::string error;
    // A function that returns a value cannot use ASSERT_TRUE, so a failed write is recorded and
    // the code goes on.
    EXPECT_TRUE(kwchost::WriteAudioFile(folder.Path("noise.flac"), noise, error)) << error;
    return kwctest::ReadBytes(folder.Path("noise.flac"));
}

// The STREAMINFO total-samples field (36 bits at file bytes 21..25) set to `total`.
std::string WithFlacTotal(std::string flac, std::uint64_t total) {
    // The upper half of byte 21 belongs to the field before and is kept. For 2^35 the lower half
    // becomes 8 and the next four bytes 0.
    flac[21] = static_cast<char>((flac[21] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i) flac[22 + i] = static_cast<char>((total >> (8 * (3 - i))) & 0xff);
    return flac;
}

std::string Damaged(std::string bytes) {
    // Flips bits in up to 4000 bytes from the middle on. The length and the header stay intact, so
    // the damage shows only when the audio is decoded.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000 && i < bytes.size(); ++i) bytes[i] ^= 0x5a;
    return bytes;
}

// One input with the answer it must get. The bytes come from a function, so they are made when the
// case runs and may use that case's folder.
struct HostileCase {
    const char* what;
    std::function<std::string(ScratchFolder&)> bytes;
    const char* extension;
    bool throughPipe;
    int status;
    std::int64_t frames; // of the output, when it succeeds
};

// A declared length beyond the data is an error, except for the values that stand for an unknown
// length: there the samples present are the whole file. For example, 2000 floats in two channels
// under 0x7ffff000 must come out as 1000 frames.
std::vector<HostileCase> Cases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    return {
        {"empty file", [](ScratchFolder&) { return std::string(); }, ".wav", false, 1, 0},
        {"not audio", [](ScratchFolder&) { return std::string(4096, 'x'); }, ".wav", false, 1, 0},
        {"header cut short", [](ScratchFolder&) { return WavOf(2, 100).substr(0, 30); }, ".wav", false, 1, 0},
        {"0 frames", [](ScratchFolder&) { return WavOf(2, 0); }, ".wav", false, 0, 0},
        {"1 frame", [](ScratchFolder&) { return WavOf(2, 1); }, ".wav", false, 0, 1},
        {"data cut short", [](ScratchFolder&) { return Wav(2, 48000, 48000 * 8, std::vector<float>(2000)); }, ".wav",
         false, 1, 0},
        {"declares 256 MiB, holds 1000 frames",
         [](ScratchFolder&) { return Wav(2, 48000, 1u << 28, std::vector<float>(2000)); }, ".wav", false, 1, 0},
        {"declares the unknown-length placeholder",
         [](ScratchFolder&) { return Wav(2, 48000, 0x7ffff000u, std::vector<float>(2000, 0.1f)); }, ".wav", false,
         0, 1000},
        {"65 channels", [](ScratchFolder&) { return WavOf(65, 10); }, ".wav", false, 1, 0},
        {"60000 channels", [](ScratchFolder&) { return Wav(60000, 48000, 0, {}); }, ".wav", false, 1, 0},
        {"sample rate 0", [](ScratchFolder&) { return Wav(2, 0, 8, {0.0f, 0.0f}); }, ".wav", false, 1, 0},
        {"NaN and infinite samples",
         [nan, inf](ScratchFolder&) {
             // Ten floats are 40 bytes, or 5 stereo frames, so the length is honest and only the
             // values are unusual.
             return Wav(2, 48000, 40, {0.5f, nan, inf, -inf, nan, nan, 1e30f, -1e30f, 0.25f, 0.25f});
         },
         ".wav", false, 0, 5},
        {"FLAC claiming 2^35 frames", [](ScratchFolder& f) { return WithFlacTotal(Flac(f), 1ull << 35); }, ".flac",
         false, 1, 0},
        {"corrupt FLAC", [](ScratchFolder& f) { return Damaged(Flac(f)); }, ".flac", false, 1, 0},
        {"FLAC cut in half", [](ScratchFolder& f) { const std::string b = Flac(f); return b.substr(0, b.size() / 2); },
         ".flac", false, 1, 0},
        {"pipe: AU of unknown length", [](ScratchFolder&) { return Au(2, 0xffffffffu, 3000); }, ".au", true, 0, 3000},
        {"pipe: WAV with the placeholder length",
         [](ScratchFolder&) { return Wav(2, 48000, 0x7ffff000u, std::vector<float>(6000, 0.1f)); }, ".wav", true, 0,
         3000},
        {"pipe: AU cut short", [](ScratchFolder&) { return Au(2, 48000 * 8, 100); }, ".au", true, 1, 0},
        {"pipe: WAV cut short", [](ScratchFolder&) { return Wav(2, 48000, 48000 * 8, std::vector<float>(200)); },
         ".wav", true, 1, 0},
        {"pipe: FLAC claiming 2^35 frames", [](ScratchFolder& f) { return WithFlacTotal(Flac(f), 1ull << 35); },
         ".flac", true, 1, 0},
    };
}

TEST(KwcHostHostileFiles, EveryCaseEndsWithStatusZeroOrOneAndNoPartialOutput) {
    if (!kwctest::HostExecutableBuilt()) GTEST_SKIP() << "built without the kwc-host executable";
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the output of one from being taken for a leftover of
        // another.
        ScratchFolder folder("hostile");
        const std::string in = folder.Path(std::string("in") + c.extension);
        kwctest::WriteBytes(in, c.bytes(folder));
        kwctest::HostRunOptions options;
        // The file becomes the child's standard input, and "-" takes its place on the command
        // line.
        if (c.throughPipe) options.standardInput = in;
        const HostRun run =
            RunHostProcess({"process", "Amplify", c.throughPipe ? "-" : in, folder.Path("out.wav")}, options);
        // A signal is stored as 128 plus its number, so the subtraction recovers it. A crash ends
        // the whole test, not just this case.
        ASSERT_TRUE(run.exited) << "killed by signal " << run.status - 128 << "\n" << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        if (run.status != 0) {
            EXPECT_EQ(kwctest::CountLines(run.err), 1) << run.err;
            // rfind from position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(run.err.rfind("kwc-host: ", 0), 0u) << run.err;
            // Nothing but what the test put there.
            for (const auto& name : folder.Files()) EXPECT_TRUE(name.rfind("in", 0) == 0 || name == "noise.flac") << name;
            continue;
        }
        kwchost::AudioBuffer out;
        std::string error;
        ASSERT_TRUE(kwchost::ReadAudioFile(folder.Path("out.wav"), out, error)) << error;
        // The count is checked only after success, so the 0 in the failing cases has no effect.
        EXPECT_EQ(out.FrameCount(), c.frames);
    }
}

} // namespace
