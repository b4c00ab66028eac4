// Writes the seeds of the sound_print fuzz target into the folder given as the
// only argument: the writer's blobs for 0, 1, 2 and 32 channels, blobs cut in
// their header and in their arrays, negative and too many channels, a negative
// and an oversized length, and bytes of another format.
#include <cstdint>
#include <string>
#include <vector>

#include "SeedFiles.h"
#include "components/restoration/DynamicNoiseRemovalCore.h"

namespace {

using Core = kwc::components::DynamicNoiseRemovalCore::DynamicNoiseRemovalCore;
using kwcfuzz::Bytes;

Bytes WriterBlob(int channels, std::int32_t n) {
    Core core;
    core.SetChannelCount(static_cast<short>(channels));
    core.SetSampleRate(48000);
    auto& r = core.GetNoNoise();
    r.noiseLength = n;
    r.canRecalcNoisePrint = 1;
    for (int c = 0; c < channels; ++c) {
        r.channels[c].rows = n;
        r.channels[c].cols = 1;
        r.channels[c].Alloc();
        for (std::int32_t i = 0; i < n; ++i) r.channels[c].data[i] = 1e-2f * static_cast<float>(i + 1) * (c + 1);
    }
    std::uint64_t size = 0;
    const unsigned char* data = core.GetProfileSettings(size);
    return Bytes(data, data + size);
}

Bytes With(Bytes b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
    return b;
}

Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

constexpr std::size_t kChannelsField = 11;
constexpr std::size_t kLengthField = 39;

} // namespace

int main(int argc, char** argv) {
    const Bytes two = WriterBlob(2, 9);
    const kwcfuzz::Seeds seeds = {
        {"writer-0ch", WriterBlob(0, 9)},
        {"writer-1ch", WriterBlob(1, 9)},
        {"writer-2ch", two},
        {"writer-32ch", WriterBlob(32, 3)},
        {"cut-in-header", Cut(two, 30)},
        {"cut-in-arrays", Cut(two, two.size() - 5)},
        {"negative-channels", With(two, kChannelsField, -2)},
        {"33-channels", With(two, kChannelsField, 33)},
        {"negative-length", With(two, kLengthField, -9)},
        {"huge-length", With(two, kLengthField, 0x40000000)},
        {"other-format", Bytes{'Q', 'N', 3, 0}},
    };
    return kwcfuzz::WriteSeeds(argc, argv, seeds, [](const Bytes& bytes) {
        Core fresh;
        return std::string("loads ") + (fresh.SetProfileSettings(bytes.data(), bytes.size()) ? "true" : "false");
    });
}
