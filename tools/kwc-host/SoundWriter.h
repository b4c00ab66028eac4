#pragma once
// Writes a sound file block by block without ever losing the file it
// replaces: the audio goes to a temporary file beside OUT, every write and the
// close are checked, and only then is it renamed over OUT. On any failure, or
// when the writer is dropped before Commit, the temporary file is removed and
// OUT stays as it was. "-" writes standard output: WAV when the length is known
// before the first frame, AU otherwise.
#include <cstdint>
#include <memory>
#include <string>

#include "Pipeline.h"

namespace kwchost {

enum class SampleFormat { kFloat32, kPcm16, kPcm24 };

class SoundWriter : public FrameSink {
public:
    // `knownFrames` is the length when it is known before writing, else -1.
    // Throws Failure when OUT cannot be written in the format its name asks for.
    SoundWriter(const std::string& path, int sampleRate, int channels, SampleFormat format,
                std::int64_t knownFrames);
    ~SoundWriter() override;
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    // Planar input, one buffer per channel. Throws Failure.
    void Write(const float* const* planar, std::int64_t frames) override;
    // Completes the file and puts it in place. Throws Failure.
    void Commit();

    const std::string& Name() const { return name_; }
    bool ToStandardOutput() const { return standardOutput_; }
    int Channels() const { return channels_; }
    int SampleRate() const { return sampleRate_; }
    std::int64_t Frames() const { return frames_; }
    // Samples beyond full scale that an integer format had to clip.
    std::int64_t Clipped() const { return clipped_; }
    // "32-bit float WAV", "16-bit FLAC" and the like.
    std::string Description() const;

    class Encoder;

private:
    std::string name_;
    bool standardOutput_ = false;
    int sampleRate_;
    int channels_;
    std::int64_t frames_ = 0;
    std::int64_t clipped_ = 0;
    SampleFormat format_ = SampleFormat::kFloat32;
    std::unique_ptr<Encoder> encoder_;
};

// Interleaves planar float samples into `out` (aligned for floats) in the
// given format and byte order; answers how many samples had to be clipped.
std::int64_t EncodeSamples(const float* const* planar, int channels, std::int64_t frames, SampleFormat format,
                           bool bigEndian, unsigned char* out);
int BytesPerSample(SampleFormat format);

} // namespace kwchost
