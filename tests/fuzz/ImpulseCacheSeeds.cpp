// Writes the generated seeds of the impulse_cache fuzz target into the folder
// given as the only argument: Reverb files for mono, stereo with and without
// summed inputs and three channels, Full Reverb files for mono and stereo,
// each with its reserved bytes choosing the layout the harness asks for, and
// a few damaged copies (short, long, a foreign magic).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/reverb/ImpulseCacheFiles.h"

namespace {

namespace cache = kwc::components::impulsecache;
namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// Fills n samples with a repeatable pattern, so each run writes the same values. 37 and 101 share
// no factor, so the pattern repeats only after 101 samples; with scale 1, sample 3 is 10/101 -
// 0.25, about -0.15.
std::vector<float> Ramp(std::size_t n, float scale) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>((i * 37) % 101) / 101.0f - 0.25f;
    return v;
}

// Array a is scaled by 1 + a, so arrays of one set differ beyond their first sample and a mix-up
// in their order changes the file.
std::vector<std::vector<float>> Set(std::size_t arrays, std::uint64_t n) {
    std::vector<std::vector<float>> set;
    for (std::size_t a = 0; a < arrays; ++a) set.push_back(Ramp(static_cast<std::size_t>(n), 1.0f + a));
    return set;
}

Bytes Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on return.
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Channels asked for: k = byte % 4 + 1; impulse channels c = byte % 6 + 1.
Bytes ReverbSeed(const fs::path& scratch, std::size_t k, std::uint32_t c, bool sum, std::uint32_t length) {
    cache::ReverbHeader h;
    h.magic = cache::ReverbHeader::kMagic;
    h.headerSize = cache::ReverbHeader::kSize;
    h.version = cache::ReverbHeader::kVersion;
    h.length = length;
    // Four bytes per float sample over all impulse channels: c = 2 and length = 64 give 512. It
    // has to agree with the c * length samples handed to WriteReverbFile below.
    h.dataSize = c * length * 4;
    h.sampleRate = 44100;
    h.decay = 20;
    h.preDelay = 10;
    h.perception = 20;
    h.dry = 100;
    h.wet = 35;
    h.sumInputs = sum ? 1 : 0;
    h.diffusion = 1812;
    const auto spectra = Set(cache::SpectraArrayCount(k, sum), cache::SpectrumLength(length));
    // The spans only view the arrays in spectra, which must stay alive and unchanged until the
    // file is written.
    const std::vector<std::span<const float>> sets(spectra.begin(), spectra.end());
    cache::WriteReverbFile(scratch, h, Ramp(c * length, 0.5f), sets);
    Bytes b = Slurp(scratch);
    // The layout bytes are patched into the finished file image. They hold the count minus one
    // because the harness adds one back: k = 2 is stored as 1, and 1 % 4 + 1 is 2 again.
    b[65] = static_cast<char>(k - 1);
    b[66] = static_cast<char>(c - 1);
    return b;
}

Bytes FullReverbSeed(const fs::path& scratch, std::size_t k, std::int32_t c, bool sum, std::int32_t length) {
    cache::FullReverbKey key;
    key.magic = cache::FullReverbKey::kMagic;
    key.length = length;
    key.channels = c;
    // The remainder keeps each delay below length; four channels at length 45 get 0, 7, 14 and 21.
    for (std::int32_t i = 0; i < c; ++i) key.directDelays[static_cast<std::size_t>(i)] = (i * 7) % length;
    // Multiplying before the integer division keeps the precision: 45 gives 30, where 2 / 3 on its
    // own would be 0.
    key.reverbLength = length * 2 / 3;
    key.preDelay = 10;
    for (std::size_t i = 0; i < cache::FullReverbKey::kValueCount; ++i) key.values[i] = 0.5f * static_cast<float>(i);
    key.sumInputs = sum ? 1 : 0;
    key.includeDirect = 1;
    const std::uint64_t n = cache::SpectrumLength(static_cast<std::uint64_t>(length));
    const auto rs = Set(cache::SpectraArrayCount(k, sum), n);
    const auto es = Set(cache::SpectraArrayCount(k, sum), n);
    const std::vector<std::span<const float>> r(rs.begin(), rs.end()), e(es.begin(), es.end());
    const auto samples = static_cast<std::size_t>(c * length);
    cache::WriteFullReverbFile(scratch, key, Ramp(samples, 0.3f), Ramp(samples, 0.6f), r, e);
    Bytes b = Slurp(scratch);
    b[210] = static_cast<char>(k - 1);
    b[211] = 0;
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    // Every seed is built through this one file, which each call writes and reads back. It lies in
    // the seed folder, so it is removed at the end to keep it from being taken for a seed.
    const fs::path scratch = folder / "scratch.part";
    Save(folder, "reverb-mono-sum", ReverbSeed(scratch, 1, 1, true, 40));
    Save(folder, "reverb-mono-cross", ReverbSeed(scratch, 1, 3, false, 33));
    Save(folder, "reverb-stereo-sum", ReverbSeed(scratch, 2, 2, true, 64));
    // Kept in a variable because the short and long copies below are made from the same bytes.
    const Bytes cross = ReverbSeed(scratch, 2, 4, false, 50);
    Save(folder, "reverb-stereo-cross", cross);
    Save(folder, "reverb-three-channels", ReverbSeed(scratch, 3, 3, true, 17));
    Save(folder, "full-mono", FullReverbSeed(scratch, 1, 1, true, 30));
    const Bytes full = FullReverbSeed(scratch, 2, 4, false, 45);
    Save(folder, "full-stereo-cross", full);
    // Dropping four bytes removes the size of one float from the end and leaves the header and
    // layout bytes intact.
    Save(folder, "reverb-short", Bytes(cross.begin(), cross.end() - 4));
    Bytes longer = cross;
    longer.push_back(0);
    Save(folder, "reverb-long", longer);
    Bytes foreign = full;
    foreign[0] = 0x14;
    Save(folder, "full-foreign-magic", foreign);
    // 300 bytes reach past the layout bytes at 210 and 211, so the cut copy still asks for the
    // layout of the full one.
    Save(folder, "full-short", Bytes(full.begin(), full.begin() + 300));
    fs::remove(scratch);
    return 0;
}
