// The impulse cache files: names, both layouts written and read back, the
// files a reader must pass over (truncated, torn, foreign, not finite), a
// folder that cannot take a file, and writers racing for one slot.
#include "components/reverb/ImpulseCacheFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "support/Signals.h"
#include "zorcore/Strings.h"

namespace {

namespace cache = kwc::components::impulsecache;
namespace fs = std::filesystem;
using cache::FullReverbKey;
using cache::ReverbHeader;

// Gives each test a folder of its own and hands out slot paths inside it. The tests go through
// these paths to write, damage and read back real files, and count the folder's entries to catch
// leftovers.
class ImpulseCacheFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name both go into the name, so test processes running side by side
        // don't share a folder.
        folder_ = fs::temp_directory_path() /
                  ("kwc-cache-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The rights come back before the removal: entries can't be deleted from a folder without
        // write permission, and one test takes that permission away. The error code overloads keep
        // a failed cleanup from throwing.
        fs::permissions(folder_, fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }
    // The slash at the end is needed, because SlotPath joins folder and file name without adding a
    // separator.
    kwc::UTF16String Folder() const { return zorcore::FromUTF8(folder_.string() + "/"); }
    fs::path Slot(int slot) const { return cache::SlotPath(Folder(), cache::kReverbTag, slot); }
    // Counts every directory entry, folders included, so a folder put in a slot's place counts as
    // one.
    int FilesInFolder() const {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++n;
        return n;
    }

    fs::path folder_;
};

// A stereo Reverb impulse without summed inputs: four impulse channels and
// the cross spectra, eight arrays in all.
struct ReverbFixture {
    // Serves twice: Write stores it in the file, and Read passes it as the wanted settings.
    // Changing it between the two calls makes Read look for something else.
    ReverbHeader header;
    std::vector<float> impulse;
    std::vector<std::vector<float>> spectra;
    static constexpr std::size_t kChannels = 2;
    static constexpr std::uint32_t kImpulseChannels = 4;

