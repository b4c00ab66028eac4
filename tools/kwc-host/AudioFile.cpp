/*
 * Copies whole sound files to and from planar float buffers in chunks, and lets such a buffer act
 * as a frame source or sink. Reading collects its chunks through BufferSink, and writing hands
 * SoundWriter pointers that move along the buffer. Exceptions from the reader or writer stop at
 * the two file functions, which turn them into false and a message.
 */
#include "AudioFile.h"

#include <algorithm>

#include "Failure.h"
#include "SoundReader.h"

namespace kwchost {

namespace {
constexpr std::int64_t kChunkFrames = 65536;
}

bool ReadAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error) {
    try {
        SoundReader reader(path);
        // Frames gather in a local buffer that is moved out only at the end, so a failed read
        // leaves the caller's buffer as it was.
        AudioBuffer read;
        read.sampleRate = reader.SampleRate();
        BufferSink sink(read, reader.Channels());
        Block block(reader.Channels(), kChunkFrames);
        while (const std::int64_t n = reader.Read(block.Channels(), kChunkFrames))
            sink.Write(block.From(0).data(), n);
        buffer = std::move(read);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool WriteAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error, SampleFormat format) {
    try {
        // FLAC holds integer samples, so float becomes 24-bit; another format asked for explicitly
        // is kept.
        if (path.size() > 5 && path.compare(path.size() - 5, 5, ".flac") == 0 && format == SampleFormat::kFloat32)
            format = SampleFormat::kPcm24;
        SoundWriter writer(path, buffer.sampleRate, buffer.ChannelCount(), format, buffer.FrameCount());
        std::vector<const float*> channels;
        for (const auto& c : buffer.channels) channels.push_back(c.data());
        // The frame count comes from the first channel, so the others must be at least as long.
        for (std::int64_t start = 0; start < buffer.FrameCount(); start += kChunkFrames) {
            std::vector<const float*> at(channels);
            for (auto& p : at) p += start;
            writer.Write(at.data(), std::min(kChunkFrames, buffer.FrameCount() - start));
        }
        writer.Commit();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::int64_t BufferSource::Read(float* const* planar, std::int64_t frames) {
    // With 100 frames held and 90 read, a request for 64 yields 10, and the next yields 0.
    const std::int64_t n = std::clamp<std::int64_t>(buffer_.FrameCount() - position_, 0, frames);
    for (int c = 0; c < buffer_.ChannelCount(); ++c)
        std::copy_n(buffer_.channels[c].begin() + position_, n, planar[c]);
    position_ += n;
    return n;
}

void BufferSink::Write(const float* const* planar, std::int64_t frames) {
    for (std::size_t c = 0; c < buffer_.channels.size(); ++c)
        buffer_.channels[c].insert(buffer_.channels[c].end(), planar[c], planar[c] + frames);
}

} // namespace kwchost
