// Arbitrary bytes as the Sound Remover's sound-print blob ("DNZ").
//
// Invariants, for every input:
// - nothing is read beyond the blob and nothing undefined happens (ASan, UBSan);
// - bytes that are not a sound print answer true and change nothing;
// - a refused blob answers false and leaves the holder's blob, its snapshot
//   depth and its print flag as they were;
// - a loaded blob marks the print as held, and its arrays take no more bytes
//   than the blob carries;
// - whatever the holder holds afterwards writes a blob that loads into a fresh
//   holder and writes back byte for byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "components/restoration/DynamicNoiseRemovalCore.h"

namespace {

using Core = kwc::components::DynamicNoiseRemovalCore::DynamicNoiseRemovalCore;
using Bytes = std::vector<unsigned char>;

Bytes Blob(Core& core) {
    std::uint64_t size = 0;
    const unsigned char* data = core.GetProfileSettings(size);
    KWC_FUZZ_CHECK(data != nullptr);
    return Bytes(data, data + size);
}

// A small holder with a two-channel print, so that a load that touched it
// would show.
void Prepare(Core& core) {
    core.SetChannelCount(2);
    auto& r = core.GetNoNoise();
    r.noiseLength = 12;
    for (int c = 0; c < 2; ++c) {
        r.channels[c].rows = 12;
        r.channels[c].cols = 1;
        r.channels[c].Alloc();
        for (int i = 0; i < 12; ++i) r.channels[c].data[i] = 0.5f + static_cast<float>(c * 12 + i);
    }
    core.SetHasNoisePrint(false);
}

std::uint64_t ArrayBytes(const Core& core) {
    std::uint64_t bytes = 0;
    for (const auto& a : core.GetNoNoise().channels) bytes += 4u * static_cast<std::uint64_t>(a.Size());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Core core;
    Prepare(core);
    const Bytes before = Blob(core);
    const std::uint64_t arraysBefore = ArrayBytes(core);

    const bool loaded = core.SetProfileSettings(data, size);
    KWC_FUZZ_CHECK(core.GetSnapshotDepth() == 0);
    const Bytes after = Blob(core);
    const bool isPrint = size >= 3 && std::memcmp(data, "DNZ", 3) == 0;
    if (!isPrint) {
        KWC_FUZZ_CHECK(loaded);
        KWC_FUZZ_CHECK(after == before);
        KWC_FUZZ_CHECK(!core.HasNoisePrint());
    } else if (!loaded) {
        KWC_FUZZ_CHECK(after == before);
        KWC_FUZZ_CHECK(!core.HasNoisePrint());
    } else {
        KWC_FUZZ_CHECK(core.HasNoisePrint());
        KWC_FUZZ_CHECK(ArrayBytes(core) <= arraysBefore + size);
    }

    Core fresh;
    (void)fresh.SetProfileSettings(after.data(), after.size());
    KWC_FUZZ_CHECK(Blob(fresh) == after);
    return 0;
}
