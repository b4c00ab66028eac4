/*
 * Writes planar float audio to a file or standard output in the format the path's extension
 * selects. SoundWriter picks one of two encoders: RawEncoder builds WAV and AU bytes itself, and
 * SndfileEncoder leaves the other containers to libsndfile but routes its output through the same
 * Destination class. Each Write converts a block, adds to the count of clipped samples and
 * advances the frame total. Commit must come after the last Write, because it passes that total on
 * to settle the header and finish the destination.
 */
#include "SoundWriter.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Destination.h"
#include "Failure.h"

namespace kwchost {

namespace {

enum class Container { kWav, kAu, kFlac, kAiff, kOgg, kCaf };

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// beyond ASCII can have as plain char.
std::string Lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An extension not listed here, or none, means WAV.
Container ContainerFor(const std::string& path) {
    const std::string name = Lowercase(path);
    if (EndsWith(name, ".flac")) return Container::kFlac;
    if (EndsWith(name, ".ogg")) return Container::kOgg;
    if (EndsWith(name, ".aif") || EndsWith(name, ".aiff")) return Container::kAiff;
    if (EndsWith(name, ".au") || EndsWith(name, ".snd")) return Container::kAu;
    if (EndsWith(name, ".caf")) return Container::kCaf;
    return Container::kWav;
}


// Stores the low 16 bits, so negative samples go out in two's complement: -2 arrives as 0xfffffffe
// and becomes fe ff, or ff fe when big-endian.
void Put16(unsigned char* p, std::uint32_t v, bool big) {
    if (big) {
        p[0] = static_cast<unsigned char>(v >> 8);
        p[1] = static_cast<unsigned char>(v);
    } else {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    }
}

void Put32(unsigned char* p, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

// Full scale of an integer format, and the conversion with clipping.
template <int kBits>
std::int32_t ToInteger(float x, std::int64_t& clipped) {
    // For 16 bits the scale is 32768 and the top value 32767. So 0.5 gives 16384 and -1.0 gives
    // -32768 exactly, while 1.0 lands on 32768, one too high, and is clipped to 32767 and counted.
    constexpr float kScale = static_cast<float>(1 << (kBits - 1));
    constexpr float kMax = kScale - 1.0f;
    const float v = x * kScale;
    if (v >= -kScale && v <= kMax) return static_cast<std::int32_t>(std::lrint(v));
    // NaN fails both comparisons above; it becomes silence and is not counted as clipped.
    if (std::isnan(v)) return 0;
    ++clipped;
    return v > 0 ? static_cast<std::int32_t>(kMax) : static_cast<std::int32_t>(-kScale);
}

} // namespace

int BytesPerSample(SampleFormat format) {
    switch (format) {
    case SampleFormat::kPcm16: return 2;
    case SampleFormat::kPcm24: return 3;
    default: return 4;
    }
}

// Interleaves and converts in one pass and answers how many samples were clipped. `out` must hold
// frames * channels * BytesPerSample(format) bytes.
std::int64_t EncodeSamples(const float* const* planar, int channels, std::int64_t frames, SampleFormat format,
                           bool bigEndian, unsigned char* out) {
    std::int64_t clipped = 0;
    if (format == SampleFormat::kFloat32 && !bigEndian) {
        // Native floats: `out` is float-aligned storage of the caller's.
        auto* f = reinterpret_cast<float*>(out);
        if (channels == 2) {
            const float* __restrict left = planar[0];
            const float* __restrict right = planar[1];
            for (std::int64_t i = 0; i < frames; ++i) {
                f[2 * i] = left[i];
                f[2 * i + 1] = right[i];
            }
        } else {
            for (int c = 0; c < channels; ++c)
                for (std::int64_t i = 0; i < frames; ++i) f[i * channels + c] = planar[c][i];
        }
        // Floats are stored unchanged, even beyond full scale, so nothing can clip.
        return 0;
    }
    const int bytes = BytesPerSample(format);
    for (int c = 0; c < channels; ++c) {
        const float* in = planar[c];
        // Each channel is written in its own sweep, starting at its slot in the first frame and
        // stepping by whole frames. In 24-bit stereo the right channel starts at byte 3 and moves
        // on by 6.
        unsigned char* p = out + static_cast<std::size_t>(c) * bytes;
        const std::size_t stride = static_cast<std::size_t>(channels) * bytes;
        for (std::int64_t i = 0; i < frames; ++i, p += stride) {
            switch (format) {
            case SampleFormat::kPcm16:
                Put16(p, static_cast<std::uint32_t>(ToInteger<16>(in[i], clipped)), bigEndian);
                break;
            case SampleFormat::kPcm24: {
                const auto v = static_cast<std::uint32_t>(ToInteger<24>(in[i], clipped));
                // Keeps the low three bytes of the 32-bit value, which is the two's complement
                // form of a 24-bit sample.
                for (int b = 0; b < 3; ++b) p[bigEndian ? 2 - b : b] = static_cast<unsigned char>(v >> (8 * b));
                break;
            }
            case SampleFormat::kFloat32: {
                std::uint32_t v;
                // Copies the bit pattern, so that the float's bytes can be put in big-endian order
                // without converting its value.
                std::memcpy(&v, &in[i], 4);
                Put32(p, v, bigEndian);
                break;
            }
            }
        }
    }
    return clipped;
}

// What SoundWriter needs of a format. Write adds to `clipped` rather than setting it, and Finish
// gets the total number of frames written and is called once, after the last Write.
class SoundWriter::Encoder {
public:
    virtual ~Encoder() = default;
    virtual void Write(const float* const* planar, std::int64_t frames, std::int64_t& clipped) = 0;
    virtual void Finish(std::int64_t frames) = 0;
    virtual std::string Kind() const = 0;
};

namespace {

// WAV and AU, written directly: the two formats a pipe can carry.
class RawEncoder : public SoundWriter::Encoder {
public:
    RawEncoder(const std::string& path, Container container, int rate, int channels, SampleFormat format,
               std::int64_t knownFrames, std::string& name)
        : out_(path, name), au_(container == Container::kAu), channels_(channels), format_(format),
          frameBytes_(static_cast<std::int64_t>(channels) * BytesPerSample(format)), knownFrames_(knownFrames) {
        // Seekability comes first because it can still turn WAV into AU, and that choice then
        // decides the size limit, the byte order and the header.
        seekable_ = out_.Seekable();
        // A pipe needs the length before the audio: WAV only when it is known.
        if (!seekable_ && !au_ && knownFrames_ < 0) au_ = true;
        // A known length that cannot fit is refused here, before any audio has been processed for
        // it.
        if (!au_ && knownFrames_ >= 0 && !FitsWav(knownFrames_))
            throw Failure(name + " would hold more than a WAV file can (4 GiB); write .caf instead");
        if (knownFrames_ >= 0) out_.CheckRoomFor(knownFrames_ * frameBytes_);
        // The header goes out with the first audio.
        header_ = au_ ? AuHeader(rate, knownFrames_) : WavHeader(rate, knownFrames_ < 0 ? 0 : knownFrames_);
    }

