#pragma once
// The sound-print holder of the Sound Remover: the record of the sound-removal
// kernels (fourteen raw parameters and up to 32 per-channel sound prints), a
// stack of snapshots that undoes a failed load, and the print's "DNZ" blob.
//
// The blob, little-endian: "DNZ", then FFT size, sample interval, channel
// count, sample rate, the four template and iteration counts, the
// can-recalculate flag (1 or 0) and the noise length N as 32-bit integers,
// then N floats for each channel. It does not carry the output, power,
// emphasis, sparsity, mask, Wiener, suppression and musical-noise settings.
//
// Threads: the holder has no lock. Its owner guards it (the Sound Remover
// with its profile lock); the capture core (GetInstance) is shared by the
// host and its capture analyzer, which must not change it at the same time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "dsp/core/DSPAnalyzer.h"
#include "dsp/restoration/DynamicNoise.h"
#include "zorcore/RefCounted.h"

namespace kwc::components::DynamicNoiseRemovalCore {

using Array = dsp::dnz::Array;

inline constexpr char kCaptureNoisePrintAnalyzerName[] = "DynamicNoiseRemoval.CaptureNoisePrint";

class DynamicNoiseRemovalCore : public zorcore::RefCountedObject {
public:
    static constexpr int kParameterCount = 14;
    enum Parameter : long {
        kFFTSize = 0,
        kOutputNoiseOnly = 1,
        kSpectralPower = 2,
        kSampleInterval = 3,
        kNumSoundBasis = 4,
        kSoundIterations = 5,
        kNumBasis = 6,
        kIterations = 7,
        kEmphasis = 8,
        kSparsity = 9,
        kBinaryMask = 10,
        kWienerize = 11,
        kSuppression = 12,
        kCleanMusicalNoise = 13,
    };
    static constexpr int kMaxChannels = dsp::dnz::kMaxChannels;
    static constexpr std::size_t kHeaderSize = 43;

    // The library's defaults, FFT size 4096, 2 channels, no print.
    DynamicNoiseRemovalCore();
    ~DynamicNoiseRemovalCore() override;
    DynamicNoiseRemovalCore(const DynamicNoiseRemovalCore&) = delete;
    DynamicNoiseRemovalCore& operator=(const DynamicNoiseRemovalCore&) = delete;

    // The raw parameters (see Parameter); 0 for any other index, which
    // SetParameter ignores. Integer fields keep the low bits of the truncated
    // value (the FFT size its low 16 bits); a NaN or infinite value leaves
    // them alone. A new FFT size also sets the sample interval to a quarter.
    float GetParameter(long index) const;
    void SetParameter(long index, float value);

    void SetFFTSize(long fftSize);
    long GetFFTSize() const;
    void SetChannelCount(short channels);
    short GetChannelCount() const;
    void SetSampleRate(long sampleRate);
    long GetSampleRate() const;
    std::uint64_t GetNoiseLength() const;
    void SetOutputNoiseOnly(bool noiseOnly);
    bool GetOutputNoiseOnly() const;
    void SetWienerize(bool on);
    bool GetWienerize() const;
    void SetHasNoisePrint(bool hasPrint);
    bool HasNoisePrint() const;
    bool CanDoRecalcNoisePrint() const;
    // At most 255 characters are kept.
    void SetFileName(const char* name);
    const char* GetFileName() const;

    dsp::dnz::DNZNONOISE& GetNoNoise() { return record_; }
    const dsp::dnz::DNZNONOISE& GetNoNoise() const { return record_; }
    // A deep copy of source (nothing for the holder's own record). The mask
    // and count are not used.
    void SetNoNoise(const dsp::dnz::DNZNONOISE& source);
    void SetNoNoise(const dsp::dnz::DNZNONOISE& source, const int* mask, int count);
    // The capture analyzer left the print in the record: marks it as held.
    void CopyCaptureResult(const int* mask, int count);
    // Learns the print again with the current counts from the print held.
    void DoRecalcNoisePrint();

    // Snapshots. Save answers false, and pushes nothing, when memory runs out.
    bool Save();
    void Restore();
    void CleanUp();
    std::size_t GetSnapshotDepth() const { return snapshots_.size(); }

    // The blob; the bytes stay the holder's until its next call or its end.
    const unsigned char* GetProfileSettings(std::uint64_t& size);
    // True when the blob was loaded or is not a sound-print blob at all (then
    // nothing changes). False, with nothing changed, for a blob that ends
    // before its header or its arrays, announces a negative or more than 32
    // channels or a negative length, or needs more memory than there is.
    bool SetProfileSettings(const unsigned char* data, std::uint64_t size);

private:
    struct Snapshot;

    dsp::dnz::DNZNONOISE record_;
    std::vector<std::unique_ptr<Snapshot>> snapshots_;
    std::vector<unsigned char> profileBuffer_;
};

using DynamicNoiseRemovalCorePtr = boost::intrusive_ptr<DynamicNoiseRemovalCore>;

// The capture core, made on the first call, which also registers the capture
// analyzer "DynamicNoiseRemoval.CaptureNoisePrint"; it lives until the library
// unloads. Every call answers a new reference.
DynamicNoiseRemovalCorePtr GetInstance();

// The creator registered under that name: sets the capture core's channel
// count and sample rate and answers a dsp::dnz::DNZNoisePrint on its record,
// which the caller owns and which keeps the core alive. Null for a channel
// count outside 1..32.
dsp::DSPAnalyzer* CreateCaptureNoisePrintAnalyzer(float sampleRate, int channels);

} // namespace kwc::components::DynamicNoiseRemovalCore

namespace kwc::components {
using DynamicNoiseRemovalCore::DynamicNoiseRemovalCorePtr;
} // namespace kwc::components
