// The Sound Remover's holder: its raw parameters, snapshots, the capture core
// and the "DNZ" blob byte by byte.
#include "components/restoration/DynamicNoiseRemovalCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/restoration/DNZNoisePrint.h"
#include "framework/DSPKernelFactory.h"

namespace {

using kwc::components::DynamicNoiseRemovalCorePtr;
using Core = kwc::components::DynamicNoiseRemovalCore::DynamicNoiseRemovalCore;
using Bytes = std::vector<unsigned char>;

// Copies the bytes out at once, so a blob taken earlier can be compared with one taken after the
// core has changed.
Bytes Blob(Core& core) {
    std::uint64_t size = 0;
    const unsigned char* data = core.GetProfileSettings(size);
    return Bytes(data, data + size);
}

// Loads from an exactly sized heap copy, so that a read past the end shows
// under AddressSanitizer.
bool Load(Core& core, const Bytes& blob) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[blob.empty() ? 1 : blob.size()]);
    if (!blob.empty()) std::memcpy(copy.get(), blob.data(), blob.size());
    // An empty blob goes in as a null pointer with size 0; the one-byte allocation above is then
    // unused.
    return core.SetProfileSettings(blob.empty() ? nullptr : copy.get(), blob.size());
}

// Overwrites four bytes in little-endian order: 33 becomes 33, 0, 0, 0 and -1 becomes four bytes
// of 255. A blob too short for the field is left as it is.
void PutI32(Bytes& b, std::size_t at, std::int32_t v) {
    if (b.size() < at + 4) return;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// A holder of `channels` channels whose arrays hold n floats each, every one
// of them different.
DynamicNoiseRemovalCorePtr Filled(int channels, std::int32_t n) {
    DynamicNoiseRemovalCorePtr core(new Core);
    core->SetChannelCount(static_cast<short>(channels));
    core->SetSampleRate(48000);
    auto& r = core->GetNoNoise();
    r.noiseLength = n;
    for (int c = 0; c < channels; ++c) {
        // The shape is set before Alloc, which takes no size of its own. noiseLength gets the same
        // n, so the record and its arrays agree.
        r.channels[c].rows = n;
        r.channels[c].cols = 1;
        r.channels[c].Alloc();
        // Sample 5 of channel 1 is 0.5 + 0.005 = 0.505, a value that shows both its channel and
        // its index.
        for (std::int32_t i = 0; i < n; ++i) r.channels[c].data[i] = 0.25f * static_cast<float>(c + 1) + 1e-3f * i;
    }
    return core;
}

TEST(SoundRemoverCore, ParametersAreStoredAsTheirFieldsKeepThem) {
    Core core;
    EXPECT_EQ(core.GetParameter(Core::kFFTSize), 4096.0f);
    EXPECT_EQ(core.GetChannelCount(), 2);
    core.SetParameter(Core::kFFTSize, 8192.0f);
    // Changing the FFT size also resets the interval, here to 2048 for 8192. Code that wants its
    // own interval therefore has to set it after the size.
    EXPECT_EQ(core.GetParameter(Core::kSampleInterval), 2048.0f);
    core.SetParameter(Core::kSampleInterval, 1000.7f);
    core.SetParameter(Core::kFFTSize, 8192.0f); // the same size: the interval stays
    EXPECT_EQ(core.GetParameter(Core::kSampleInterval), 1000.0f);
    core.SetParameter(Core::kFFTSize, 70000.0f); // the low 16 bits
    // 70000 does not fit in 16 bits, so 70000 - 65536 = 4464 is kept.
    EXPECT_EQ(core.GetFFTSize(), 70000 - 65536);

    // The conversion depends on the field: 9.5 rounds up to 10 for kNumSoundBasis, but 2.9 is cut
    // to 2 for kCleanMusicalNoise. kOutputNoiseOnly turns on above a half, so 0.5 gives 0 and 0.6
    // gives 1.
    const struct {
        long index;
        float value;
        float stored;
    } cases[] = {
        {Core::kNumSoundBasis, 9.5f, 10.0f}, {Core::kIterations, 9.4f, 9.0f},   {Core::kBinaryMask, 2.4f, 2.0f},
        {Core::kOutputNoiseOnly, 0.5f, 0.0f}, {Core::kOutputNoiseOnly, 0.6f, 1.0f}, {Core::kWienerize, 0.2f, 0.0f},
        {Core::kSuppression, 3.0f, 1.0f},     {Core::kSpectralPower, 1.7f, 1.7f},   {Core::kCleanMusicalNoise, 2.9f, 2.0f},
        {Core::kEmphasis, 0.75f, 0.75f},      {Core::kSparsity, 1.25f, 1.25f},
    };
    for (const auto& c : cases) {
        core.SetParameter(c.index, c.value);
        EXPECT_EQ(core.GetParameter(c.index), c.stored) << "index " << c.index << " value " << c.value;
    }
    // NaN leaves integer fields alone; other indices are ignored and read 0.
    core.SetParameter(Core::kNumBasis, 12.0f);
    core.SetParameter(Core::kNumBasis, std::numeric_limits<float>::quiet_NaN());
    // Infinity is ignored like NaN, so the size is still the 4464 stored above.
    core.SetParameter(Core::kFFTSize, std::numeric_limits<float>::infinity());
    EXPECT_EQ(core.GetParameter(Core::kNumBasis), 12.0f);
    EXPECT_EQ(core.GetFFTSize(), 70000 - 65536);
    core.SetParameter(14, 5.0f);
    core.SetParameter(-1, 5.0f);
    EXPECT_EQ(core.GetParameter(14), 0.0f);
    EXPECT_EQ(core.GetParameter(-1), 0.0f);
}

TEST(SoundRemoverCore, ABlobRoundTripsByteForByte) {
    // Zero and 32 are the ends of the accepted channel range; the refusal test below tries -1 and
    // 33.
    for (int channels : {0, 1, 2, 32}) {
        auto source = Filled(channels, channels == 32 ? 64 : 1024);
        source->SetParameter(Core::kNumBasis, 17.0f);
        source->GetNoNoise().canRecalcNoisePrint = 1;
        const Bytes blob = Blob(*source);
        // A blob is 43 header bytes and four bytes per float. Two channels of 1024 give 43 + 8192
        // = 8235, and so do 32 channels of 64.
        EXPECT_EQ(blob.size(), 43u + static_cast<std::size_t>(channels) * (channels == 32 ? 64 : 1024) * 4);

        Core loaded;
        ASSERT_TRUE(Load(loaded, blob)) << channels;
        EXPECT_TRUE(loaded.HasNoisePrint());
        EXPECT_TRUE(loaded.CanDoRecalcNoisePrint());
        EXPECT_EQ(loaded.GetParameter(Core::kNumBasis), 17.0f);
        EXPECT_EQ(loaded.GetSampleRate(), 48000);
        // Saving the loaded core again also covers header fields that have no check of their own
        // here.
        EXPECT_EQ(Blob(loaded), blob) << channels << " channel(s)";
        EXPECT_EQ(loaded.GetSnapshotDepth(), 0u);
    }
}

TEST(SoundRemoverCore, ATwoChannelBlobResizesBothArrays) {
    const Bytes blob = Blob(*Filled(2, 1024));
    ASSERT_EQ(blob.size(), 8235u);
    Core loaded;
    ASSERT_TRUE(Load(loaded, blob));
    // The receiving core was never given array sizes, so these rows and columns come from the
    // blob's header.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(loaded.GetNoNoise().channels[c].rows, 1024);
        EXPECT_EQ(loaded.GetNoNoise().channels[c].cols, 1);
        EXPECT_EQ(loaded.GetNoNoise().channels[c].data[5], 0.25f * (c + 1) + 5e-3f);
    }
    EXPECT_EQ(loaded.GetNoiseLength(), 1024u);
}