    void Write(const float* const* planar, std::int64_t frames, std::int64_t& clipped) override {
        if (frames <= 0) return;
        // With no length known in advance, the limit has to be checked on each block before it is
        // written. In 32-bit float stereo, at 8 bytes a frame, the last total that fits is
        // 536870901 frames.
        if (!au_ && !FitsWav(written_ + frames)) out_.Fail(EFBIG);
        buffer_.resize(static_cast<std::size_t>(frames * frameBytes_));
        clipped += EncodeSamples(planar, channels_, frames, format_, au_, buffer_.data());
        // An empty header_ means that it has already gone out; the first block sends both
        // together.
        if (header_.empty()) {
            out_.WriteAll(buffer_.data(), buffer_.size());
        } else {
            out_.WriteAll(header_, buffer_.data(), buffer_.size());
            header_.clear();
        }
        written_ += frames;
    }

    void Finish(std::int64_t frames) override {
        // No audio ever arrived, so the header is still waiting; writing it now makes an empty
        // output a valid file.
        if (!header_.empty()) out_.WriteAll(header_.data(), header_.size());
        // A pipe cannot be rewound to correct the header, so a wrong announced length has to be an
        // error.
        if (knownFrames_ >= 0 && frames != knownFrames_ && !seekable_)
            throw Failure("the output holds " + std::to_string(frames) + " frames, not the " +
                          std::to_string(knownFrames_) + " its header announced");
        // An unknown length is -1 and so always differs, which means the header is rewritten with
        // the real count. The new one is as long as the old, since its size depends only on
        // container, format and channel count, and so it covers the old one exactly.
        if (seekable_ && frames != knownFrames_) {
            const std::vector<unsigned char> header =
                au_ ? AuHeader(sampleRate(), frames) : WavHeader(sampleRate(), frames);
            out_.WriteAt(header.data(), header.size(), 0);
        }
        out_.Finish();
    }

