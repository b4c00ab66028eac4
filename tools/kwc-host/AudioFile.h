#pragma once
// Planar float audio read from and written to sound files.
#include <cstdint>
#include <string>
#include <vector>

namespace kwchost {

struct AudioBuffer {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;

    int ChannelCount() const { return static_cast<int>(channels.size()); }
    std::int64_t FrameCount() const { return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()); }
};

// Reads a whole file; false with a message in `error` when it cannot.
bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error);
// Writes 32-bit float WAV, or the format the file name's extension asks for
// (.flac, .aiff, .ogg, .au, .caf; "-16" before the extension asks for 16-bit PCM).
bool WriteAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error);

} // namespace kwchost
