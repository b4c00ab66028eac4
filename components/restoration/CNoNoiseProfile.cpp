// The noise-print profile blob of CNoNoise.
//
//   offset   size  field
//   0        2     magic "QN" (up to 2 channels) or "QM" (more)
//   2        2     version: 3 ("QN", 1 channel), 6 ("QN", 2), 12 ("QM"); 1 is read too
//   4        4     FFT size (the reader keeps the low 16 bits)
//   8        4     sample rate
//   12       2     channel count
//   14       2+2   the record's two header words
//   18       T     tables A, B, C of each channel, FFT-size doubles each
//   18 + T   2     tag "N2"
//   20 + T   4     settings block size: 576 written; 560 read too, others skipped
//   24 + T   576   settings block, the layout of NRPROFILEDATA2
//
// Version 1 carries one table (table C of channel 0), version 3 channel 0,
// version 6 channels 0 and 1, version 12 every channel of the header.
//
// The reader checks the whole layout against the size it was given before it
// changes anything, so a refused blob leaves the holder and its snapshots as
// they were.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "components/common/LittleEndianBytes.h"
#include "components/restoration/CNoNoise.h"
#include "components/restoration/NoNoiseValues.h"

namespace kwc::components::nonoise {

using dsp::nonoise::NRPROFILEDATA2;
namespace b = kwc::components::bytes;

namespace {

constexpr unsigned char kMagic0 = 'Q';
constexpr unsigned char kMagicUpToTwoChannels = 'N';
constexpr unsigned char kMagicMoreChannels = 'M';
constexpr unsigned char kTag[2] = {'N', '2'};
constexpr std::uint64_t kHeaderSize = 18;
constexpr std::uint64_t kTagSize = 2;
constexpr std::uint64_t kBlockSizeField = 4;

// Settings block offsets (NRPROFILEDATA2).
constexpr std::size_t kBlockParameter3 = 0;
constexpr std::size_t kBlockParameter5 = 8;
constexpr std::size_t kBlockParameter6 = 16;
constexpr std::size_t kBlockCurveOffset = 24;
constexpr std::size_t kBlockLogPlot = 32;
constexpr std::size_t kBlockSnapshots = 36;
constexpr std::size_t kBlockPointCount = 40;
constexpr std::size_t kBlockPoints = 44;
constexpr std::size_t kBlockParameter8 = 560;
constexpr std::size_t kBlockParameter2 = 568;
static_assert(offsetof(NRPROFILEDATA2, parameter5) == kBlockParameter5);
static_assert(offsetof(NRPROFILEDATA2, parameter6) == kBlockParameter6);
static_assert(offsetof(NRPROFILEDATA2, curveOffset) == kBlockCurveOffset);
static_assert(offsetof(NRPROFILEDATA2, logPlot) == kBlockLogPlot);
static_assert(offsetof(NRPROFILEDATA2, snapshots) == kBlockSnapshots);
static_assert(offsetof(NRPROFILEDATA2, pointCount) == kBlockPointCount);
static_assert(offsetof(NRPROFILEDATA2, points) == kBlockPoints);
static_assert(offsetof(NRPROFILEDATA2, parameter8) == kBlockParameter8);
static_assert(offsetof(NRPROFILEDATA2, parameter2) == kBlockParameter2);

constexpr double kPositionFromStored = 6.103515625e-5; // 1 / 16384

enum Version : std::uint16_t { kOneTable = 1, kOneChannel = 3, kTwoChannels = 6, kAllChannels = 12 };

// Channels whose three tables the version carries (0 for the one-table form).
int ChannelsCarried(std::uint16_t version, int headerChannels) {
    switch (version) {
    case kOneChannel: return 1;
    case kTwoChannels: return 2;
    case kAllChannels: return headerChannels;
    default: return 0;
    }
}

std::uint64_t TablesSize(std::uint16_t version, std::uint64_t fftSize, int headerChannels) {
    if (version == kOneTable) return 8 * fftSize;
    return 24 * fftSize * static_cast<std::uint64_t>(ChannelsCarried(version, headerChannels));
}

bool IsReadBlock(std::uint32_t blockSize) {
    return blockSize == dsp::nonoise::kProfileBlockSize || blockSize == dsp::nonoise::kShortProfileBlockSize;
}

// A blob whose layout was checked against its size.
struct CheckedBlob {
    std::uint16_t version = 0;
    std::int16_t fftSize = 0;
    std::uint32_t sampleRate = 0;
    std::int16_t channels = 0;
    std::uint16_t headerWord1 = 0;
    std::uint16_t headerWord2 = 0;
    const unsigned char* tables = nullptr;
    const unsigned char* block = nullptr; // null when the block is skipped
    bool blockHasLastParameters = false;
};

// Everything a load relies on, checked before anything changes: a complete
// header with a known version, an FFT size of at least 1 and 1 to 32 channels
// (2 at least for the two-channel form), the tables the version carries, the
// tag, the block size field and the block it announces; in a block that is
// read, a point count of 0 to 64 and a finite parameter 3.
bool CheckBlob(const unsigned char* data, std::uint64_t size, CheckedBlob& blob) {
    if (size < kHeaderSize) return false;
    blob.version = b::GetU16(data + 2);
    if (blob.version != kOneTable && blob.version != kOneChannel && blob.version != kTwoChannels &&
        blob.version != kAllChannels)
        return false;
    blob.fftSize = static_cast<std::int16_t>(b::GetU32(data + 4));
    blob.sampleRate = b::GetU32(data + 8);
    const std::uint16_t channels = b::GetU16(data + 12);
    blob.headerWord1 = b::GetU16(data + 14);
    blob.headerWord2 = b::GetU16(data + 16);
    if (blob.fftSize < 1 || channels < 1 || channels > CNoNoise::kMaxChannels) return false;
    if (blob.version == kTwoChannels && channels < 2) return false;
    blob.channels = static_cast<std::int16_t>(channels);

    const std::uint64_t tables = TablesSize(blob.version, static_cast<std::uint64_t>(blob.fftSize), channels);
    const std::uint64_t tagAt = kHeaderSize + tables;
    if (size < tagAt + kTagSize + kBlockSizeField) return false;
    if (data[tagAt] != kTag[0] || data[tagAt + 1] != kTag[1]) return false;
    const std::uint32_t blockSize = b::GetU32(data + tagAt + kTagSize);
    const std::uint64_t blockAt = tagAt + kTagSize + kBlockSizeField;
    if (size - blockAt < blockSize) return false;
    blob.tables = data + kHeaderSize;
    if (IsReadBlock(blockSize)) {
        const unsigned char* block = data + blockAt;
        const std::int32_t points = b::GetI32(block + kBlockPointCount);
        if (points < 0 || points > NRPROFILEDATA2::kMaxPoints) return false;
        if (!TruncatedLowBits<std::int16_t>(b::GetF64(block + kBlockParameter3))) return false;
        blob.block = block;
        blob.blockHasLastParameters = blockSize == dsp::nonoise::kProfileBlockSize;
    }
    return true;
}

// The tables the version carries; the others keep what they hold.
void ReadTables(const CheckedBlob& blob, dsp::nonoise::NONOISE& record) {
    const auto n = static_cast<std::size_t>(blob.fftSize);
    const unsigned char* at = blob.tables;
    if (blob.version == kOneTable) {
        b::GetF64s(at, record.tableC[0], n);
        for (std::size_t k = 0; k < n; ++k) {
            record.tableB[0][k] = 0.0;
            record.tableA[0][k] = (record.tableB[0][k] + record.tableC[0][k]) / 2.0;
        }
    } else {
        const int carried = ChannelsCarried(blob.version, blob.channels);
        for (int c = 0; c < carried; ++c) {
            for (double* table : {record.tableA[c], record.tableB[c], record.tableC[c]}) {
                b::GetF64s(at, table, n);
                at += 8 * n;
            }
        }
    }
}

} // namespace

std::uint64_t CNoNoise::GetProfileBufferSize() const {
    const auto fft = static_cast<std::uint64_t>(record_.fftSize);
    const auto channels = static_cast<std::uint64_t>(record_.channelCount);
    return kHeaderSize + kTagSize + kBlockSizeField + dsp::nonoise::kProfileBlockSize + 24 * fft * channels;
}

const unsigned char* CNoNoise::GetProfileSettings(std::uint64_t& size) {
    size = 0;
    const int channels = record_.channelCount;
    const int fft = record_.fftSize;
    if (channels < 1 || fft < 1 || record_.allocatedChannels != channels || record_.allocatedFFTSize != fft)
        return nullptr; // no defined blob
    profileBuffer_.assign(GetProfileBufferSize(), 0);
    unsigned char* out = profileBuffer_.data();

    const bool upToTwo = channels <= 2;
    out[0] = kMagic0;
    out[1] = upToTwo ? kMagicUpToTwoChannels : kMagicMoreChannels;
    b::PutU16(out + 2, upToTwo ? (channels == 1 ? kOneChannel : kTwoChannels) : kAllChannels);
    b::PutI32(out + 4, record_.fftSize);
    b::PutU32(out + 8, static_cast<std::uint32_t>(record_.sampleRate));
    b::PutU16(out + 12, static_cast<std::uint16_t>(channels));
    b::PutU16(out + 14, record_.headerWord1);
    b::PutU16(out + 16, record_.headerWord2);

    unsigned char* at = out + kHeaderSize;
    const auto n = static_cast<std::size_t>(fft);
    for (int c = 0; c < channels; ++c) {
        for (const double* table : {record_.tableA[c], record_.tableB[c], record_.tableC[c]}) {
            b::PutF64s(at, table, n);
            at += 8 * n;
        }
    }
    at[0] = kTag[0];
    at[1] = kTag[1];
    b::PutU32(at + kTagSize, dsp::nonoise::kProfileBlockSize);
    at += kTagSize + kBlockSizeField;

    // The block is built from the current state, not from the profile record.
    NRPROFILEDATA2 block{};
    WritePoints(block);
    b::PutF64(at + kBlockParameter3, record_.parameter3);
    b::PutF64(at + kBlockParameter5, record_.parameter5);
    b::PutF64(at + kBlockParameter6, record_.parameter6);
    b::PutF64(at + kBlockCurveOffset, record_.curveOffset);
    at[kBlockLogPlot] = record_.logPlot;
    b::PutI32(at + kBlockSnapshots, record_.snapshots);
    b::PutI32(at + kBlockPointCount, block.pointCount);
    for (int i = 0; i < block.pointCount; ++i) {
        b::PutI32(at + kBlockPoints + 8 * static_cast<std::size_t>(i), block.points[i][0]);
        b::PutI32(at + kBlockPoints + 8 * static_cast<std::size_t>(i) + 4, block.points[i][1]);
    }
    b::PutF64(at + kBlockParameter8, record_.parameter8);
    b::PutF64(at + kBlockParameter2, record_.parameter2);

    size = profileBuffer_.size();
    return out;
}

void CNoNoise::ReadProfileBlock(const unsigned char* block, bool withLastParameters) {
    record_.parameter3 = *TruncatedLowBits<std::int16_t>(b::GetF64(block + kBlockParameter3));
    record_.parameter5 = b::GetF64(block + kBlockParameter5);
    record_.parameter6 = b::GetF64(block + kBlockParameter6);
    record_.curveOffset = b::GetF64(block + kBlockCurveOffset);
    record_.logPlot = block[kBlockLogPlot];
    // The low 16 bits, sign-extended, as stored profiles expect; no reallocation.
    record_.snapshots = static_cast<std::int16_t>(b::GetU32(block + kBlockSnapshots));
    if (withLastParameters) {
        record_.parameter8 = b::GetF64(block + kBlockParameter8);
        record_.parameter2 = b::GetF64(block + kBlockParameter2);
    }
    const std::int32_t count = b::GetI32(block + kBlockPointCount);
    std::vector<ControlPoint> points(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const unsigned char* slot = block + kBlockPoints + 8 * i;
        points[i].position = b::GetI32(slot) * kPositionFromStored;
        points[i].level = b::GetI32(slot + 4) / NRPROFILEDATA2::kLevelScale;
    }
    curve_ = std::move(points);
}

bool CNoNoise::SetProfileSettings(const unsigned char* data, std::uint64_t size) {
    if (!data || size < 2 || data[0] != kMagic0 || (data[1] != kMagicUpToTwoChannels && data[1] != kMagicMoreChannels))
        return true; // not a noise-print blob: nothing to do
    CheckedBlob blob;
    if (!CheckBlob(data, size, blob)) return false;
    if (!Save()) return false;

    // Only memory can fail from here on; the snapshot then undoes the load.
    try {
        if (blob.fftSize != record_.fftSize || blob.channels != record_.channelCount)
            Reallocate(blob.fftSize, blob.channels, record_.snapshots);
        record_.sampleRate = static_cast<std::int32_t>(blob.sampleRate);
        record_.headerWord1 = blob.headerWord1;
        record_.headerWord2 = blob.headerWord2;
        ReadTables(blob, record_);
        if (blob.block) ReadProfileBlock(blob.block, blob.blockHasLastParameters);
    } catch (const std::bad_alloc&) {
        Restore();
        return false;
    }
    CleanUp();

    if (blob.sampleRate == 0) return false; // loaded, but not a usable print
    record_.hasNoisePrint = 1;
    CopyToProfile();
    UpdateControlPointCurve();
    return true;
}

} // namespace kwc::components::nonoise
