#pragma once
// Reads a sound file (or standard input, named "-") block by block. Memory
// follows the data: nothing is sized from the header's declared length. A read
// error, or a stream that ends before the length its header declares, is a
// failure, never a shorter file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pipeline.h"

namespace kwchost {

class SoundReader : public FrameSource {
public:
    static constexpr int kMaxChannels = 64;

    // Throws Failure when the file cannot be opened or is not audio it can read.
    explicit SoundReader(const std::string& path);
    ~SoundReader() override;
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    const std::string& Name() const { return name_; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const override { return channels_; }
    // The length the header gives, or -1 when the stream does not tell (a pipe
    // from a program that writes before it knows the length).
    std::int64_t DeclaredFrames() const { return declaredFrames_; }
    bool Seekable() const { return seekable_; }

    // Reads up to `frames` frames into planar buffers, one per channel of the
    // file; answers the frames read, 0 only at the end. Throws Failure on a
    // read error or a stream cut short.
    std::int64_t Read(float* const* planar, std::int64_t frames) override;
    // Interleaved form of Read; `interleaved` holds frames * Channels() samples.
    std::int64_t ReadInterleaved(float* interleaved, std::int64_t frames);
    // Seekable files only: the next read starts at `frame`. Throws Failure.
    void Seek(std::int64_t frame);
    std::int64_t FramesRead() const { return framesRead_; }

private:
    struct File;
    void CheckEnd();

    std::unique_ptr<File> file_;
    std::string name_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t declaredFrames_ = -1;
    bool seekable_ = false;
    std::int64_t framesRead_ = 0;
    std::int64_t position_ = 0;
    std::vector<float> scratch_;
};

} // namespace kwchost
