#pragma once
// Planar float audio held in memory, and whole files read into it or written
// from it (for tests and small jobs; the host's commands stream instead).
#include <cstdint>
#include <string>
#include <vector>

#include "Pipeline.h"
#include "SoundWriter.h"

namespace kwchost {

struct AudioBuffer {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;

    int ChannelCount() const { return static_cast<int>(channels.size()); }
    std::int64_t FrameCount() const { return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()); }
};

// Reads a whole file; false with a message in `error` when it cannot.
bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error);
// Writes the format the file name's extension asks for (32-bit float WAV by
// default; .flac is 24-bit); false with a message when it cannot.
bool WriteAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error,
                    SampleFormat format = SampleFormat::kFloat32);

// A buffer read as a stream, from its first frame.
class BufferSource : public FrameSource {
public:
    explicit BufferSource(const AudioBuffer& buffer) : buffer_(buffer) {}
    int Channels() const override { return buffer_.ChannelCount(); }
    std::int64_t Read(float* const* planar, std::int64_t frames) override;

private:
    const AudioBuffer& buffer_;
    std::int64_t position_ = 0;
};

// A stream collected into a buffer of `channels` channels.
class BufferSink : public FrameSink {
public:
    BufferSink(AudioBuffer& buffer, int channels) : buffer_(buffer) { buffer_.channels.assign(channels, {}); }
    void Write(const float* const* planar, std::int64_t frames) override;

private:
    AudioBuffer& buffer_;
};

} // namespace kwchost
