/*
 * Keeps the settings and the per-channel print arrays of the removal kernels in one record and
 * moves them to and from a byte blob. Parameter writes convert floats to the record's field types,
 * and one of them, the FFT size, carries the sample interval with it. Loading a blob checks its
 * layout, pushes a snapshot, overwrites the record, and then either drops the snapshot or swaps it
 * back. A shared instance is built on first use, together with the registration of a creator whose
 * analyzers write straight into that instance's record.
 */
#include "components/restoration/DynamicNoiseRemovalCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "components/common/LittleEndianBytes.h"
#include "components/restoration/NoNoiseValues.h"
#include "dsp/restoration/DNZNoisePrint.h"
#include "framework/DSPKernelFactory.h"

namespace kwc::components::DynamicNoiseRemovalCore {

using dsp::dnz::DNZNONOISE;
using nonoise::TruncatedLowBits;

namespace {

constexpr unsigned char kMagic[3] = {'D', 'N', 'Z'};

// The conversion answers an empty optional for NaN and infinity, and the field then keeps its old
// value. A finite value loses its fraction, so 1024.9 is stored as 1024.
template <class Int>
void StoreTruncated(Int& field, double value) {
    if (const auto v = TruncatedLowBits<Int>(value)) field = *v;
}

// Rounds half up, as the counts are stored.
void StoreRounded(std::int32_t& field, float value) { StoreTruncated(field, static_cast<double>(value) + 0.5); }

// Channels whose arrays the blob carries.
int BlobChannels(const DNZNONOISE& r) { return std::clamp<int>(r.channelCount, 0, DynamicNoiseRemovalCore::kMaxChannels); }

// The records trade their arrays, so that restoring never allocates.
void SwapArrays(DNZNONOISE& a, DNZNONOISE& b) {
    // Walks every channel slot rather than channelCount, because the two records may hold
    // different counts and a slot left out would keep the wrong array. Pointer and dimensions move
    // together, so each buffer keeps exactly one owner and its true size.
    for (int c = 0; c < dsp::dnz::kMaxChannels; ++c) {
        std::swap(a.channels[c].data, b.channels[c].data);
        std::swap(a.channels[c].rows, b.channels[c].rows);
        std::swap(a.channels[c].cols, b.channels[c].cols);
    }
}

// The analyzer keeps a reference to the core whose record it writes into, so
// that the record outlives the capture.
class CoreNoisePrint : public dsp::dnz::DNZNoisePrint {
public:
    // The base is built before core_, from a reference into the core's record; the caller's
    // pointer keeps the core alive until core_ has taken its own reference.
    explicit CoreNoisePrint(const DynamicNoiseRemovalCorePtr& core)
        : dsp::dnz::DNZNoisePrint(core->GetNoNoise()), core_(core) {}

private:
    DynamicNoiseRemovalCorePtr core_;
};

} // namespace

// Defined only here, so code that creates or destroys the snapshot stack has to stay below this
// point in this source.
struct DynamicNoiseRemovalCore::Snapshot {
    DNZNONOISE record;
};

// The FFT size is assigned directly instead of through SetFFTSize, so the sample interval stays
// the one SetDefaultParameter chose. The defaults must come first, or they would overwrite the two
// values set after them.
DynamicNoiseRemovalCore::DynamicNoiseRemovalCore() {
    dsp::dnz::SetDefaultParameter(record_);
    record_.FFTSize = 4096;
    record_.channelCount = 2;
}

// Defaulted here and not in the header, because destroying the snapshot stack needs the complete
// Snapshot type.
DynamicNoiseRemovalCore::~DynamicNoiseRemovalCore() = default;

float DynamicNoiseRemovalCore::GetParameter(long index) const {
    const DNZNONOISE& r = record_;
    switch (index) {
    case kFFTSize: return static_cast<float>(r.FFTSize);
    case kOutputNoiseOnly: return r.OutputNoiseOnly ? 1.0f : 0.0f;
    case kSpectralPower: return r.SpectralPower;
    case kSampleInterval: return static_cast<float>(r.SampleInterval);
    case kNumSoundBasis: return static_cast<float>(r.NumSoundBasis);
    case kSoundIterations: return static_cast<float>(r.SoundIterations);
    case kNumBasis: return static_cast<float>(r.NumBasis);
    case kIterations: return static_cast<float>(r.Iterations);
    case kEmphasis: return r.Emphasis;
    case kSparsity: return r.Sparsity;
    case kBinaryMask: return r.BinaryMask;
    case kWienerize: return r.Wienerize ? 1.0f : 0.0f;
    case kSuppression: return r.Suppression ? 1.0f : 0.0f;
    case kCleanMusicalNoise: return static_cast<float>(r.CleanMusicalNoise);
    default: return 0.0f;
    }
}

// Order matters when a whole list is written: the FFT size replaces the sample interval, so index
// 0 has to come before index 3 for a custom interval to survive. Ascending order does this.
void DynamicNoiseRemovalCore::SetParameter(long index, float value) {
    DNZNONOISE& r = record_;
    switch (index) {
    case kFFTSize:
        if (const auto size = TruncatedLowBits<std::int16_t>(value)) SetFFTSize(*size);
        break;
    // The switches turn on strictly above one half, so 0.5 itself is off.
    case kOutputNoiseOnly: r.OutputNoiseOnly = value > 0.5f; break;
    case kSpectralPower: r.SpectralPower = value; break;
    case kSampleInterval: StoreTruncated(r.SampleInterval, value); break;
    // Counts are rounded, unlike the sample interval: 7.5 becomes 8 and 7.4 becomes 7.
    case kNumSoundBasis: StoreRounded(r.NumSoundBasis, value); break;
    case kSoundIterations: StoreRounded(r.SoundIterations, value); break;
    case kNumBasis: StoreRounded(r.NumBasis, value); break;
    case kIterations: StoreRounded(r.Iterations, value); break;
    case kEmphasis: r.Emphasis = value; break;
    case kSparsity: r.Sparsity = value; break;
    case kBinaryMask:
        // The mask is a float field that holds whole numbers only: 0.6 gives 1.1 after the
        // addition and is stored as 1.0.
        if (const auto v = TruncatedLowBits<std::int32_t>(static_cast<double>(value) + 0.5))
            r.BinaryMask = static_cast<float>(*v);
        break;
    case kWienerize: r.Wienerize = value > 0.5f; break;
    case kSuppression: r.Suppression = value > 0.5f; break;
    case kCleanMusicalNoise: StoreTruncated(r.CleanMusicalNoise, value); break;
    default: break;
    }
}

// The size wraps to 16 bits before it is compared and stored: 70000 becomes 70000 - 65536 = 4464,
// with an interval of 1116. Setting the size already held returns early, which keeps an interval
// that was chosen separately.
void DynamicNoiseRemovalCore::SetFFTSize(long fftSize) {
    const auto size = static_cast<std::int32_t>(static_cast<std::int16_t>(fftSize));
    if (size == record_.FFTSize) return;
    record_.FFTSize = size;
    record_.SampleInterval = size / 4;
}

long DynamicNoiseRemovalCore::GetFFTSize() const { return record_.FFTSize; }
void DynamicNoiseRemovalCore::SetChannelCount(short channels) { record_.channelCount = channels; }
short DynamicNoiseRemovalCore::GetChannelCount() const { return static_cast<short>(record_.channelCount); }
void DynamicNoiseRemovalCore::SetSampleRate(long sampleRate) { record_.sampleRate = static_cast<std::int32_t>(sampleRate); }
long DynamicNoiseRemovalCore::GetSampleRate() const { return record_.sampleRate; }

std::uint64_t DynamicNoiseRemovalCore::GetNoiseLength() const {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(record_.noiseLength));
}

