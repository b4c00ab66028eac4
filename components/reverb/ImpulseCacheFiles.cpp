/*
 * Stores reverb impulses and their spectra in numbered slot files and loads them back when the
 * stored settings equal the wanted ones. A write puts the encoded header or key first and the raw
 * little-endian floats after it into a temporary file, which is renamed over the slot at the very
 * end. A read decodes that header, matches it, derives each array size from it and compares the
 * total with the bytes left before allocating memory for samples. The arrays carry no counts of
 * their own, so writers and readers must agree on their order and on the size formulas. Each
 * failed check gives an empty result, which a caller can treat as a cache miss.
 */
#include "components/reverb/ImpulseCacheFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "components/common/LittleEndianBytes.h"
#include "components/common/ThreadRandom.h"
#include "dsp/core/FiniteSamples.h"

namespace kwc::components::impulsecache {
namespace {

using namespace kwc::components::bytes;

constexpr std::uint64_t kFloatBytes = 4;
// Floats converted per write or read call.
constexpr std::size_t kChunkFloats = 16384;

// NaN is never equal to anything, itself included.
bool Same(double a, double b) { return a == b; }

// An output file that becomes the slot only when it was written completely.
class ReplacingFile {
public:
    // The temporary name is the target plus process id, a counter and ".part", for example
    // "a3.tmp.4711.0.part". The id separates processes and the atomic counter separates writers
    // within one process. It lies beside the target, so the final rename stays within one
    // directory. If the open fails, fd_ stays -1 and Write and Commit return false.
    explicit ReplacingFile(const std::filesystem::path& target) : target_(target) {
        static std::atomic<unsigned> counter{0};
        std::string name = target.string();
        for (const std::string& part : {std::to_string(::getpid()), std::to_string(counter.fetch_add(1))})
            name.append(".").append(part);
        temporary_ = name.append(".part");
        // Created exclusively: a name planted by someone else is never written through.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    // Runs on every early return of the write functions: without a successful Commit the partial
    // file goes away and the slot keeps its former content.
    ~ReplacingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temporary_.c_str());
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Loops because write may take fewer bytes than asked. An interrupted call is repeated, and a
    // return of 0 counts as failure so the loop cannot spin. failed_ stays set, which makes a
    // later Commit refuse the file.
    bool Write(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (fd_ >= 0 && size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed_ = true;
                return false;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return fd_ >= 0 && !failed_;
    }

    bool WriteFloats(std::span<const float> values) {
        if constexpr (std::endian::native == std::endian::little) {
            return Write(values.data(), values.size_bytes());
        } else {
            // 16384 floats of 4 bytes make a 64 KiB stack buffer, converted and written piece by
            // piece.
            unsigned char chunk[kChunkFloats * kFloatBytes];
            for (std::size_t at = 0; at < values.size(); at += kChunkFloats) {
                const std::size_t n = std::min(kChunkFloats, values.size() - at);
                for (std::size_t i = 0; i < n; ++i) PutF32(chunk + kFloatBytes * i, values[at + i]);
                if (!Write(chunk, n * kFloatBytes)) return false;
            }
            return true;
        }
    }

    // The data is synced before the rename, so the slot's name does not come to refer to content
    // that has not reached the disk. fd_ is reset right after close to keep the destructor from
    // closing the descriptor twice. If the rename fails, committed_ stays false and the destructor
    // removes the temporary file.
    bool Commit() {
        if (fd_ < 0 || failed_) return false;
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!synced || !closed) return false;
        committed_ = ::rename(temporary_.c_str(), target_.c_str()) == 0;
        return committed_;
    }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
};

// Arrays go out back to back, without lengths or separators; ReadSet relies on all of them being
// equally long.
bool WriteSets(ReplacingFile& out, std::span<const std::span<const float>> arrays) {
    for (const auto& array : arrays)
        if (!out.WriteFloats(array)) return false;
    return true;
}

// Bytes left from the current position to the end, or nothing when the
// stream cannot tell.
std::optional<std::uint64_t> Remaining(std::FILE* file) {
    // Measures by seeking to the end and back. The original position must be restored because the
    // callers go on reading the samples from there.
    const long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(file);
    if (end < at || std::fseek(file, at, SEEK_SET) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(end - at);
}

bool ReadBytes(std::FILE* file, unsigned char* to, std::size_t size) {
    return std::fread(to, 1, size, file) == size;
}

// `count` floats, every one finite.
bool ReadFloats(std::FILE* file, std::vector<float>& to, std::uint64_t count) {
    // Allocates whatever `count` says, so callers compare the expected size with Remaining first;
    // otherwise a damaged length could request a huge buffer.
    to.resize(static_cast<std::size_t>(count));
    if (std::fread(to.data(), kFloatBytes, to.size(), file) != to.size()) return false;
    if constexpr (std::endian::native != std::endian::little)
        for (float& v : to) v = GetF32(reinterpret_cast<const unsigned char*>(&v));
    // A NaN fails this test because it is unequal to everything, so one bad sample rejects the
    // whole file.
    for (float v : to)
        if (dsp::FiniteOrSilence(v) != v) return false;
    return true;
}

// On failure the set is left partly filled; callers then drop the whole result.
bool ReadSet(std::FILE* file, std::vector<std::vector<float>>& set, std::size_t arrays, std::uint64_t n) {
    set.resize(arrays);
    for (auto& array : set)
        if (!ReadFloats(file, array, n)) return false;
    return true;
}

struct OpenedFile {
    // The error_code overload reports a missing or inaccessible path without throwing. Directories
    // and pipes are not opened, and `file` then stays null, which the readers accept as "nothing
    // there".
    explicit OpenedFile(const std::filesystem::path& path) {
        std::error_code error;
        if (!path.empty() && std::filesystem::is_regular_file(path, error)) file = std::fopen(path.c_str(), "rb");
    }
    ~OpenedFile() {
        if (file) std::fclose(file);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    std::FILE* file = nullptr;
};

} // namespace

// Folder, tag and number are joined as they are, so a separator has to come with the folder or the
// tag: "/tmp/", "rev" and 3 give "/tmp/rev3.tmp". The empty path returned for an empty folder is
// refused by the write functions and by OpenedFile.
std::filesystem::path SlotPath(const UTF16String& folder, const char* tag, int slot) {
    if (folder.empty()) return {};
    std::string name = zorcore::ToUTF8(folder);
    name.append(tag).append(std::to_string(slot)).append(".tmp");
    return std::filesystem::path(name);
}

std::array<int, kSlotCount> SearchOrder(int lastSlot) {
    // The second modulo handles negative input, since % keeps the sign in C++. If there were 4
    // slots, -1 would become -1 + 4 = 3 and the order 3, 0, 1, 2, visiting each slot once.
    const int first = ((lastSlot % kSlotCount) + kSlotCount) % kSlotCount;
    std::array<int, kSlotCount> order{};
    for (int i = 0; i < kSlotCount; ++i) order[static_cast<std::size_t>(i)] = (first + i) % kSlotCount;
    return order;
}

// Does not look at what the slots hold, so a write may replace an entry that is still usable.
int ChooseWriteSlot() { return ThreadRandom() % kSlotCount; }

std::size_t SpectraArrayCount(std::size_t channels, bool sumInputs) {
    // Two arrays per impulse channel. Two unsummed inputs have four impulse channels, hence 8; two
    // summed inputs give 4 and six inputs give 12.
    return (sumInputs || channels != 2) ? 2 * channels : 8;
}

// The smallest power of two that is at least twice the length: 44100 doubles to 88200 and becomes
// 131072. A length of 0 is treated as 1 and gives 2.
std::uint64_t SpectrumLength(std::uint64_t length) { return std::bit_ceil(std::max<std::uint64_t>(length, 1) * 2); }

// ---------------------------------------------------------------------------

ReverbHeaderBytes Encode(const ReverbHeader& h) {
    // Fields are placed at fixed offsets instead of copying the struct, which keeps compiler
    // padding and byte order out of the file. Bytes 65 to 71 are not assigned and stay zero.
    ReverbHeaderBytes b{};
    PutU32(&b[0], h.magic);
    PutU32(&b[4], h.headerSize);
    PutU32(&b[8], h.dataSize);
    PutU32(&b[12], h.length);
    PutU32(&b[16], h.version);
    PutI32(&b[20], h.sampleRate);
    // The order here is the file order: the five doubles land at 24, 32, 40, 48 and 56, where
    // DecodeReverbHeader looks for them.
    const double values[] = {h.decay, h.preDelay, h.perception, h.dry, h.wet};
    PutF64s(&b[24], values, 5);
    b[64] = h.sumInputs;
    PutF64(&b[72], h.diffusion);
    return b;
}

// Must mirror the offsets of Encode. It checks nothing; the caller supplies a full header and
// judges the values with Matches.
ReverbHeader DecodeReverbHeader(const unsigned char* b) {
    ReverbHeader h;
    h.magic = GetU32(b);
    h.headerSize = GetU32(b + 4);
    h.dataSize = GetU32(b + 8);
    h.length = GetU32(b + 12);
    h.version = GetU32(b + 16);
    h.sampleRate = GetI32(b + 20);
    h.decay = GetF64(b + 24);
    h.preDelay = GetF64(b + 32);
    h.perception = GetF64(b + 40);
    h.dry = GetF64(b + 48);
    h.wet = GetF64(b + 56);
    h.sumInputs = b[64];
    h.diffusion = GetF64(b + 72);
    return h;
}

bool Matches(const ReverbHeader& a, const ReverbHeader& b, bool compareDataSize) {
    auto valid = [](const ReverbHeader& h) {
        return h.magic == ReverbHeader::kMagic && h.headerSize == ReverbHeader::kSize &&
               h.version == ReverbHeader::kVersion;
    };
    // Dry and wet are stored but not compared, so a change of mix alone still finds the entry.
    // Length is left out too and checked by the reader itself. A NaN setting matches nothing.
    return valid(a) && valid(b) && a.sampleRate == b.sampleRate && Same(a.decay, b.decay) &&
           Same(a.preDelay, b.preDelay) && Same(a.perception, b.perception) && a.sumInputs == b.sumInputs &&
           Same(a.diffusion, b.diffusion) && (!compareDataSize || a.dataSize == b.dataSize);
}

FullReverbKeyBytes Encode(const FullReverbKey& k) {
    FullReverbKeyBytes b{};
    PutU32(&b[0], k.magic);
    PutI32(&b[4], k.length);
    // Between 8 and 136 there is room for 32 delays, and between 148 and 208 for 15 floats; larger
    // counts would run into the fields behind them.
    for (std::size_t i = 0; i < FullReverbKey::kDelayCount; ++i) PutI32(&b[8 + 4 * i], k.directDelays[i]);
    PutI32(&b[136], k.channels);
    PutI32(&b[140], k.reverbLength);
    PutI32(&b[144], k.preDelay);
    for (std::size_t i = 0; i < FullReverbKey::kValueCount; ++i) PutF32(&b[148 + 4 * i], k.values[i]);
    b[208] = k.sumInputs;
    b[209] = k.includeDirect;
    return b;
}

FullReverbKey DecodeFullReverbKey(const unsigned char* b) {
    FullReverbKey k;
    k.magic = GetU32(b);
    k.length = GetI32(b + 4);
    for (std::size_t i = 0; i < FullReverbKey::kDelayCount; ++i) k.directDelays[i] = GetI32(b + 8 + 4 * i);
    k.channels = GetI32(b + 136);
    k.reverbLength = GetI32(b + 140);
    k.preDelay = GetI32(b + 144);
    for (std::size_t i = 0; i < FullReverbKey::kValueCount; ++i) k.values[i] = GetF32(b + 148 + 4 * i);
    k.sumInputs = b[208];
    k.includeDirect = b[209];
    return k;
}

// The reader passes false for the last argument: it takes length and delays from the file and
// checks their ranges instead of expecting them in the wanted key.
bool Matches(const FullReverbKey& a, const FullReverbKey& b, bool compareLengthAndDelays) {
    if (a.magic != FullReverbKey::kMagic || b.magic != FullReverbKey::kMagic) return false;
    if (a.channels != b.channels || a.reverbLength != b.reverbLength || a.preDelay != b.preDelay ||
        a.sumInputs != b.sumInputs || a.includeDirect != b.includeDirect)
        return false;
    for (std::size_t i = 0; i < FullReverbKey::kValueCount; ++i)
        if (!Same(a.values[i], b.values[i])) return false;
    if (!compareLengthAndDelays) return true;
    if (a.length != b.length) return false;
    // Only delays of channels in use are compared. The clamp keeps the index within the array even
    // for a negative or oversized channel count.
    const auto delays = static_cast<std::size_t>(std::clamp<std::int32_t>(a.channels, 0, FullReverbKey::kDelayCount));
    for (std::size_t i = 0; i < delays; ++i)
        if (a.directDelays[i] != b.directDelays[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------

bool WriteReverbFile(const std::filesystem::path& path, const ReverbHeader& header, std::span<const float> impulse,
                     std::span<const std::span<const float>> spectra) {
    if (path.empty()) return false;
    ReplacingFile out(path);
    const ReverbHeaderBytes bytes = Encode(header);
    // The chain stops at the first failure, so Commit is reached only after every part was
    // written.
    return out.Write(bytes.data(), bytes.size()) && out.WriteFloats(impulse) && WriteSets(out, spectra) &&
           out.Commit();
}

bool WriteFullReverbFile(const std::filesystem::path& path, const FullReverbKey& key, std::span<const float> early,
                         std::span<const float> reverb, std::span<const std::span<const float>> reverbSpectra,
                         std::span<const std::span<const float>> earlySpectra) {
    if (path.empty()) return false;
    ReplacingFile out(path);
    const FullReverbKeyBytes bytes = Encode(key);
    // Early samples come before reverb samples, but reverb spectra come before early spectra.
    // ReadFullReverbFile depends on exactly this order.
    return out.Write(bytes.data(), bytes.size()) && out.WriteFloats(early) && out.WriteFloats(reverb) &&
           WriteSets(out, reverbSpectra) && WriteSets(out, earlySpectra) && out.Commit();
}

std::optional<ReverbImpulse> ReadReverbFile(std::FILE* file, const ReverbHeader& wanted, std::size_t channels,
                                            std::uint32_t impulseChannels) {
    if (!file || channels == 0 || impulseChannels == 0 || impulseChannels > kMaxImpulseChannels) return std::nullopt;
    ReverbHeaderBytes bytes{};
    if (!ReadBytes(file, bytes.data(), bytes.size())) return std::nullopt;
    ReverbImpulse result;
    result.header = DecodeReverbHeader(bytes.data());
    const ReverbHeader& h = result.header;
    if (!Matches(h, wanted, false) || h.length == 0 || h.length != wanted.length) return std::nullopt;
    // Widened to 64 bits before multiplying, so a large length from the file cannot wrap in 32
    // bits.
    const std::uint64_t samples = std::uint64_t{impulseChannels} * h.length;
    // The stored data size covers the impulse samples alone, not the spectra.
    if (std::uint64_t{h.dataSize} != samples * kFloatBytes) return std::nullopt;
    const std::uint64_t n = SpectrumLength(h.length);
    const std::size_t arrays = SpectraArrayCount(channels, h.sumInputs != 0);
    const auto remaining = Remaining(file);
    // Exact equality rejects both truncated files and trailing bytes. With two summed inputs, two
    // impulse channels and length 1000 there are 2000 samples and 4 spectra of 2048 floats: 10192
    // floats, or 40768 bytes.
    if (!remaining || *remaining != (samples + arrays * n) * kFloatBytes) return std::nullopt;
    if (!ReadFloats(file, result.impulse, samples) || !ReadSet(file, result.spectra, arrays, n)) return std::nullopt;
    return result;
}

std::optional<ReverbImpulse> ReadReverbFile(const std::filesystem::path& path, const ReverbHeader& wanted,
                                            std::size_t channels, std::uint32_t impulseChannels) {
    OpenedFile opened(path);
    return ReadReverbFile(opened.file, wanted, channels, impulseChannels);
}

std::optional<FullReverbImpulse> ReadFullReverbFile(std::FILE* file, const FullReverbKey& wanted,
                                                    std::size_t channels, std::int32_t maxLength) {
    if (!file || channels == 0) return std::nullopt;
    FullReverbKeyBytes bytes{};
    if (!ReadBytes(file, bytes.data(), bytes.size())) return std::nullopt;
    FullReverbImpulse result;
    result.key = DecodeFullReverbKey(bytes.data());
    const FullReverbKey& k = result.key;
    // The length is taken from the file, so maxLength bounds it before any size is derived from
    // it.
    if (!Matches(k, wanted, false) || k.length < 1 || k.length > maxLength) return std::nullopt;
    if (k.channels < 1 || static_cast<std::uint32_t>(k.channels) > kMaxImpulseChannels) return std::nullopt;
    const auto c = static_cast<std::size_t>(k.channels);
    // Delays in use must fall inside the impulse and the unused ones must be zero. For 2 channels
    // and length 1000, entries 0 and 1 may be 0 to 999 and the rest must be 0.
    for (std::size_t i = 0; i < FullReverbKey::kDelayCount; ++i) {
        const std::int32_t delay = k.directDelays[i];
        if (i < c ? (delay < 0 || delay >= k.length) : delay != 0) return std::nullopt;
    }
    const std::uint64_t samples = std::uint64_t{c} * static_cast<std::uint64_t>(k.length);
    const std::uint64_t n = SpectrumLength(static_cast<std::uint64_t>(k.length));
    const std::size_t arrays = SpectraArrayCount(channels, k.sumInputs != 0);
    const auto remaining = Remaining(file);
    // Both impulses and both sets count, hence the factors of two. Two summed inputs with two
    // impulse channels at length 1000 need 4000 + 16384 = 20384 floats, or 81536 bytes.
    if (!remaining || *remaining != (2 * samples + 2 * arrays * n) * kFloatBytes) return std::nullopt;
    if (!ReadFloats(file, result.early, samples) || !ReadFloats(file, result.reverb, samples) ||
        !ReadSet(file, result.reverbSpectra, arrays, n) || !ReadSet(file, result.earlySpectra, arrays, n))
        return std::nullopt;
    return result;
}

std::optional<FullReverbImpulse> ReadFullReverbFile(const std::filesystem::path& path, const FullReverbKey& wanted,
                                                    std::size_t channels, std::int32_t maxLength) {
    // Closes the file on return. A file that cannot be opened gives the same empty result as one
    // that does not match.
    OpenedFile opened(path);
    return ReadFullReverbFile(opened.file, wanted, channels, maxLength);
}

} // namespace kwc::components::impulsecache