    std::string Kind() const override { return au_ ? "AU" : "WAV"; }

private:
    int sampleRate() const { return rate_; }
    // Sizes in a WAV file are 32-bit, and the RIFF size counts header bytes as well as audio,
    // hence the room added.
    bool FitsWav(std::int64_t frames) const {
        return frames * frameBytes_ + static_cast<std::int64_t>(kWavHeaderRoom) <= 0xffffffffLL;
    }

    // The largest header WavHeader builds: 12 for RIFF and WAVE, 48 for an extensible fmt chunk,
    // 12 for fact and 8 for the data chunk's head.
    static constexpr int kWavHeaderRoom = 80;

    // Builds the complete header for `frames` frames; callers make sure with FitsWav that the
    // sizes fit 32 bits.
    std::vector<unsigned char> WavHeader(int rate, std::int64_t frames) {
        // Both header builders remember the rate, because Finish needs it again to rebuild the
        // header.
        rate_ = rate;
        const bool isFloat = format_ == SampleFormat::kFloat32;
        const bool extensible = channels_ > 2;
        const int bits = BytesPerSample(format_) * 8;
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * frameBytes_);
        // Plain PCM takes 16 bytes, float adds an empty extension's 2-byte size, and more than two
        // channels need the 40-byte extensible form.
        const std::uint32_t fmtBytes = extensible ? 40 : (isFloat ? 18 : 16);
        const bool fact = isFloat;
        // Counts everything after the size field itself. For 1000 frames of 16-bit stereo that is
        // 4 + 24 + 0 + 8 + 4000 = 4036, in a file of 4044 bytes.
        const std::uint32_t riffBytes = 4 + (8 + fmtBytes) + (fact ? 12 : 0) + 8 + dataBytes;
        std::vector<unsigned char> h;
        auto tag = [&h](const char* t) {
            for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(t[i]));
        };
        auto u32 = [&h](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        auto u16 = [&h](std::uint32_t v) {
            for (int i = 0; i < 2; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        tag("RIFF");
        u32(riffBytes);
        tag("WAVE");
        tag("fmt ");
        u32(fmtBytes);
        u16(extensible ? 0xfffe : (isFloat ? 3 : 1));
        u16(static_cast<std::uint32_t>(channels_));
        u32(static_cast<std::uint32_t>(rate));
        u32(static_cast<std::uint32_t>(rate * frameBytes_));
        u16(static_cast<std::uint32_t>(frameBytes_));
        u16(static_cast<std::uint32_t>(bits));
        if (extensible) {
            // The size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and
            // 16 of subtype.
            u16(22);
            u16(static_cast<std::uint32_t>(bits));
            // Assigns the first speaker positions in order, so 6 channels give 0x3f. Beyond 18
            // channels the mask is 0, which assigns none.
            u32(channels_ <= 18 ? (1u << channels_) - 1u : 0u);
            // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT
            u32(isFloat ? 3 : 1);
            // Completes the 16-byte subtype, whose first four bytes have just been written.
            for (unsigned char b : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71})
                h.push_back(b);
        } else if (isFloat) {
            u16(0);
        }
        if (fact) {
            tag("fact");
            u32(4);
            u32(static_cast<std::uint32_t>(std::min<std::int64_t>(frames, 0xffffffffLL)));
        }
        tag("data");
        u32(dataBytes);
        return h;
    }

    std::vector<unsigned char> AuHeader(int rate, std::int64_t frames) {
        rate_ = rate;
        const std::int64_t bytes = frames < 0 ? -1 : frames * frameBytes_;
        // All ones is AU's marker for an unknown size. It serves for a stream of unknown length
        // and for audio too long for the 32-bit field, so AU needs no counterpart to FitsWav.
        const std::uint32_t size = bytes < 0 || bytes >= 0xffffffffLL ? 0xffffffffu : static_cast<std::uint32_t>(bytes);
        const std::uint32_t encoding = format_ == SampleFormat::kPcm16 ? 3 : format_ == SampleFormat::kPcm24 ? 4 : 6;
        // 24 bytes of fields and 4 of (empty) annotation, as most readers expect.
        std::vector<unsigned char> h(28, 0);
        std::memcpy(h.data(), ".snd", 4);
        // The offset at which the audio starts, so it must match the size of `h`. AU fields are
        // big-endian, as are the samples Write produces when au_ is set.
        Put32(&h[4], 28, true);
        Put32(&h[8], size, true);
        Put32(&h[12], encoding, true);
        Put32(&h[16], static_cast<std::uint32_t>(rate), true);
        Put32(&h[20], static_cast<std::uint32_t>(channels_), true);
        return h;
    }

    Destination out_;
    bool au_;
    bool seekable_ = false;
    const int channels_;
    const SampleFormat format_;
    const std::int64_t frameBytes_;
    // -1 when the length is not known in advance.
    const std::int64_t knownFrames_;
    int rate_ = 0;
    std::int64_t written_ = 0;
    // Holds the header until it has been written, then stays empty.
    std::vector<unsigned char> header_;
    std::vector<unsigned char> buffer_;
};

// FLAC, AIFF, Ogg Vorbis and CAF through libsndfile, on our own descriptor so
// that every write is checked.
class SndfileEncoder : public SoundWriter::Encoder {
public:
    SndfileEncoder(const std::string& path, Container container, int rate, int channels, SampleFormat format,
                   std::string& name)
        : out_(path, name), channels_(channels), format_(format), container_(container) {
        // libsndfile goes back to fill in lengths in such containers, so the destination has to be
        // seekable.
        if (!out_.Seekable()) throw Failure("cannot write this format to a pipe or a device; use .wav or .au");
        int major = SF_FORMAT_WAV;
        int minor = format == SampleFormat::kPcm16 ? SF_FORMAT_PCM_16
                    : format == SampleFormat::kPcm24 ? SF_FORMAT_PCM_24
                                                     : SF_FORMAT_FLOAT;
        switch (container) {
        case Container::kFlac:
            major = SF_FORMAT_FLAC;
            if (minor == SF_FORMAT_FLOAT) throw Failure("FLAC holds integer samples only: give --bits 16 or 24");
            break;
        case Container::kOgg:
            major = SF_FORMAT_OGG;
            // 32-bit float is what stands for no chosen bit depth here; the Vorbis encoder takes
            // floats anyway.
            if (format != SampleFormat::kFloat32) throw Failure("Ogg Vorbis has no bit depth: leave out --bits");
            minor = SF_FORMAT_VORBIS;
            break;
        case Container::kAiff: major = SF_FORMAT_AIFF; break;
        case Container::kCaf: major = SF_FORMAT_CAF; break;
        // Not reached for WAV or AU, which SoundWriter gives to RawEncoder.
        default: break;
        }
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = major | minor;
        if (!sf_format_check(&info)) throw Failure("cannot write " + name + " with " + std::to_string(channels) +
                                                   " channels at " + std::to_string(rate) + " Hz in this format");
        // The callbacks receive this object as `self`, so it must stay at one address while the
        // file is open. They have to be set before sf_open_virtual, which may already call them.
        io_.get_filelen = [](void* self) -> sf_count_t {
            struct stat st {};
            return ::fstat(static_cast<SndfileEncoder*>(self)->out_.Fd(), &st) == 0 ? st.st_size : -1;
        };
        io_.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
            return ::lseek(static_cast<SndfileEncoder*>(self)->out_.Fd(), offset, whence);
        };
        io_.read = [](void* ptr, sf_count_t count, void* self) -> sf_count_t {
            const ssize_t n = ::read(static_cast<SndfileEncoder*>(self)->out_.Fd(), ptr, static_cast<size_t>(count));
            return n < 0 ? 0 : n;
        };
        io_.write = [](const void* ptr, sf_count_t count, void* self) -> sf_count_t {
            auto* me = static_cast<SndfileEncoder*>(self);
            // After one failed write the rest are refused, so error_ keeps the first cause.
            if (me->error_ != 0) return 0;
            try {
                me->out_.WriteAll(ptr, static_cast<std::size_t>(count));
            } catch (const Failure&) {
                // An exception must not pass through libsndfile's C code, so the cause is stored
                // and the write reports 0 bytes. Check turns it back into a failure once the
                // library has returned.
                me->error_ = me->out_.LastError() != 0 ? me->out_.LastError() : EIO;
                return 0;
            }
            return count;
        };
        io_.tell = [](void* self) -> sf_count_t {
            return ::lseek(static_cast<SndfileEncoder*>(self)->out_.Fd(), 0, SEEK_CUR);
        };
        file_ = sf_open_virtual(&io_, SFM_WRITE, &info, this);
        if (!file_) throw Failure("cannot write " + name + ": " + sf_strerror(nullptr));
        if (container == Container::kOgg) {
            // On libsndfile's scale from 0 to 1; it has to be set before the first audio is
            // written.
            double quality = 0.6;
            sf_command(file_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
        }
    }

