/*
 * Reads audio through libsndfile and hands it out as float frames, interleaved or split by
 * channel. The constructor opens the source, refuses unusable channel counts and rates, and
 * decides whether the declared length can be believed. Read splits what ReadInterleaved delivers,
 * and CheckEnd compares the position reached with the declared length once the stream gives
 * nothing more. A stream that cannot seek is therefore found to be short only when the caller
 * reads on until the end.
 */
#include "SoundReader.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "Failure.h"

namespace kwchost {

namespace {

constexpr int kMaxSampleRate = 768000;
// Programs that write a header before they know the length put a marker near
// 2 GiB or 4 GiB there; such a length says nothing.
constexpr std::int64_t kUnknownLengthBytes = 0x7fff0000;
constexpr std::int64_t kUnknownLengthFrames = std::int64_t{1} << 40;

// Answers 0 for encodings without a fixed sample size here, which makes IsUnknownLength skip its
// test in bytes.
int BytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

bool IsUnknownLength(std::int64_t frames, int channels, int format) {
    // Ruling out huge counts first also keeps the product below from overflowing: under 2^40
    // frames, 64 channels and 8 bytes stay under 2^49.
    if (frames < 0 || frames >= kUnknownLengthFrames) return true;
    const int bytes = BytesPerSample(format);
    return bytes > 0 && frames * channels * bytes >= kUnknownLengthBytes;
}

// libsndfile trims a data chunk that claims more than the file holds and notes
// it in its log as "<chunk> : <declared> (should be <available>)". A declared
// length that is not an unknown-length marker means the file was cut short.
bool LogShowsDataCutShort(SNDFILE* file) {
    // The log comes back as a C string, so reading it through c_str() drops the unused rest of the
    // buffer.
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(log.c_str());
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string chunk = line.substr(first, 4);
        // The data chunk goes by a different label in different containers; other chunks with a
        // wrong size do not count as lost audio.
        if (chunk != "data" && chunk != "SSND" && line.compare(first, 9, "Data Size") != 0) continue;
        const auto colon = line.find(':');
        const auto should = line.find("(should be ");
        if (colon == std::string::npos || should == std::string::npos) continue;
        const long long declared = std::strtoll(line.c_str() + colon + 1, nullptr, 10);
        // 11 is the length of "(should be ". A line "data : 1000 (should be 600)" gives 1000 and
        // 600, so the file counts as cut short.
        const long long available = std::strtoll(line.c_str() + should + 11, nullptr, 10);
        if (declared > available && declared < kUnknownLengthBytes) return true;
    }
    return false;
}

} // namespace

// Owns the libsndfile handle, so a constructor that throws after opening still closes it.
struct SoundReader::File {
    SNDFILE* handle = nullptr;
    ~File() {
        if (handle) sf_close(handle);
    }
};

SoundReader::SoundReader(const std::string& path) : file_(new File) {
    const bool standardInput = path == "-";
    name_ = standardInput ? std::string("standard input") : "'" + path + "'";
    if (standardInput && ::isatty(STDIN_FILENO))
        throw Failure("will not read audio from a terminal; give a file or a pipe as standard input");
    SF_INFO info{};
    // SF_FALSE leaves standard input open when the handle is closed.
    file_->handle = standardInput ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                                  : sf_open(path.c_str(), SFM_READ, &info);
    if (!file_->handle) throw Failure("cannot read " + name_ + ": " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.channels > kMaxChannels)
        throw Failure(name_ + " has " + std::to_string(info.channels) + " channels; the host reads 1 to " +
                      std::to_string(kMaxChannels));
    if (info.samplerate <= 0 || info.samplerate > kMaxSampleRate)
        throw Failure(name_ + " has a sample rate of " + std::to_string(info.samplerate) +
                      " Hz; the host reads 1 to " + std::to_string(kMaxSampleRate) + " Hz");
    sampleRate_ = info.samplerate;
    channels_ = info.channels;
    seekable_ = info.seekable != 0;
    // libsndfile already trims the length of a file it can seek in to what it holds.
    declaredFrames_ = !seekable_ && IsUnknownLength(info.frames, info.channels, info.format) ? -1 : info.frames;
    // Only seekable sources are judged here, as their length has already been trimmed and CheckEnd
    // could not notice the loss. For the others CheckEnd does the work.
    if (seekable_ && LogShowsDataCutShort(file_->handle))
        throw Failure(name_ + " is cut short: its header declares more audio than the file holds");
}

// Defined here because unique_ptr needs the complete File type to delete it.
SoundReader::~SoundReader() = default;

// Separates a clean end from a failure. With 1000 frames declared and 900 read it throws; a
// declared length of -1 leaves only the error test.
void SoundReader::CheckEnd() {
    if (sf_error(file_->handle) != SF_ERR_NO_ERROR)
        throw Failure("reading " + name_ + " failed after " + std::to_string(position_) +
                      " frames: " + sf_strerror(file_->handle));
    if (declaredFrames_ >= 0 && position_ < declaredFrames_)
        throw Failure(name_ + " ends after " + std::to_string(position_) + " of the " +
                      std::to_string(declaredFrames_) + " frames its header declares");
}

std::int64_t SoundReader::ReadInterleaved(float* interleaved, std::int64_t frames) {
    if (frames <= 0) return 0;
    const sf_count_t got = sf_readf_float(file_->handle, interleaved, frames);
    if (got < frames) {
        // A short read is the end of the stream, unless something went wrong.
        if (sf_error(file_->handle) != SF_ERR_NO_ERROR || got <= 0) {
            // Counted before CheckEnd, so that its message and its comparison include the frames
            // of this last read. A short read with some frames and no error skips this branch, and
            // the next call then meets the end.
            position_ += std::max<sf_count_t>(got, 0);
            framesRead_ += std::max<sf_count_t>(got, 0);
            CheckEnd();
            return std::max<sf_count_t>(got, 0);
        }
    }
    position_ += got;
    framesRead_ += got;
    return got;
}

// `planar` needs one buffer per channel, each with room for `frames` samples; those past the
// answered count are left untouched.
std::int64_t SoundReader::Read(float* const* planar, std::int64_t frames) {
    scratch_.resize(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0) * channels_));
    const std::int64_t got = ReadInterleaved(scratch_.data(), frames);
    const float* in = scratch_.data();
    if (channels_ == 2) {
        float* left = planar[0];
        float* right = planar[1];
        for (std::int64_t i = 0; i < got; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
    } else {
        for (int c = 0; c < channels_; ++c) {
            float* out = planar[c];
            // With 3 channels, frame 2 of channel 1 is at 2 * 3 + 1 = 7.
            for (std::int64_t i = 0; i < got; ++i) out[i] = in[i * channels_ + c];
        }
    }
    return got;
}

void SoundReader::Seek(std::int64_t frame) {
    // Seeking to the current position succeeds even on a pipe.
    if (frame == position_) return;
    if (!seekable_ || sf_seek(file_->handle, frame, SEEK_SET) < 0)
        throw Failure("cannot seek in " + name_ + " to frame " + std::to_string(frame));
    // framesRead_ is left alone: it counts all frames delivered, while position_ is the place in
    // the file that CheckEnd relies on.
    position_ = frame;
}

} // namespace kwchost