void DynamicNoiseRemovalCore::SetOutputNoiseOnly(bool noiseOnly) { record_.OutputNoiseOnly = noiseOnly; }
bool DynamicNoiseRemovalCore::GetOutputNoiseOnly() const { return record_.OutputNoiseOnly != 0; }
void DynamicNoiseRemovalCore::SetWienerize(bool on) { record_.Wienerize = on; }
bool DynamicNoiseRemovalCore::GetWienerize() const { return record_.Wienerize != 0; }
void DynamicNoiseRemovalCore::SetHasNoisePrint(bool hasPrint) { record_.hasNoisePrint = hasPrint; }
bool DynamicNoiseRemovalCore::HasNoisePrint() const { return record_.hasNoisePrint != 0; }
bool DynamicNoiseRemovalCore::CanDoRecalcNoisePrint() const { return record_.canRecalcNoisePrint != 0; }

void DynamicNoiseRemovalCore::SetFileName(const char* name) {
    // Clearing the whole field first and copying at most one byte less than its size leaves a
    // terminating zero in every case; a null name gives an empty string.
    std::memset(record_.fileName, 0, sizeof record_.fileName);
    if (name) std::strncpy(record_.fileName, name, sizeof record_.fileName - 1);
}

const char* DynamicNoiseRemovalCore::GetFileName() const { return record_.fileName; }