    // Closes the file when Finish was never reached. Closing can still write, which works because
    // out_ and io_ are destroyed only after this body.
    ~SndfileEncoder() override {
        if (file_) sf_close(file_);
    }

    void Write(const float* const* planar, std::int64_t frames, std::int64_t& clipped) override {
        if (frames <= 0) return;
        const std::size_t samples = static_cast<std::size_t>(frames * channels_);
        sf_count_t put = 0;
        if (format_ == SampleFormat::kFloat32) {
            floats_.resize(samples);
            // EncodeSamples only interleaves here, into storage that really is an array of floats,
            // as its direct path requires.
            EncodeSamples(planar, channels_, frames, format_, false, reinterpret_cast<unsigned char*>(floats_.data()));
            put = sf_writef_float(file_, floats_.data(), frames);
        } else {
            // Our own clipping and rounding, handed over as left-aligned 32-bit integers.
            ints_.resize(samples);
            // Moves the sample to the top of 32 bits, where libsndfile takes the bits it keeps: a
            // 16-bit 1 becomes 65536, a 24-bit 1 becomes 256.
            const int shift = format_ == SampleFormat::kPcm16 ? 16 : 8;
            for (int c = 0; c < channels_; ++c)
                for (std::int64_t i = 0; i < frames; ++i) {
                    const std::int32_t v = format_ == SampleFormat::kPcm16 ? ToInteger<16>(planar[c][i], clipped)
                                                                           : ToInteger<24>(planar[c][i], clipped);
                    // The shift is done unsigned, so a negative sample keeps its bit pattern: a
                    // 16-bit -1 becomes 0xffff0000.
                    ints_[static_cast<std::size_t>(i * channels_ + c)] =
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift);
                }
            put = sf_writef_int(file_, ints_.data(), frames);
        }
        Check(put == frames);
    }