TEST(SoundRemoverCore, TheBlobKeepsTheSettingsItDoesNotCarry) {
    const Bytes blob = Blob(*Filled(1, 16));
    Core loaded;
    // These five settings are placed on the receiving core before the load. Loading has to merge
    // the blob into the record, because replacing the whole record would lose them.
    loaded.SetParameter(Core::kOutputNoiseOnly, 1.0f);
    loaded.SetParameter(Core::kSpectralPower, 1.5f);
    loaded.SetParameter(Core::kEmphasis, 2.0f);
    loaded.SetParameter(Core::kWienerize, 0.0f);
    loaded.SetParameter(Core::kCleanMusicalNoise, 1.0f);
    ASSERT_TRUE(Load(loaded, blob));
    EXPECT_TRUE(loaded.GetOutputNoiseOnly());
    EXPECT_EQ(loaded.GetParameter(Core::kSpectralPower), 1.5f);
    EXPECT_EQ(loaded.GetParameter(Core::kEmphasis), 2.0f);
    EXPECT_FALSE(loaded.GetWienerize());
    EXPECT_EQ(loaded.GetParameter(Core::kCleanMusicalNoise), 1.0f);
}

TEST(SoundRemoverCore, ArraysWithoutDataAreSavedAsZeros) {
    auto core = Filled(2, 8);
    // Only the array is released and noiseLength stays 8, so the blob keeps its full 107 bytes.
    // Channel 1 starts at 43 + 32 = 75.
    core->GetNoNoise().channels[1].Release();
    const Bytes blob = Blob(*core);
    ASSERT_EQ(blob.size(), 43u + 2 * 8 * 4);
    for (std::size_t i = 43 + 8 * 4; i < blob.size(); ++i) EXPECT_EQ(blob[i], 0) << i;
}