    // With the default length the impulse has 4 * 300 = 1200 floats, so the data size is 4800
    // bytes. The level scales only the impulse and has no place in the header, so fixtures of
    // different levels can have equal headers.
    explicit ReverbFixture(std::uint32_t length = 300, float level = 0.5f, std::uint32_t seed = 1) {
        header.magic = ReverbHeader::kMagic;
        header.headerSize = ReverbHeader::kSize;
        header.version = ReverbHeader::kVersion;
        header.length = length;
        header.dataSize = kImpulseChannels * length * 4;
        header.sampleRate = 44100;
        header.decay = 700;
        header.preDelay = 10;
        header.perception = 20;
        header.dry = 100;
        header.wet = 35;
        header.sumInputs = 0;
        header.diffusion = 1812;
        impulse = kwctest::WhiteNoise(kImpulseChannels * length, level, seed);
        const auto n = static_cast<std::size_t>(cache::SpectrumLength(length));
        // Each array gets its own seed, 11 to 18 for the default seed of 1, so arrays stored or
        // read in the wrong order would fail the comparison.
        for (std::size_t a = 0; a < cache::SpectraArrayCount(kChannels, false); ++a)
            spectra.push_back(kwctest::WhiteNoise(n, 1.0f, seed + 10 + static_cast<std::uint32_t>(a)));
    }
    // The spans only view the fixture's spectra and copy nothing. They hold as long as the fixture
    // lives and its vectors are not resized.
    std::vector<std::span<const float>> Sets() const { return {spectra.begin(), spectra.end()}; }
    bool Write(const fs::path& path) const {
        const auto sets = Sets();
        return cache::WriteReverbFile(path, header, impulse, sets);
    }
    std::optional<cache::ReverbImpulse> Read(const fs::path& path) const {
        return cache::ReadReverbFile(path, header, kChannels, kImpulseChannels);
    }
};

// Builds a key at the edge of what the reader accepts: the second direct delay is the last sample
// of the impulse, 199 for a length of 200. The tail length rounds down, 200 * 2 / 3 = 133. The
// values run 0.25, 0.5, 0.75 and so on, all different, so a mixed-up order would show.
FullReverbKey SomeFullReverbKey(std::int32_t length) {
    FullReverbKey key;
    key.magic = FullReverbKey::kMagic;
    key.length = length;
    key.channels = 2;
    key.directDelays[0] = 12;
    key.directDelays[1] = length - 1;
    key.reverbLength = length * 2 / 3;
    key.preDelay = 40;
    for (std::size_t i = 0; i < FullReverbKey::kValueCount; ++i) key.values[i] = 0.25f * static_cast<float>(i + 1);
    key.sumInputs = 1;
    key.includeDirect = 1;
    return key;
}

// Works both ways: a size above the present one makes the file longer and fills the new part with
// zeros, which the damages that lengthen a file rely on.
void Truncate(const fs::path& path, std::uintmax_t size) { fs::resize_file(path, size); }

// Opening for both input and output keeps the rest of the file; output alone would empty it first.
// The bytes go in as they lie in memory, so numbers are written in the machine's byte order.
void Overwrite(const fs::path& path, std::size_t at, const void* bytes, std::size_t size) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

TEST_F(ImpulseCacheFiles, SlotNamesAreFolderTagDigitAndTmp) {
    EXPECT_EQ(cache::SlotPath(zorcore::FromUTF8("/x/tmp/"), cache::kReverbTag, 3).string(), "/x/tmp/KwfxReverb3.tmp");
    EXPECT_EQ(cache::SlotPath(zorcore::FromUTF8("/x/tmp/"), cache::kFullReverbTag, 0).string(),
              "/x/tmp/KwfxFullReverb0.tmp");
    // The folder is used exactly as given, separator or not.
    EXPECT_EQ(cache::SlotPath(zorcore::FromUTF8("/x/tmp"), cache::kReverbTag, 9).string(), "/x/tmpKwfxReverb9.tmp");
    // No folder, no cache: never a file in the working directory.
    EXPECT_TRUE(cache::SlotPath({}, cache::kReverbTag, 1).empty());
    // An empty path must make the write fail and not fall back to some other place.
    ReverbFixture f;
    EXPECT_FALSE(f.Write(cache::SlotPath({}, cache::kReverbTag, 1)));
}

TEST_F(ImpulseCacheFiles, SearchStartsAtTheLastSlotAndVisitsEveryOne) {
    // The order wraps after the last slot: 7, 8, 9, 0 and on up to 6.
    const auto order = cache::SearchOrder(7);
    EXPECT_EQ(order[0], 7);
    EXPECT_EQ(order[1], 8);
    EXPECT_EQ(order[3], 0);
    // Sorted, the order must be exactly 0, 1, 2 and so on, which rules out both a slot left out
    // and one visited twice.
    std::vector<int> sorted(order.begin(), order.end());
    std::sort(sorted.begin(), sorted.end());
    for (int s = 0; s < cache::kSlotCount; ++s) EXPECT_EQ(sorted[static_cast<std::size_t>(s)], s);
    // The chosen slot may differ from call to call, so many calls are checked, and only for their
    // range.
    for (int i = 0; i < 100; ++i) {
        const int slot = cache::ChooseWriteSlot();
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, cache::kSlotCount);
    }
}

TEST_F(ImpulseCacheFiles, AReverbFileReadsBackWithTheSameImpulseAndSpectra) {
    const ReverbFixture f;
    ASSERT_TRUE(f.Write(Slot(4)));
    // 80-byte header, four channels of impulse, eight spectra of N = 1024.
    EXPECT_EQ(fs::file_size(Slot(4)), 80u + 4u * 4u * 300u + 8u * 4u * 1024u);
    const auto read = f.Read(Slot(4));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header, f.header);
    EXPECT_EQ(read->impulse, f.impulse);
    EXPECT_EQ(read->spectra, f.spectra);
    // Only the slot is left, no temporary file beside it.
    EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(ImpulseCacheFiles, TheReverbHeaderHasItsFixedLayout) {
    const ReverbFixture f;
    const cache::ReverbHeaderBytes b = cache::Encode(f.header);
    // The lowest byte of the magic comes first, which fixes the file as little-endian. The header
    // size follows at byte 4 and the version at byte 16.
    EXPECT_EQ(b[0], 0x14);
    EXPECT_EQ(b[1], 0x22);
    EXPECT_EQ(b[2], 0x33);
    EXPECT_EQ(b[3], 0x44);
    EXPECT_EQ(b[4], 80);
    EXPECT_EQ(b[16], 2);
    double decay = 0;
    // Copied out bytewise, since the byte array need not be aligned for a double. Comparing the
    // result with 700 takes a little-endian machine for granted.
    std::memcpy(&decay, &b[24], 8);
    EXPECT_EQ(decay, 700.0);
    double diffusion = 0;
    std::memcpy(&diffusion, &b[72], 8);
    EXPECT_EQ(diffusion, 1812.0);
    EXPECT_EQ(cache::DecodeReverbHeader(b.data()), f.header);
}