// Copying the record onto itself is skipped, so the copy routine never gets the same arrays as
// source and target.
void DynamicNoiseRemovalCore::SetNoNoise(const DNZNONOISE& source) {
    if (&source == &record_) return;
    dsp::dnz::CopyNoNoise(source, record_, true);
}

void DynamicNoiseRemovalCore::SetNoNoise(const DNZNONOISE& source, const int*, int) { SetNoNoise(source); }

void DynamicNoiseRemovalCore::CopyCaptureResult(const int*, int) { record_.hasNoisePrint = 1; }

// The analyzer works on the holder's own record. When it answers a different record as its result,
// that one is copied back, arrays included.
void DynamicNoiseRemovalCore::DoRecalcNoisePrint() {
    try {
        dsp::dnz::DNZNoisePrint analyzer(record_);
        analyzer.RecalcNoisePrint();
        if (analyzer.GetParam() != &record_) dsp::dnz::CopyNoNoise(*analyzer.GetParam(), record_, true);
    } catch (const std::exception&) {
        // Out of memory: the print stays as the analyzer left it.
    }
}

// The copy is finished before it is pushed, and the unique pointer frees it if either step throws,
// so the stack holds complete snapshots only.
bool DynamicNoiseRemovalCore::Save() {
    try {
        auto snapshot = std::make_unique<Snapshot>();
        dsp::dnz::CopyNoNoise(record_, snapshot->record, true);
        snapshots_.push_back(std::move(snapshot));
        return true;
    } catch (const std::exception&) {
        return false; // nothing was pushed
    }
}

// Settings are copied without the arrays, then the arrays are exchanged. The record gets its saved
// buffers back, and the ones it held until now go away with the snapshot that is popped.
void DynamicNoiseRemovalCore::Restore() {
    if (snapshots_.empty()) return;
    DNZNONOISE& saved = snapshots_.back()->record;
    dsp::dnz::CopyNoNoise(saved, record_, false);
    SwapArrays(saved, record_);
    snapshots_.pop_back();
}

// Forgets the newest snapshot and keeps the record as it is, which is the way to accept a change
// that followed Save.
void DynamicNoiseRemovalCore::CleanUp() {
    if (!snapshots_.empty()) snapshots_.pop_back();
}

const unsigned char* DynamicNoiseRemovalCore::GetProfileSettings(std::uint64_t& size) {
    const DNZNONOISE& r = record_;
    const int channels = BlobChannels(r);
    // A negative length counts as an empty print. With 2 channels and a length of 1000 the blob
    // takes 43 + 2 * 1000 * 4 = 8043 bytes.
    const std::int32_t n = std::max<std::int32_t>(r.noiseLength, 0);
    const std::size_t total = kHeaderSize + static_cast<std::size_t>(channels) * static_cast<std::size_t>(n) * 4;
    // The zero fill matters: an array shorter than the noise length leaves the rest of its block
    // as zero floats, so each channel's block keeps the same size.
    profileBuffer_.assign(total, 0);
    unsigned char* b = profileBuffer_.data();
    std::memcpy(b, kMagic, sizeof kMagic);
    const std::int32_t header[] = {r.FFTSize,  r.SampleInterval,  r.channelCount,          r.sampleRate,
                                   r.NumSoundBasis, r.SoundIterations, r.NumBasis, r.Iterations,
                                   r.canRecalcNoisePrint ? 1 : 0, n};
    // Ten integers follow the three magic bytes and end at 3 + 40 = 43, the header size. Their
    // order fixes the offsets SetProfileSettings reads, for instance channel count at 3 + 4 * 2 =
    // 11 and noise length at 3 + 4 * 9 = 39. None of them is aligned, hence the byte helpers.
    for (std::size_t i = 0; i < std::size(header); ++i) bytes::PutI32(b + 3 + 4 * i, header[i]);
    for (int c = 0; c < channels; ++c) {
        const Array& a = r.channels[c];
        // Takes the smaller of array size and noise length, so a longer array cannot run into the
        // next channel's block.
        const std::int64_t floats = std::min<std::int64_t>(a.Size(), n);
        unsigned char* at = b + kHeaderSize + static_cast<std::size_t>(c) * static_cast<std::size_t>(n) * 4;
        for (std::int64_t i = 0; i < floats; ++i) bytes::PutU32(at + 4 * i, std::bit_cast<std::uint32_t>(a.data[i]));
    }
    size = total;
    return profileBuffer_.data();
}

