#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kwchost {

namespace {

struct FileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using FileHandle = std::unique_ptr<SNDFILE, FileCloser>;

std::string Lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int FormatFor(const std::string& path) {
    const std::string name = Lowercase(path);
    const bool pcm16 = name.find("-16.") != std::string::npos;
    const int depth = pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT;
    if (EndsWith(name, ".flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (EndsWith(name, ".ogg")) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (EndsWith(name, ".aif") || EndsWith(name, ".aiff")) return SF_FORMAT_AIFF | depth;
    if (EndsWith(name, ".au")) return SF_FORMAT_AU | depth;
    if (EndsWith(name, ".caf")) return SF_FORMAT_CAF | depth;
    return SF_FORMAT_WAV | depth;
}

constexpr sf_count_t kChunkFrames = 65536;

} // namespace

bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error) {
    SF_INFO info{};
    FileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.channels > 64 || info.samplerate <= 0) {
        error = "'" + path + "' has an unsupported channel count or sample rate";
        return false;
    }
    buffer.sampleRate = info.samplerate;
    buffer.channels.assign(static_cast<std::size_t>(info.channels), {});
    for (auto& c : buffer.channels) c.reserve(static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0)));
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames * info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), kChunkFrames);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i)
            for (int c = 0; c < info.channels; ++c)
                buffer.channels[c].push_back(interleaved[static_cast<std::size_t>(i * info.channels + c)]);
    }
    return true;
}

bool WriteAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error) {
    SF_INFO info{};
    info.samplerate = buffer.sampleRate;
    info.channels = buffer.ChannelCount();
    info.format = FormatFor(path);
    if (info.channels <= 0) {
        error = "nothing to write to '" + path + "'";
        return false;
    }
    FileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t frames = buffer.FrameCount();
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames * info.channels));
    for (sf_count_t start = 0; start < frames; start += kChunkFrames) {
        const sf_count_t n = std::min(kChunkFrames, frames - start);
        for (sf_count_t i = 0; i < n; ++i)
            for (int c = 0; c < info.channels; ++c)
                interleaved[static_cast<std::size_t>(i * info.channels + c)] =
                    buffer.channels[c][static_cast<std::size_t>(start + i)];
        if (sf_writef_float(file.get(), interleaved.data(), n) != n) {
            error = "write to '" + path + "' failed: " + sf_strerror(file.get());
            return false;
        }
    }
    return true;
}

} // namespace kwchost