TEST_F(ImpulseCacheFiles, ReverbMatchRules) {
    // The fixture is a temporary; its header is copied out before it goes.
    const ReverbHeader a = ReverbFixture().header;
    ReverbHeader b = a;
    b.dry = 50;
    b.wet = 400;
    b.length = 7;
    EXPECT_TRUE(cache::Matches(a, b, false)) << "levels and length never count";
    // The last argument decides whether the data size counts: the same pair matches with false and
    // fails with true.
    b.dataSize = 12;
    EXPECT_TRUE(cache::Matches(a, b, false));
    EXPECT_FALSE(cache::Matches(a, b, true)) << "against the kept key a change of channels tells";
    struct Change {
        const char* what;
        void (*apply)(ReverbHeader&);
    };
    const Change changes[] = {
        {"magic", [](ReverbHeader& h) { h.magic = 0x44332215; }},
        {"version", [](ReverbHeader& h) { h.version = 3; }},
        {"rate", [](ReverbHeader& h) { h.sampleRate = 48000; }},
        {"decay", [](ReverbHeader& h) { h.decay = 701; }},
        {"pre-delay", [](ReverbHeader& h) { h.preDelay = 0; }},
        {"perception", [](ReverbHeader& h) { h.perception = 21; }},
        {"sum inputs", [](ReverbHeader& h) { h.sumInputs = 1; }},
        {"diffusion", [](ReverbHeader& h) { h.diffusion = 1811; }},
        {"NaN", [](ReverbHeader& h) { h.decay = std::numeric_limits<double>::quiet_NaN(); }},
    };
    // Each change starts from a fresh copy of the header, so a refusal can come only from the one
    // field changed.
    for (const Change& c : changes) {
        ReverbHeader changed = a;
        c.apply(changed);
        EXPECT_FALSE(cache::Matches(a, changed, false)) << c.what;
    }
    ReverbHeader nan = a;
    nan.diffusion = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(cache::Matches(nan, nan, false)) << "NaN never matches, not even itself";
}

TEST_F(ImpulseCacheFiles, TruncatedTornForeignOrNonFiniteFilesArePassedOverAndRewritten) {
    const ReverbFixture f;
    const std::uintmax_t full = 80u + 4u * 4u * 300u + 8u * 4u * 1024u;
    struct Damage {
        const char* what;
        void (*apply)(const fs::path&, std::uintmax_t);
    };
    const Damage damages[] = {
        {"empty", [](const fs::path& p, std::uintmax_t) { Truncate(p, 0); }},
        {"header only", [](const fs::path& p, std::uintmax_t) { Truncate(p, 80); }},
        {"one float short", [](const fs::path& p, std::uintmax_t size) { Truncate(p, size - 4); }},
        {"one byte long", [](const fs::path& p, std::uintmax_t size) { Truncate(p, size + 1); }},
        {"a longer impulse's tail behind it", [](const fs::path& p, std::uintmax_t size) { Truncate(p, size * 2); }},
        {"header of a longer impulse",
         [](const fs::path& p, std::uintmax_t) {
             // Length and data size agree with each other here, 4 * 4 * 301 = 4816 bytes, but the
             // file still holds 4800 bytes of impulse. Only a comparison with the real file size
             // can tell.
             const std::uint32_t length = 301, data = 4 * 4 * 301;
             Overwrite(p, 12, &length, 4);
             Overwrite(p, 8, &data, 4);
         }},
        {"data size that wraps",
         [](const fs::path& p, std::uintmax_t) {
             // Four times 0x40000000 is 2 to the power of 32, so a 32-bit product of this size and
             // four would equal that of the correct 4800. The extra must be noticed all the same.
             const std::uint32_t data = 0x40000000u + 4 * 4 * 300;
             Overwrite(p, 8, &data, 4);
         }},
        {"foreign magic",
         [](const fs::path& p, std::uintmax_t) {
             const std::uint32_t magic = 0x4433221A;
             Overwrite(p, 0, &magic, 4);
         }},
        {"NaN sample",
         [](const fs::path& p, std::uintmax_t) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             // Float 17 of the impulse, at byte 80 + 68 = 148. The size and header stay right, so
             // the sample itself has to be checked.
             Overwrite(p, 80 + 4 * 17, &nan, 4);
         }},
        {"infinite spectrum bin",
         [](const fs::path& p, std::uintmax_t size) {
             const float inf = std::numeric_limits<float>::infinity();
             // The last four bytes are the last value of the last spectrum, so a check that covers
             // the impulse alone, or stops early, would miss it.
             Overwrite(p, static_cast<std::size_t>(size) - 4, &inf, 4);
         }},
    };
    for (const Damage& d : damages) {
        // Every round begins with a whole file, so one damage can't hide behind the one before.
        ASSERT_TRUE(f.Write(Slot(2)));
        d.apply(Slot(2), full);
        EXPECT_FALSE(f.Read(Slot(2))) << d.what;
        // A new impulse replaces the damaged file whole.
        ASSERT_TRUE(f.Write(Slot(2))) << d.what;
        EXPECT_EQ(fs::file_size(Slot(2)), full) << d.what;
        EXPECT_TRUE(f.Read(Slot(2))) << d.what;
    }
    // A file written for other settings is not this impulse.
    ReverbFixture other;
    other.header.diffusion = 100;
    ASSERT_TRUE(other.Write(Slot(3)));
    EXPECT_FALSE(f.Read(Slot(3)));
    // The wrong channel layout: the data size or the spectra count differ.
    EXPECT_FALSE(cache::ReadReverbFile(Slot(2), f.header, 2, 3));
    // Slot 2 holds a good file since the last round of the loop, so the wrong channel counts alone
    // cause these refusals.
    EXPECT_FALSE(cache::ReadReverbFile(Slot(2), f.header, 3, 4));
    EXPECT_FALSE(f.Read(Slot(8))) << "a missing file";
    fs::create_directory(Slot(9));
    EXPECT_FALSE(f.Read(Slot(9))) << "a folder in the slot's place";
}

