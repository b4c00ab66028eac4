// Arbitrary bytes as a noise-print profile blob ("QN" / "QM").
//
// Invariants, for every input:
// - nothing is read beyond the blob and nothing undefined happens (ASan, UBSan);
// - bytes that are not a profile answer true and change nothing;
// - a refused blob answers false and leaves the holder's blob, its snapshot
//   depth and its noise-print flag as they were;
// - a blob with a sample rate of 0 may load but answers false and keeps the flag;
// - whatever the holder holds afterwards writes a blob that loads into a fresh
//   holder and writes back byte for byte;
// - the tables never take more memory than the blob's length justifies: the
//   one-table form of one FFT-size table may ask for 32 channels of three
//   tables each, so at most 96 bytes of tables per byte of blob (libFuzzer's
//   -malloc_limit_mb and -rss_limit_mb watch the rest).
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "components/restoration/CNoNoise.h"

namespace {

using kwc::components::nonoise::CNoNoise;
using Bytes = std::vector<unsigned char>;

Bytes Blob(CNoNoise& h) {
    std::uint64_t size = 0;
    const unsigned char* data = h.GetProfileSettings(size);
    KWC_FUZZ_CHECK(data != nullptr);
    return Bytes(data, data + size);
}

// A small holder with a print, a curve and one snapshot on its stack, so that
// a load that touched any of them would show.
void Prepare(CNoNoise& h) {
    h.SetFFTSize(16);
    h.SetChannelCount(2);
    auto& r = h.GetNoNoise();
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 16; ++k) {
            r.tableA[c][k] = 0.5 + c + k;
            r.tableB[c][k] = 0.25 * k;
            r.tableC[c][k] = 2.0 + k;
        }
    h.SetControlPoints({{0.0, 0.25}, {0.5, 0.75}, {1.0, 0.5}});
    h.SetHasNoisePrint(true);
    KWC_FUZZ_CHECK(h.Save());
}

std::uint64_t TableBytes(const CNoNoise& h) {
    const auto& r = h.GetNoNoise();
    return 24ull * static_cast<std::uint64_t>(r.allocatedFFTSize) * static_cast<std::uint64_t>(r.allocatedChannels);
}

bool IsProfile(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 'Q' && (data[1] == 'N' || data[1] == 'M');
}

bool HasSampleRateZero(const std::uint8_t* data, std::size_t size) {
    return size >= 12 && data[8] == 0 && data[9] == 0 && data[10] == 0 && data[11] == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CNoNoise holder;
    Prepare(holder);
    const Bytes before = Blob(holder);
    const std::size_t depth = holder.GetSnapshotDepth();
    const bool hadPrint = holder.HasNoisePrint();

    const std::uint64_t tableBytes = TableBytes(holder);
    const bool loaded = holder.SetProfileSettings(data, size);
    KWC_FUZZ_CHECK(holder.GetSnapshotDepth() == depth);
    KWC_FUZZ_CHECK(TableBytes(holder) == tableBytes || TableBytes(holder) <= 96ull * size);

    const Bytes after = Blob(holder);
    if (!IsProfile(data, size)) {
        KWC_FUZZ_CHECK(loaded);
        KWC_FUZZ_CHECK(after == before);
    } else if (!loaded) {
        KWC_FUZZ_CHECK(holder.HasNoisePrint() == hadPrint);
        // Refused, unless it was a complete blob with a sample rate of 0.
        if (!HasSampleRateZero(data, size)) KWC_FUZZ_CHECK(after == before);
    } else {
        KWC_FUZZ_CHECK(holder.HasNoisePrint());
    }

    CNoNoise fresh;
    (void)fresh.SetProfileSettings(after.data(), after.size());
    KWC_FUZZ_CHECK(Blob(fresh) == after);
    return 0;
}