    // The frame total is not needed, as libsndfile keeps its own count. Closing may still write
    // data and the final header, so it must come before out_.Finish().
    void Finish(std::int64_t) override {
        const int closed = sf_close(file_);
        // Cleared before the check, so that a throw does not make the destructor close the file a
        // second time.
        file_ = nullptr;
        Check(closed == 0);
        out_.Finish();
    }

    std::string Kind() const override {
        switch (container_) {
        case Container::kFlac: return "FLAC";
        case Container::kOgg: return "Ogg Vorbis";
        case Container::kAiff: return "AIFF";
        case Container::kCaf: return "CAF";
        default: return "WAV";
        }
    }

private:
    // The stored system error comes first, because libsndfile would only report its consequence, a
    // short write.
    void Check(bool ok) {
        if (error_ != 0) out_.Fail(error_);
        if (!ok) throw Failure("encoding the output failed: " + std::string(sf_strerror(file_)));
    }

    Destination out_;
    const int channels_;
    const SampleFormat format_;
    const Container container_;
    SF_VIRTUAL_IO io_{};
    SNDFILE* file_ = nullptr;
    // The errno of the first failed write, or 0 while none has failed.
    int error_ = 0;
    std::vector<float> floats_;
    std::vector<std::int32_t> ints_;
};

} // namespace

SoundWriter::SoundWriter(const std::string& path, int sampleRate, int channels, SampleFormat format,
                         std::int64_t knownFrames)
    : standardOutput_(path == "-"), sampleRate_(sampleRate), channels_(channels) {
    // Checked before an encoder is made, so the frame size is never 0.
    if (channels <= 0) throw Failure("nothing to write to '" + path + "': the output has no channels");
    const Container container = standardOutput_ ? Container::kWav : ContainerFor(path);
    if (container == Container::kWav || container == Container::kAu)
        encoder_ = std::make_unique<RawEncoder>(path, container, sampleRate, channels, format, knownFrames, name_);
    else
        encoder_ = std::make_unique<SndfileEncoder>(path, container, sampleRate, channels, format, name_);
    format_ = format;
}

// Defined here, where Encoder is a complete type that unique_ptr can delete.
SoundWriter::~SoundWriter() = default;

void SoundWriter::Write(const float* const* planar, std::int64_t frames) {
    encoder_->Write(planar, frames, clipped_);
    // Both encoders ignore a count of 0 or less, so the total must not shrink for one either.
    frames_ += std::max<std::int64_t>(frames, 0);
}

void SoundWriter::Commit() { encoder_->Finish(frames_); }

std::string SoundWriter::Description() const {
    const std::string depth = format_ == SampleFormat::kPcm16   ? "16-bit"
                              : format_ == SampleFormat::kPcm24 ? "24-bit"
                                                                : "32-bit float";
    // Asks the encoder rather than the path, since a WAV request to a pipe may have become AU. The
    // result reads like "24-bit FLAC", while Ogg Vorbis has no bit depth to name.
    const std::string container = encoder_->Kind();
    return container == "Ogg Vorbis" ? container : depth + " " + container;
}

} // namespace kwchost