TEST_F(ImpulseCacheFiles, AFolderThatCannotTakeAFileLeavesNothingBehind) {
    const ReverbFixture f;
    // A folder that does not exist, and a slot name held by a folder.
    EXPECT_FALSE(f.Write(cache::SlotPath(zorcore::FromUTF8(folder_.string() + "/missing/"), cache::kReverbTag, 1)));
    fs::create_directory(Slot(1));
    EXPECT_FALSE(f.Write(Slot(1)));
    // The one entry is the folder standing in the slot; a temporary file left by the failed write
    // would make it two.
    EXPECT_EQ(FilesInFolder(), 1);
    // Root may write whatever the permissions say, so this part would fail for it and is skipped.
    if (::geteuid() != 0) {
        fs::remove(Slot(1));
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(f.Write(Slot(1)));
        // Write permission has to return before the folder is used again; the count then shows
        // that the refused write left nothing.
        fs::permissions(folder_, fs::perms::owner_all);
        EXPECT_EQ(FilesInFolder(), 0);
    }
}

TEST_F(ImpulseCacheFiles, AFullReverbFileReadsBackAndRefusesWhatItsKeyDoesNotAllow) {
    const std::int32_t length = 200;
    const FullReverbKey key = SomeFullReverbKey(length);
    const std::vector<float> early = kwctest::WhiteNoise(2 * length, 0.3f, 5);
    const std::vector<float> reverb = kwctest::WhiteNoise(2 * length, 0.3f, 6);
    const auto n = static_cast<std::size_t>(cache::SpectrumLength(length));
    std::vector<std::vector<float>> reverbSpectra, earlySpectra;
    // Two channels with summed inputs take four arrays of 512 floats in each set. Seeds from 30
    // and from 40 keep the two sets apart, so exchanging them would be caught.
    for (std::uint32_t a = 0; a < 4; ++a) {
        reverbSpectra.push_back(kwctest::WhiteNoise(n, 1.0f, 30 + a));
        earlySpectra.push_back(kwctest::WhiteNoise(n, 1.0f, 40 + a));
    }
    const std::vector<std::span<const float>> rs(reverbSpectra.begin(), reverbSpectra.end());
    const std::vector<std::span<const float>> es(earlySpectra.begin(), earlySpectra.end());
    const fs::path path = cache::SlotPath(Folder(), cache::kFullReverbTag, 5);
    // Only the key varies between calls. Mind the order of the arguments: the early impulse comes
    // before the reverb impulse, but the reverb spectra come before the early ones.
    auto write = [&](const FullReverbKey& k) { return cache::WriteFullReverbFile(path, k, early, reverb, rs, es); };
    ASSERT_TRUE(write(key));
    // The key takes 212 bytes, the two impulses 3200 and the two sets of spectra 16384, which
    // makes 19796.
    EXPECT_EQ(fs::file_size(path), 212u + 8u * 2u * 200u + 2u * 4u * 4u * 512u);
    const auto read = cache::ReadFullReverbFile(path, key, 2, length);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->key, key);
    EXPECT_EQ(read->early, early);
    EXPECT_EQ(read->reverb, reverb);
    EXPECT_EQ(read->reverbSpectra, reverbSpectra);
    EXPECT_EQ(read->earlySpectra, earlySpectra);
    EXPECT_EQ(cache::DecodeFullReverbKey(cache::Encode(key).data()), key);

    EXPECT_FALSE(cache::ReadFullReverbFile(path, key, 2, length - 1)) << "longer than the settings allow";
    FullReverbKey wanted = key;
    // SomeFullReverbKey put 0.25 * 4 = 1.0 here, so 0.5 is a real change.
    wanted.values[3] = 0.5f;
    EXPECT_FALSE(cache::ReadFullReverbFile(path, wanted, 2, length)) << "other settings";
    FullReverbKey farDelay = key;
    // Valid delays run from 0 to 199 for this length; 200 is the first one past the end, while the
    // 199 in the good key was accepted above.
    farDelay.directDelays[1] = length;
    ASSERT_TRUE(write(farDelay));
    EXPECT_FALSE(cache::ReadFullReverbFile(path, key, 2, length)) << "a direct delay beyond the impulse";
    ASSERT_TRUE(write(key));
    Truncate(path, fs::file_size(path) - 1);
    EXPECT_FALSE(cache::ReadFullReverbFile(path, key, 2, length)) << "truncated";
}

