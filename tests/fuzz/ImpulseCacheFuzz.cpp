// Arbitrary bytes as an impulse cache file of either layout: the 80-byte
// Reverb header or the 212-byte Full Reverb key, each followed by impulses
// and spectra. The reader is asked for the settings the bytes themselves
// carry, so that a well-formed key gets as far as the data; two reserved
// bytes choose the channel layout asked for.
//
// Invariants, for every input:
// - nothing is read beyond the bytes and nothing undefined happens (ASan, UBSan);
// - an accepted file was exactly as long as its key says: the arrays read
//   hold every byte after the key and no more, so memory never exceeds what
//   the file's length justifies;
// - every accepted sample is finite, and the accepted key matches the one asked for;
// - an accepted file written again reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzCheck.h"
#include "components/reverb/ImpulseCacheFiles.h"

namespace {

namespace cache = kwc::components::impulsecache;

struct MemoryFile {
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : file(size ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr) {}
    ~MemoryFile() {
        if (file) std::fclose(file);
    }
    std::FILE* file;
};

std::uint64_t Floats(const std::vector<std::vector<float>>& arrays) {
    std::uint64_t n = 0;
    for (const auto& a : arrays) n += a.size();
    return n;
}

bool AllFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

bool AllFinite(const std::vector<std::vector<float>>& arrays) {
    for (const auto& a : arrays)
        if (!AllFinite(a)) return false;
    return true;
}

std::vector<std::span<const float>> Spans(const std::vector<std::vector<float>>& arrays) {
    return {arrays.begin(), arrays.end()};
}

std::filesystem::path Scratch() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kwc-fuzz-impulse-cache-" + std::to_string(::getpid()) + ".tmp");
    return path;
}

void FuzzReverb(const std::uint8_t* data, std::size_t size) {
    if (size < cache::ReverbHeader::kSize) return;
    const cache::ReverbHeader wanted = cache::DecodeReverbHeader(data);
    const std::size_t channels = data[65] % 4 + 1;
    const std::uint32_t impulseChannels = data[66] % 6 + 1;
    MemoryFile in(data, size);
    const auto read = cache::ReadReverbFile(in.file, wanted, channels, impulseChannels);
    if (!read) return;
    KWC_FUZZ_CHECK(cache::Matches(read->header, wanted, true));
    KWC_FUZZ_CHECK(cache::ReverbHeader::kSize + 4 * (read->impulse.size() + Floats(read->spectra)) == size);
    KWC_FUZZ_CHECK(read->impulse.size() == std::uint64_t{impulseChannels} * read->header.length);
    KWC_FUZZ_CHECK(AllFinite(read->impulse) && AllFinite(read->spectra));
    const auto sets = Spans(read->spectra);
    KWC_FUZZ_CHECK(cache::WriteReverbFile(Scratch(), read->header, read->impulse, sets));
    const auto again = cache::ReadReverbFile(Scratch(), wanted, channels, impulseChannels);
    KWC_FUZZ_CHECK(again && again->impulse == read->impulse && again->spectra == read->spectra);
}

void FuzzFullReverb(const std::uint8_t* data, std::size_t size) {
    if (size < cache::FullReverbKey::kSize) return;
    const cache::FullReverbKey wanted = cache::DecodeFullReverbKey(data);
    const std::size_t channels = data[210] % 4 + 1;
    const std::int32_t maxLength = wanted.length + data[211] % 3;
    MemoryFile in(data, size);
    const auto read = cache::ReadFullReverbFile(in.file, wanted, channels, maxLength);
    if (!read) return;
    const auto& k = read->key;
    KWC_FUZZ_CHECK(cache::Matches(k, wanted, true));
    KWC_FUZZ_CHECK(k.length >= 1 && k.length <= maxLength);
    for (std::int32_t c = 0; c < k.channels; ++c)
        KWC_FUZZ_CHECK(k.directDelays[static_cast<std::size_t>(c)] >= 0 &&
                       k.directDelays[static_cast<std::size_t>(c)] < k.length);
    KWC_FUZZ_CHECK(cache::FullReverbKey::kSize +
                       4 * (read->early.size() + read->reverb.size() + Floats(read->reverbSpectra) +
                            Floats(read->earlySpectra)) ==
                   size);
    KWC_FUZZ_CHECK(AllFinite(read->early) && AllFinite(read->reverb) && AllFinite(read->reverbSpectra) &&
                   AllFinite(read->earlySpectra));
    const auto rs = Spans(read->reverbSpectra);
    const auto es = Spans(read->earlySpectra);
    KWC_FUZZ_CHECK(cache::WriteFullReverbFile(Scratch(), k, read->early, read->reverb, rs, es));
    const auto again = cache::ReadFullReverbFile(Scratch(), wanted, channels, maxLength);
    KWC_FUZZ_CHECK(again && again->early == read->early && again->reverb == read->reverb &&
                   again->reverbSpectra == read->reverbSpectra && again->earlySpectra == read->earlySpectra);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReverb(data, size);
    FuzzFullReverb(data, size);
    return 0;
}
