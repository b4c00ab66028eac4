// Writes the generated seeds of the noise_profile fuzz target into the folder
// given as the only argument: the writer's blobs for 1, 2 and 3 channels,
// one-table (version 1) blobs, 560- and 600-byte settings blocks, a sample
// rate of 0, a full curve and bytes of another format.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SeedFiles.h"
#include "components/restoration/CNoNoise.h"

namespace {

using kwc::components::nonoise::CNoNoise;
using kwc::components::nonoise::ControlPoint;
using kwcfuzz::Bytes;

constexpr std::size_t kHeader = 18;

Bytes WriterBlob(int fftSize, short channels, std::size_t points = 4) {
    CNoNoise h;
    h.SetFFTSize(fftSize);
    h.SetChannelCount(channels);
    h.SetSampleRate(48000);
    auto& r = h.GetNoNoise();
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < fftSize; ++k) {
            r.tableA[c][k] = 1e-3 * (k + 1) * (c + 1);
            r.tableB[c][k] = 0.5e-3 * (k + 1);
            r.tableC[c][k] = 2e-3 * (k + 1);
        }
    std::vector<ControlPoint> curve;
    for (std::size_t i = 0; i < points; ++i)
        curve.push_back({static_cast<double>(i) / static_cast<double>(points - 1), (i % 3) * 0.5});
    h.SetControlPoints(curve);
    h.SetParameter(8, 24.0f);
    std::uint64_t size = 0;
    const unsigned char* data = h.GetProfileSettings(size);
    return Bytes(data, data + size);
}

void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The blob with its settings block resized to `blockSize` bytes.
Bytes WithBlockSize(Bytes blob, std::uint32_t blockSize) {
    const std::size_t sizeField = blob.size() - 576 - 4;
    blob.resize(sizeField + 4 + blockSize, 0);
    PutU32(blob, sizeField, blockSize);
    return blob;
}

// A one-table blob: the header of a one-channel writer blob with version 1 and
// only its table C.
Bytes OneTable(int fftSize, std::uint16_t headerChannels) {
    const Bytes full = WriterBlob(fftSize, 1);
    const std::size_t table = 8 * static_cast<std::size_t>(fftSize);
    Bytes blob(full.begin(), full.begin() + kHeader);
    PutU16(blob, 2, 1);
    PutU16(blob, 12, headerChannels);
    blob.insert(blob.end(), full.begin() + static_cast<std::ptrdiff_t>(kHeader + 2 * table),
                full.begin() + static_cast<std::ptrdiff_t>(kHeader + 3 * table));
    blob.insert(blob.end(), full.end() - 582, full.end());
    return blob;
}

} // namespace

int main(int argc, char** argv) {
    Bytes sampleRateZero = WriterBlob(16, 2);
    PutU32(sampleRateZero, 8, 0);
    const kwcfuzz::Seeds seeds = {
        {"writer-1ch-v3", WriterBlob(16, 1)},
        {"writer-2ch-v6", WriterBlob(16, 2)},
        {"writer-3ch-v12", WriterBlob(8, 3)},
        {"writer-2ch-64-points", WriterBlob(8, 2, 64)},
        {"one-table-1ch", OneTable(16, 1)},
        {"one-table-2ch-header", OneTable(8, 2)},
        {"block-560", WithBlockSize(WriterBlob(16, 2), 560)},
        {"block-600", WithBlockSize(WriterBlob(16, 2), 600)},
        {"sample-rate-0", sampleRateZero},
        {"other-format", Bytes{'D', 'N', 'Z', 0, 16, 0, 0, 0}},
    };
    return kwcfuzz::WriteSeeds(argc, argv, seeds, [](const Bytes& bytes) {
        CNoNoise fresh;
        const bool answer = fresh.SetProfileSettings(bytes.data(), bytes.size());
        return std::string("loads ") + (answer ? "true" : "false") + ", noise print " +
               (fresh.HasNoisePrint() ? "held" : "not held");
    });
}