TEST_F(ImpulseCacheFiles, FullReverbMatchRules) {
    const FullReverbKey a = SomeFullReverbKey(200);
    FullReverbKey b = a;
    b.length = 150;
    b.directDelays[0] = 3;
    EXPECT_TRUE(cache::Matches(a, b, false));
    EXPECT_FALSE(cache::Matches(a, b, true));
    b = a;
    // The key has two channels, so only the first two delays mean anything, even in the strict
    // comparison.
    b.directDelays[5] = 9; // beyond the channels: never compared
    EXPECT_TRUE(cache::Matches(a, b, true));
    // Putting a NaN into each value in turn proves that not one of them is left out of the
    // comparison.
    for (std::size_t i = 0; i < FullReverbKey::kValueCount; ++i) {
        b = a;
        b.values[i] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(cache::Matches(a, b, false)) << i;
    }
    b = a;
    b.includeDirect = 0;
    EXPECT_FALSE(cache::Matches(a, b, false));
}

TEST_F(ImpulseCacheFiles, WritersRacingForOneSlotNeverLeaveATornFile) {
    // Two writers with impulses of one level each, a reader in between: every
    // file it reads is one writer's whole.
    const ReverbFixture quiet(300, 0.25f, 1);
    ReverbFixture loud(300, 0.25f, 1);
    // Header and spectra stay equal to those of the quiet fixture, so its Read accepts files from
    // either writer, and the impulse alone tells whose file it was.
    for (float& v : loud.impulse) v *= 2.0f;
    // The slot must be filled before the reader starts, because a missing file counts as torn.
    ASSERT_TRUE(quiet.Write(Slot(0)));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const auto read = quiet.Read(Slot(0));
            if (!read) {
                ++torn;
                continue;
            }
            ++reads;
            // A file mixed from both writers would equal neither impulse. The whole vectors are
            // compared, so a single foreign sample is enough to count.
            if (read->impulse != quiet.impulse && read->impulse != loud.impulse) ++torn;
        }
    });
    std::thread a([&] {
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(quiet.Write(Slot(0)));
    });
    std::thread b([&] {
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(loud.Write(Slot(0)));
    });
    // The writers are joined before the flag is set, so the reader stays active through all their
    // writes. Joining the reader first would wait forever, as nothing else ends its loop.
    a.join();
    b.join();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without a single successful read, the zero above would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(FilesInFolder(), 1) << "no temporary file left behind";
}

} // namespace
