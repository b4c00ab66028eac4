/*
 * Has the espeak-ng command read a text aloud and turns the WAV stream it prints into float
 * samples. The text travels through a temporary file, the audio comes back through a pipe into
 * memory, and ParseWave walks the chunks until it reaches the audio data. Failures along the way
 * end as an empty optional rather than an exception or a test failure.
 */
#include "support/Speech.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kwctest {

namespace {

// Goes from the last byte to the first, so the result does not depend on the machine's byte order:
// 0x10, 0x27 gives 0x2710, or 10000.
std::uint32_t Little(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Mono or multichannel 16-bit PCM from a RIFF stream. The synthesizer writes
// its sizes as unknown when it streams, so the data runs to the end.
std::optional<Speech> ParseWave(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint32_t rate = 0, channels = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        const std::uint32_t size = Little(chunk + 4, 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && at + 8 + 16 <= bytes.size()) {
            if (Little(chunk + 8, 2) != 1) return std::nullopt; // PCM only
            channels = Little(chunk + 10, 2);
            rate = Little(chunk + 12, 4);
            bits = Little(chunk + 22, 2);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The format chunk has to come before the data; otherwise `bits` is still 0 and the
            // stream is rejected.
            if (bits != 16 || channels == 0 || rate == 0) return std::nullopt;
            Speech speech;
            speech.sampleRate = rate;
            // Counts from the bytes actually received, not from the chunk's size field, and drops
            // an incomplete last frame: 4003 bytes of stereo make 1000 frames.
            const std::size_t frames = (bytes.size() - at - 8) / (2 * channels);
            speech.samples.reserve(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                const unsigned char* s = chunk + 8 + 2 * channels * f;
                // Only the first channel of each frame is kept. The cast to 16 bits restores the
                // sign: 0xC000 reads as 49152, becomes -16384 and ends as -0.5.
                speech.samples.push_back(static_cast<float>(static_cast<std::int16_t>(Little(s, 2))) / 32768.0f);
            }
            if (speech.samples.empty()) return std::nullopt;
            return speech;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace

bool SpeechSynthesizerInstalled() { return std::system("command -v espeak-ng >/dev/null 2>&1") == 0; }

std::optional<Speech> SynthesizeSpeech(const std::string& text) {
    // The text goes in through a file, so that nothing in it reaches a shell.
    std::string path = (std::filesystem::temp_directory_path() / "kwc-speech-XXXXXX").string();
    // mkstemp creates the file and writes its final name over the X's in `path`, which the command
    // and the removal below then use.
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    FILE* file = fdopen(fd, "w");
    if (!file) return std::nullopt;
    std::fwrite(text.data(), 1, text.size(), file);
    // Closing flushes the text to disk, so this must happen before the command reads the file.
    std::fclose(file);
    const std::string command = "espeak-ng --stdout -f '" + path + "' 2>/dev/null";
    std::vector<unsigned char> bytes;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        unsigned char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        pclose(pipe);
    }
    // By now pclose has waited for the command to finish, so the file is no longer needed. If the
    // pipe never opened, `bytes` is empty and ParseWave returns nothing.
    std::remove(path.c_str());
    return ParseWave(bytes);
}

} // namespace kwctest