TEST(SoundRemoverCore, RefusedBlobsAnswerFalseAndChangeNothing) {
    const Bytes good = Blob(*Filled(2, 16));
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
    auto with = [&](std::size_t at, std::int32_t value) {
        Bytes b = good;
        PutI32(b, at, value);
        return b;
    };
    // Offset 11 holds the channel count and offset 39 the array length. The good blob has 171
    // bytes, while a length of 17 would need 43 + 2 * 17 * 4 = 179. With the largest length, the
    // same sum in 32 bits would wrap to 35 and seem to fit, so the size check needs wider
    // arithmetic.
    const Bytes refused[] = {
        cut(3), cut(42),             // the header is incomplete
        cut(good.size() - 1),        // the arrays are
        with(11, 33), with(11, -1),  // channel counts
        with(11, std::numeric_limits<std::int32_t>::min()),
        with(39, -1), with(39, 17), // lengths
        with(39, std::numeric_limits<std::int32_t>::max()),
    };
    // The target's shape, 3 channels of 40, differs from the blob's 2 of 16, so a load that
    // resized arrays before refusing would show in the comparison.
    auto core = Filled(3, 40);
    core->SetHasNoisePrint(false);
    const Bytes before = Blob(*core);
    for (const Bytes& blob : refused) {
        EXPECT_FALSE(Load(*core, blob)) << blob.size();
        EXPECT_EQ(Blob(*core), before);
        EXPECT_FALSE(core->HasNoisePrint());
        EXPECT_EQ(core->GetSnapshotDepth(), 0u);
    }
    // Not a sound print at all: true, and nothing changes.
    for (const Bytes& other : {Bytes{}, Bytes{'D', 'N'}, Bytes{'Q', 'N', 'Z', 0, 0}, Bytes{'d', 'n', 'z'}}) {
        // True therefore does not mean that a print was loaded; HasNoisePrint tells the two
        // outcomes apart.
        EXPECT_TRUE(Load(*core, other));
        EXPECT_EQ(Blob(*core), before);
        EXPECT_FALSE(core->HasNoisePrint());
    }
    // Trailing bytes are accepted.
    Bytes longer = good;
    longer.push_back(7);
    EXPECT_TRUE(Load(*core, longer));
    // The extra byte is not kept: saving again gives the 171 bytes without it.
    EXPECT_EQ(Blob(*core), good);
}