bool DynamicNoiseRemovalCore::SetProfileSettings(const unsigned char* data, std::uint64_t size) {
    // Data without the magic bytes belongs to something else and counts as success, so the caller
    // has to look at the record to learn whether a print was loaded.
    if (!data || size < 3 || std::memcmp(data, kMagic, sizeof kMagic) != 0) return true;
    // The whole layout is checked before anything changes.
    if (size < kHeaderSize) return false;
    const std::int32_t channels = bytes::GetI32(data + 11);
    const std::int32_t n = bytes::GetI32(data + 39);
    // These limits also keep the size computation below within 64 bits: 32 channels times a 31-bit
    // length times 4 stays under 2^38. Bytes beyond the needed size are ignored.
    if (channels < 0 || channels > kMaxChannels || n < 0) return false;
    const std::uint64_t needed =
        kHeaderSize + static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(n) * 4u;
    if (size < needed) return false;
    // The snapshot must be taken before the first field is written, since Restore in the handler
    // below relies on it.
    if (!Save()) return false;

    DNZNONOISE& r = record_;
    r.FFTSize = bytes::GetI32(data + 3);
    r.SampleInterval = bytes::GetI32(data + 7);
    r.channelCount = channels;
    r.sampleRate = bytes::GetI32(data + 15);
    r.NumSoundBasis = bytes::GetI32(data + 19);
    r.SoundIterations = bytes::GetI32(data + 23);
    r.NumBasis = bytes::GetI32(data + 27);
    r.Iterations = bytes::GetI32(data + 31);
    r.canRecalcNoisePrint = bytes::GetI32(data + 35) > 0;
    r.noiseLength = n;
    try {
        for (int c = 0; c < channels; ++c) {
            Array& a = r.channels[c];
            // A buffer of the right size is reused. Otherwise it is released and its dimensions
            // are set before Alloc, which takes the size from them.
            if (a.Size() != n || (!a.data && n > 0)) {
                a.Release();
                a.rows = n;
                a.cols = 1;
                a.Alloc();
            }
            const unsigned char* at = data + kHeaderSize + static_cast<std::size_t>(c) * static_cast<std::size_t>(n) * 4;
            for (std::int32_t i = 0; i < n; ++i) a.data[i] = std::bit_cast<float>(bytes::GetU32(at + 4 * i));
        }
    } catch (const std::exception&) {
        // Some channels may already hold new data here; the snapshot brings back all arrays and
        // settings together.
        Restore();
        return false;
    }
    // Balances the Save above, so a successful load leaves the stack at its former depth.
    CleanUp();
    r.hasNoisePrint = 1;
    return true;
}

DynamicNoiseRemovalCorePtr GetInstance() {
    // Made once, whichever thread asks first.
    static const DynamicNoiseRemovalCorePtr instance = [] {
        // The static pointer keeps one reference for good, so the core does not end when callers
        // drop theirs.
        DynamicNoiseRemovalCorePtr core(new DynamicNoiseRemovalCore);
        DSPKernelFactory::AddAnalyzerCreator(kCaptureNoisePrintAnalyzerName, &CreateCaptureNoisePrintAnalyzer);
        return core;
    }();
    return instance;
}

dsp::DSPAnalyzer* CreateCaptureNoisePrintAnalyzer(float sampleRate, int channels) {
    // Tested before the shared core is touched, so a refused request leaves its channel count and
    // rate alone.
    if (channels < 1 || channels > DynamicNoiseRemovalCore::kMaxChannels) return nullptr;
    const DynamicNoiseRemovalCorePtr core = GetInstance();
    core->SetChannelCount(static_cast<short>(channels));
    // The float literal rounds to 2^31, so the strict comparison admits only rates that fit a
    // 32-bit integer. Any other rate, NaN included, leaves the core's previous rate in place;
    // 44100.7 is stored as 44100.
    if (std::isfinite(sampleRate) && sampleRate >= 0.0f && sampleRate < 2147483647.0f)
        core->SetSampleRate(static_cast<long>(sampleRate));
    try {
        return new CoreNoisePrint(core);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace kwc::components::DynamicNoiseRemovalCore
