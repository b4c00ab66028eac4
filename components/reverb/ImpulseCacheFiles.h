#pragma once
// The files in which Reverb and Full Reverb keep the impulses they have
// calculated, so that a later instance with the same settings loads an
// impulse instead of synthesizing it again.
//
// Each component type has ten slots in the library's temporary folder, named
// folder + tag + slot digit + ".tmp". A file holds a key (everything the
// impulse depends on) followed by the impulse samples and their spectra, all
// little-endian. Files are replaced whole: a writer fills a temporary file
// beside the slot and renames it into place, so that a reader, in this process
// or another, sees either the old file or the new one and never a mix. A
// reader accepts a file only when every field is in bounds, its size is
// exactly what its key implies and every sample is finite; anything else is
// passed over and the impulse in memory stays as it was. Without a folder
// nothing is cached.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "framework/Types.h"

namespace kwc::components::impulsecache {

inline constexpr int kSlotCount = 10;
inline constexpr const char* kReverbTag = "KwfxReverb";
inline constexpr const char* kFullReverbTag = "KwfxFullReverb";
// The widest impulse a file may describe, in channels.
inline constexpr std::uint32_t kMaxImpulseChannels = 34;

// The file of `slot`: the folder exactly as given, then tag, digit and
// ".tmp". Empty when the folder is empty: there is no cache then.
std::filesystem::path SlotPath(const UTF16String& folder, const char* tag, int slot);

// The slots in the order a search visits them, starting at the last one used.
std::array<int, kSlotCount> SearchOrder(int lastSlot);
// A slot for the next write, drawn from the calling thread's rand().
int ChooseWriteSlot();

// Arrays of N floats in one spectra set for `channels` channels: a real and
// an imaginary array per channel, and for stereo without summed inputs the
// four cross spectra between the two channels' own.
std::size_t SpectraArrayCount(std::size_t channels, bool sumInputs);

// FFT size of an impulse of `length` samples (the convolution's geometry).
std::uint64_t SpectrumLength(std::uint64_t length);

// ---------------------------------------------------------------------------
// Reverb: an 80-byte header.
struct ReverbHeader {
    static constexpr std::uint32_t kMagic = 0x44332214u;
    static constexpr std::uint32_t kSize = 80;
    static constexpr std::uint32_t kVersion = 2;

    std::uint32_t magic = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t dataSize = 0; // impulse bytes: channels * length * 4
    std::uint32_t length = 0;
    std::uint32_t version = 0;
    std::int32_t sampleRate = 0;
    double decay = 0.0;
    double preDelay = 0.0;
    double perception = 0.0;
    double dry = 0.0;
    double wet = 0.0;
    std::uint8_t sumInputs = 0;
    double diffusion = 0.0;

    bool operator==(const ReverbHeader&) const = default;
};
using ReverbHeaderBytes = std::array<unsigned char, ReverbHeader::kSize>;

ReverbHeaderBytes Encode(const ReverbHeader& header);
ReverbHeader DecodeReverbHeader(const unsigned char* bytes);
// Same impulse: magic, size and version right, the same rate, Decay,
// Pre-Delay, Perception, Sum Inputs and Diffusion (a NaN never matches). The
// output levels and the length never count; the data size counts when asked
// (against the key kept in memory, where a change of channels must tell).
bool Matches(const ReverbHeader& a, const ReverbHeader& b, bool compareDataSize);

struct ReverbImpulse {
    ReverbHeader header;
    std::vector<float> impulse; // header.length frames of interleaved impulse channels
    std::vector<std::vector<float>> spectra; // in file order, N floats each
};

// ---------------------------------------------------------------------------
// Full Reverb: a 212-byte key.
struct FullReverbKey {
    static constexpr std::uint32_t kMagic = 0x4433221Au;
    static constexpr std::uint32_t kSize = 212;
    static constexpr std::size_t kDelayCount = 32;
    // Sample rate, Room Size, Dimension, Left/Right Location, the seven
    // coloration values, Diffusion, Perception, Coloration Decay and the early
    // reflections' high-pass cutoff, in file order.
    static constexpr std::size_t kValueCount = 15;

    std::uint32_t magic = 0;
    std::int32_t length = 0;
    std::array<std::int32_t, kDelayCount> directDelays{};
    std::int32_t channels = 0;
    std::int32_t reverbLength = 0;
    std::int32_t preDelay = 0;
    std::array<float, kValueCount> values{};
    std::uint8_t sumInputs = 0;
    std::uint8_t includeDirect = 0;

    bool operator==(const FullReverbKey&) const = default;
};
using FullReverbKeyBytes = std::array<unsigned char, FullReverbKey::kSize>;

FullReverbKeyBytes Encode(const FullReverbKey& key);
FullReverbKey DecodeFullReverbKey(const unsigned char* bytes);
// Same impulse: magic, channels, lengths, the fifteen values and both flags
// (a NaN never matches); against the kept key also the length and the first
// `channels` direct-sound delays.
bool Matches(const FullReverbKey& a, const FullReverbKey& b, bool compareLengthAndDelays);

struct FullReverbImpulse {
    FullReverbKey key;
    std::vector<float> early;  // key.length frames of interleaved impulse channels
    std::vector<float> reverb; // the same layout
    std::vector<std::vector<float>> reverbSpectra;
    std::vector<std::vector<float>> earlySpectra;
};

// ---------------------------------------------------------------------------
// Writing. The slot is replaced whole or not at all; false (with nothing
// left behind) when the folder cannot take the file.
bool WriteReverbFile(const std::filesystem::path& path, const ReverbHeader& header, std::span<const float> impulse,
                     std::span<const std::span<const float>> spectra);
bool WriteFullReverbFile(const std::filesystem::path& path, const FullReverbKey& key, std::span<const float> early,
                         std::span<const float> reverb, std::span<const std::span<const float>> reverbSpectra,
                         std::span<const std::span<const float>> earlySpectra);

// ---------------------------------------------------------------------------
// Reading. A file is taken only when its key matches `wanted` (the file rule)
// and its whole layout is what the key implies:
// - Reverb: the length `wanted` carries, `impulseChannels` channels of data
//   (the data size agrees), and a spectra set for `channels` channels laid
//   out by the file's Sum Inputs byte;
// - Full Reverb: 1 <= length <= maxLength, the channels of `wanted`, direct
//   delays within the impulse, and two spectra sets for `channels` channels;
// - the file ends exactly after the last array, and every sample is finite.
// Memory is allocated only after the size check, so never more than the
// file's length justifies.
std::optional<ReverbImpulse> ReadReverbFile(std::FILE* file, const ReverbHeader& wanted, std::size_t channels,
                                            std::uint32_t impulseChannels);
std::optional<ReverbImpulse> ReadReverbFile(const std::filesystem::path& path, const ReverbHeader& wanted,
                                            std::size_t channels, std::uint32_t impulseChannels);
std::optional<FullReverbImpulse> ReadFullReverbFile(std::FILE* file, const FullReverbKey& wanted,
                                                    std::size_t channels, std::int32_t maxLength);
std::optional<FullReverbImpulse> ReadFullReverbFile(const std::filesystem::path& path, const FullReverbKey& wanted,
                                                    std::size_t channels, std::int32_t maxLength);

} // namespace kwc::components::impulsecache