TEST(SoundRemoverCore, SnapshotsRestoreTheRecordWithItsArrays) {
    auto core = Filled(2, 32);
    const Bytes before = Blob(*core);
    ASSERT_TRUE(core->Save());
    core->SetParameter(Core::kFFTSize, 1024.0f);
    core->GetNoNoise().channels[0].data[3] = 99.0f;
    // One array is edited and the other released, so Restore can succeed only if Save copied the
    // float data and not just the pointers.
    core->GetNoNoise().channels[1].Release();
    core->Restore();
    EXPECT_EQ(Blob(*core), before);
    EXPECT_EQ(core->GetSnapshotDepth(), 0u);
    core->Restore(); // an empty stack: nothing
    EXPECT_EQ(Blob(*core), before);

    ASSERT_TRUE(core->Save());
    core->SetParameter(Core::kFFTSize, 2048.0f);
    // CleanUp drops the snapshot without applying it, so the size set after Save stays.
    core->CleanUp();
    EXPECT_EQ(core->GetFFTSize(), 2048);
    EXPECT_EQ(core->GetSnapshotDepth(), 0u);
}

TEST(SoundRemoverCore, CopyCaptureResultOnlyMarksThePrintAsHeld) {
    auto core = Filled(2, 8);
    const Bytes before = Blob(*core);
    const int mask[] = {1, 0};
    // One mask entry is set and one clear, yet the saved bytes stay the same: this call moves no
    // array data.
    core->CopyCaptureResult(mask, 2);
    EXPECT_TRUE(core->HasNoisePrint());
    EXPECT_EQ(Blob(*core), before);
}

TEST(SoundRemoverCore, SetNoNoiseCopiesDeeplyAndIgnoresItsOwnRecord) {
    auto source = Filled(2, 8);
    Core copy;
    copy.SetNoNoise(source->GetNoNoise());
    // Separate arrays keep later edits to one core out of the other.
    EXPECT_NE(copy.GetNoNoise().channels[0].data, source->GetNoNoise().channels[0].data);
    EXPECT_EQ(Blob(copy), Blob(*source));
    const Bytes before = Blob(copy);
    // A copy that freed its destination first would here destroy the source it is about to read.
    copy.SetNoNoise(copy.GetNoNoise());
    EXPECT_EQ(Blob(copy), before);
}

TEST(SoundRemoverCore, TheFileNameKeepsAtMost255Characters) {
    Core core;
    const std::string longName(300, 'x');
    core.SetFileName(longName.c_str());
    EXPECT_EQ(std::strlen(core.GetFileName()), 255u);
    // The short name follows the long one to show that no tail of the 255 characters remains.
    core.SetFileName("hum.wav");
    EXPECT_STREQ(core.GetFileName(), "hum.wav");
}

TEST(SoundRemoverCaptureCore, IsOneCoreWhoseAnalyzerIsRegistered) {
    const DynamicNoiseRemovalCorePtr first = kwc::components::DynamicNoiseRemovalCore::GetInstance();
    const DynamicNoiseRemovalCorePtr second = kwc::components::DynamicNoiseRemovalCore::GetInstance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    const char* name = kwc::components::DynamicNoiseRemovalCore::kCaptureNoisePrintAnalyzerName;
    // No analyzer is made for zero channels, although a blob with zero channels loads.
    for (int channels : {0, 33, -1})
        EXPECT_EQ(kwc::DSPKernelFactory::CreateAnalyzer(name, 48000.0f, channels), nullptr) << channels;
    // The caller owns the returned analyzer. The fractional rate 44100.9 is cut to 44100 in the
    // core.
    std::unique_ptr<dsp::DSPAnalyzer> made(kwc::DSPKernelFactory::CreateAnalyzer(name, 44100.9f, 3));
    auto* capture = dynamic_cast<dsp::dnz::DNZNoisePrint*>(made.get());
    ASSERT_NE(capture, nullptr);
    // The analyzer works directly on the shared core's record, so creating one also sets that
    // core's channel count and sample rate for whoever else holds the instance.
    EXPECT_EQ(capture->GetParam(), &first->GetNoNoise());
    EXPECT_EQ(first->GetChannelCount(), 3);
    EXPECT_EQ(first->GetSampleRate(), 44100);
    EXPECT_EQ(capture->GetChannelCount(), 3);
}

} // namespace
