// The "QN" / "QM" noise-print profile blob of CNoNoise, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "components/restoration/CNoNoise.h"

namespace {

using kwc::components::nonoise::CNoNoise;
using kwc::components::nonoise::ControlPoint;
using Bytes = std::vector<unsigned char>;

// Little-endian fields appended one after the other, as a saved profile
// holds them.
struct Builder {
    Bytes bytes;
    Builder& Text(const char* s) {
        bytes.insert(bytes.end(), s, s + std::strlen(s));
        return *this;
    }
    // Appends the low `size` bytes of v, lowest first, whatever the byte order of the machine:
    // U16(0x1234) gives 0x34, 0x12.
    Builder& U(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    Builder& U16(std::uint16_t v) { return U(v, 2); }
    Builder& U32(std::uint32_t v) { return U(v, 4); }
    Builder& I32(std::int32_t v) { return U(static_cast<std::uint32_t>(v), 4); }
    // Stores the bit pattern of the double, not a converted number, so even NaN and infinity can
    // be put into a blob.
    Builder& F64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        return U(u, 8);
    }
    Builder& Zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

// Returns a copy, so a blob taken before a load can still be compared after the holder has
// changed.
Bytes Blob(CNoNoise& h) {
    std::uint64_t size = 0;
    const unsigned char* data = h.GetProfileSettings(size);
    return Bytes(data, data + size);
}

// Loads from an exactly sized heap copy, so that a read past the end shows
// under AddressSanitizer.
bool Load(CNoNoise& h, const Bytes& blob) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[blob.size() ? blob.size() : 1]);
    if (!blob.empty()) std::memcpy(copy.get(), blob.data(), blob.size());
    return h.SetProfileSettings(blob.empty() ? nullptr : copy.get(), blob.size());
}

// A holder with every table, parameter and the curve set to values of its own.
void Populate(CNoNoise& h, int fftSize, short channels) {
    h.SetFFTSize(fftSize);
    h.SetChannelCount(channels);
    h.SetSampleRate(48000);
    auto& r = h.GetNoNoise();
    r.headerWord1 = 0x1234;
    r.headerWord2 = 0xfedc;
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < fftSize; ++k) {
            r.tableA[c][k] = 0.001 * (k + 1) + c;
            r.tableB[c][k] = -0.5 * k - c;
            r.tableC[c][k] = 1e-9 * k + 10 * c;
        }
    const float params[][2] = {{1, 2}, {2, 55.5f}, {3, -12}, {4, 1234}, {5, 0.75f}, {6, -2.25f}, {7, 1.25f},
                               {8, 33}, {9, 1}};
    for (const auto& p : params) h.SetParameter(static_cast<long>(p[0]), p[1]);
    // Positions are stored in steps of 1/16384 and levels in steps of 1/2000. These points fall on
    // whole steps, such as 0.25 to 4096 and 0.125 to 250, so they survive a save unchanged.
    h.SetControlPoints({{0.0, 0.5}, {0.25, 0.125}, {0.75, 1.0}, {1.0, 0.0}});
}

TEST(NoiseProfileFormat, TwoChannelBlobHasTheDocumentedLayout) {
    CNoNoise h;
    Populate(h, 4, 2);
    Builder expected;
    // The header takes 18 bytes: magic 2, version 2, FFT size 4, sample rate 4, channels 2 and two
    // header words of 2 each. The tables follow channel by channel, each channel with its A, B and
    // C.
    expected.Text("QN").U16(6).I32(4).U32(48000).U16(2).U16(0x1234).U16(0xfedc);
    const auto& r = h.GetNoNoise();
    for (int c = 0; c < 2; ++c)
        for (const double* table : {r.tableA[c], r.tableB[c], r.tableC[c]})
            for (int k = 0; k < 4; ++k) expected.F64(table[k]);
    expected.Text("N2").U32(576);
    // The settings block stores parameters 3, 5, 6 and 7 as doubles, 9 as one byte with three
    // bytes of padding, then 4 and the point count. That makes 44 bytes before the first curve
    // slot.
    expected.F64(-12).F64(0.75).F64(-2.25).F64(1.25).U(1, 1).Zeros(3).I32(1234).I32(4);
    expected.I32(0).I32(1000).I32(4096).I32(250).I32(12288).I32(2000).I32(16384).I32(0);
    // The curve has 64 slots of 8 bytes whether used or not. Four are filled, so 60 stay zero, and
    // 4 bytes of padding put parameter 8 at offset 560 and parameter 2 at 568 of the 576.
    expected.Zeros(8 * 60 + 4).F64(33).F64(55.5);
    EXPECT_EQ(Blob(h), expected.bytes);
    // 600 is the fixed part: 18 for the header, 6 for tag and block size, 576 for the block. Each
    // table entry adds 24 bytes per channel, three doubles, here 192 in all.
    EXPECT_EQ(expected.bytes.size(), 600u + 2 * 4 * 24);
}

TEST(NoiseProfileFormat, MagicAndVersionFollowTheChannelCount) {
    const struct {
        short channels;
        const char* magic;
        int version;
    } cases[] = {{1, "QN", 3}, {2, "QN", 6}, {3, "QM", 12}, {32, "QM", 12}};
    for (const auto& c : cases) {
        CNoNoise h;
        h.SetChannelCount(c.channels);
        const Bytes blob = Blob(h);
        ASSERT_EQ(blob.size(), 600u + static_cast<std::size_t>(c.channels) * 4096 * 24) << c.channels;
        EXPECT_EQ(std::string(blob.begin(), blob.begin() + 2), c.magic) << c.channels;
        EXPECT_EQ(blob[2] | (blob[3] << 8), c.version) << c.channels;
    }
    CNoNoise stereo;
    // A new holder has two channels and 4096 entries per table: 600 + 2 * 4096 * 24 = 197208.
    EXPECT_EQ(Blob(stereo).size(), 197208u);
}

TEST(NoiseProfileFormat, BlobsLoadIntoAFreshHolderAndWriteBackByteForByte) {
    // One, two and six channels cover the three versions a holder writes: 3, 6 and 12.
    for (short channels : {1, 2, 6}) {
        CNoNoise h;
        Populate(h, 64, channels);
        const Bytes blob = Blob(h);
        CNoNoise fresh;
        EXPECT_TRUE(Load(fresh, blob)) << channels;
        EXPECT_EQ(Blob(fresh), blob) << channels;
        EXPECT_TRUE(fresh.HasNoisePrint());
        EXPECT_EQ(fresh.GetChannelCount(), channels);
        EXPECT_EQ(fresh.GetSampleRate(), 48000);
        // The output mode (1) is not part of a profile.
        for (long i : {0, 2, 3, 4, 5, 6, 7, 8, 9, 11}) EXPECT_EQ(fresh.GetParameter(i), h.GetParameter(i)) << i;
        // Populate set the mode to 2, so reading 1 here shows that the fresh holder kept its own
        // value.
        EXPECT_EQ(fresh.GetParameter(1), 1.0f);
        std::vector<ControlPoint> a, b;
        h.GetControlPoints(a);
        fresh.GetControlPoints(b);
        EXPECT_EQ(a, b) << channels; // these points are exact in the stored units
        // The curve table is not in the blob, so this value matches only if loading rebuilds the
        // table from the stored points.
        EXPECT_EQ(fresh.GetNoNoise().curveTable[16], h.GetNoNoise().curveTable[16]);
        EXPECT_EQ(fresh.GetSnapshotDepth(), 0u);
    }
}

TEST(NoiseProfileFormat, PointsComeBackTruncatedToTheirStoredSteps) {
    CNoNoise h;
    h.SetFFTSize(16);
    h.SetControlPoints({{0.3, 0.3}, {0.7, -0.0004}, {1.0, 0.5}});
    CNoNoise fresh;
    ASSERT_TRUE(Load(fresh, Blob(h)));
    std::vector<ControlPoint> points;
    fresh.GetControlPoints(points);
    ASSERT_EQ(points.size(), 3u);
    // 0.3 * 16384 is 4915.2, stored as 4915, so the position comes back slightly below 0.3.
    EXPECT_EQ(points[0].position, std::trunc(0.3 * 16384) / 16384);
    EXPECT_EQ(points[0].level, std::trunc(0.3 * 2000) / 2000);
    EXPECT_EQ(points[1].level, 0.0); // -0.8 truncates toward zero
    EXPECT_EQ(points[2].level, 0.5); // survives exactly

    // A stored level v reads back as v / 2000, which for large v lies a hair
    // below it; it is written back as v, not v - 1.
    h.SetControlPoints({{0.0, 67108862 / 2000.0}, {1.0, -67108862 / 2000.0}});
    ASSERT_TRUE(Load(fresh, Blob(h)));
    const Bytes again = Blob(fresh);
    // Offset of the settings block: 18 bytes of header, 768 of tables for two channels of 16
    // entries, and 6 for tag and size, which gives 792. The level of the first point lies 48 bytes
    // further in, after the 44 bytes of parameters and its 4-byte position.
    const std::size_t block = 18 + 2 * 16 * 24 + 6;
    EXPECT_EQ(again, Blob(h));
    EXPECT_EQ(again[block + 48] | again[block + 49] << 8 | again[block + 50] << 16 | again[block + 51] << 24, 67108862);

    // A curve without points is stored as n = 0 and loads as none.
    h.SetControlPoints({});
    ASSERT_TRUE(Load(fresh, Blob(h)));
    fresh.GetControlPoints(points);
    EXPECT_TRUE(points.empty());
    for (int k = 1; k < 8; ++k) EXPECT_EQ(fresh.GetNoNoise().curveTable[k], -1.0f);

    // Beyond the block's 64 slots only the first 64 points are stored.
    std::vector<ControlPoint> many;
    for (int i = 0; i < 70; ++i) many.push_back({i / 70.0, 0.5});
    h.SetControlPoints(many);
    ASSERT_TRUE(Load(fresh, Blob(h)));
    fresh.GetControlPoints(points);
    EXPECT_EQ(points.size(), 64u);
}

// A hand-made blob: header, tables as the version carries them, the tag and a
// settings block of blockSize bytes (576 and 560 follow the layout; at most
// 1024 bytes are written).
struct HandBlob {
    const char* magic = "QN";
    std::uint16_t version = 3;
    std::int32_t fftSize = 8;
    std::uint32_t sampleRate = 44100;
    std::uint16_t channels = 1;
    int tableCount = 3; // doubles tables of fftSize follow the header
    std::uint32_t blockSize = 576;
    double parameter3 = 5;
    std::int32_t pointCount = 2;
    double parameter8 = 21;

    Bytes Make() const {
        Builder b;
        b.Text(magic).U16(version).I32(fftSize).U32(sampleRate).U16(channels).U16(7).U16(9);
        for (int t = 0; t < tableCount; ++t)
            for (int k = 0; k < fftSize; ++k) b.F64(0.01 * (t + 1) + 0.001 * k);
        b.Text("N2").U32(blockSize);
        Builder block;
        block.F64(parameter3).F64(2.0).F64(3.0).F64(0.5).U(0, 1).Zeros(3).I32(100).I32(pointCount);
        // The two points are (0, 400 / 2000) and (16384 / 16384, 1600 / 2000), that is (0, 0.2)
        // and (1, 0.8). Both slots are written whatever pointCount announces.
        block.I32(0).I32(400).I32(16384).I32(1600).Zeros(8 * 62 + 4).F64(parameter8).F64(66);
        // A block size beyond 1024 announces more bytes than the blob holds.
        block.bytes.resize(std::min<std::uint32_t>(blockSize, 1024), 0);
        b.bytes.insert(b.bytes.end(), block.bytes.begin(), block.bytes.end());
        return b.bytes;
    }
};

TEST(NoiseProfileFormat, AOneTableBlobGivesTableCAndDerivesBAndA) {
    HandBlob v1;
    v1.version = 1;
    v1.tableCount = 1;
    CNoNoise h;
    ASSERT_TRUE(Load(h, v1.Make()));
    EXPECT_EQ(h.GetChannelCount(), 1);
    EXPECT_EQ(h.GetFFTSize(), 8);
    const auto& r = h.GetNoNoise();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(r.tableC[0][k], 0.01 + 0.001 * k);
        EXPECT_EQ(r.tableB[0][k], 0.0);
        // Version 1 carries table C alone. B becomes zero and A half of C: for entry 3, C is 0.013
        // and A 0.0065.
        EXPECT_EQ(r.tableA[0][k], r.tableC[0][k] / 2);
    }
    EXPECT_EQ(h.GetParameter(3), 5.0f);
    EXPECT_EQ(h.GetParameter(4), 100.0f);
    std::vector<ControlPoint> points;
    h.GetControlPoints(points);
    EXPECT_EQ(points, (std::vector<ControlPoint>{{0.0, 0.2}, {1.0, 0.8}}));
}

TEST(NoiseProfileFormat, ShortAndUnknownSettingsBlocks) {
    // 560 bytes: everything but parameters 8 and 2.
    HandBlob short560;
    short560.blockSize = 560;
    CNoNoise h;
    // Set before loading, so that a kept value (11) can be told from the 66 the full block would
    // bring. Parameter 8 likewise stays at its default 40 instead of 21.
    h.SetParameter(2, 11.0f);
    ASSERT_TRUE(Load(h, short560.Make()));
    EXPECT_EQ(h.GetParameter(3), 5.0f);
    EXPECT_EQ(h.GetParameter(8), 40.0f);
    EXPECT_EQ(h.GetParameter(2), 11.0f);

    // 600 bytes: header and tables, but no parameter and no curve.
    HandBlob other;
    other.blockSize = 600;
    other.fftSize = 16;
    CNoNoise g;
    g.SetControlPoints({{0, 0.1}, {1, 0.9}});
    ASSERT_TRUE(Load(g, other.Make()));
    EXPECT_EQ(g.GetFFTSize(), 16);
    // The second table of the blob is B: 0.02 as its base plus 0.001 * 3. The tables are taken
    // even though the settings block has an unknown size.
    EXPECT_EQ(g.GetNoNoise().tableB[0][3], 0.02 + 0.003);
    EXPECT_EQ(g.GetParameter(3), 7.0f);
    std::vector<ControlPoint> points;
    g.GetControlPoints(points);
    EXPECT_EQ(points, (std::vector<ControlPoint>{{0, 0.1}, {1, 0.9}}));
    EXPECT_TRUE(g.HasNoisePrint());
}

TEST(NoiseProfileFormat, SampleRateZeroLoadsButAnswersFalseAndKeepsTheFlag) {
    HandBlob blob;
    blob.sampleRate = 0;
    CNoNoise h;
    h.GetNoNoise().curveTable[2] = 0.375f;
    // False does not mean unchanged here: the FFT size, the zero sample rate and the parameters
    // are taken over, and only the print flag and the profile record stay behind.
    EXPECT_FALSE(Load(h, blob.Make()));
    EXPECT_FALSE(h.HasNoisePrint());
    EXPECT_EQ(h.GetSampleRate(), 0);
    EXPECT_EQ(h.GetFFTSize(), 8);
    EXPECT_EQ(h.GetParameter(3), 5.0f);
    EXPECT_EQ(h.GetSnapshotDepth(), 0u);
    dsp::nonoise::NRPROFILEDATA2 p{};
    h.GetNRProfile(p);
    EXPECT_EQ(p.parameter3, 7.0); // the profile record is not refreshed

    // Starts the same load with the flag raised, to show that it is left as it was and not
    // cleared.
    h.SetHasNoisePrint(true);
    EXPECT_FALSE(Load(h, blob.Make()));
    EXPECT_TRUE(h.HasNoisePrint());
}

TEST(NoiseProfileFormat, MagicAndVersionMayDisagreeAndTrailingBytesAreIgnored) {
    HandBlob qnTwelve;
    qnTwelve.version = 12;
    qnTwelve.channels = 3;
    // Three channels with three tables each. The version decides how many tables are read,
    // whatever the magic says, and tableC[2] is the ninth table, with base 0.09.
    qnTwelve.tableCount = 9;
    CNoNoise h;
    ASSERT_TRUE(Load(h, qnTwelve.Make()));
    EXPECT_EQ(h.GetChannelCount(), 3);
    EXPECT_EQ(h.GetNoNoise().tableC[2][0], 0.09);

    HandBlob qmThree;
    qmThree.magic = "QM";
    qmThree.channels = 2; // the second channel is not carried: zeros after the reallocation
    Bytes bytes = qmThree.Make();
    bytes.insert(bytes.end(), 100, 0xAB);
    CNoNoise g;
    g.SetFFTSize(8);
    // One channel at first, so the two channels in the header force a reallocation, and the second
    // channel then reads zero.
    g.SetChannelCount(1);
    ASSERT_TRUE(Load(g, bytes));
    EXPECT_EQ(g.GetNoNoise().tableA[0][0], 0.01);
    EXPECT_EQ(g.GetNoNoise().tableA[1][0], 0.0);
}

TEST(NoiseProfileFormat, OtherBytesAreNotAProfileAndChangeNothing) {
    CNoNoise h;
    Populate(h, 16, 2);
    ASSERT_TRUE(h.Save());
    const Bytes before = Blob(h);
    for (const Bytes& foreign : {Bytes{}, Bytes{'Q'}, Bytes{'Q', 'X', 3, 0}, Bytes{'D', 'N', 'Z'}, Bytes(600, 0)}) {
        // Bytes without a known magic answer true, so true alone does not tell a caller that a
        // print was loaded.
        EXPECT_TRUE(Load(h, foreign));
        EXPECT_EQ(Blob(h), before);
        // Save left one snapshot. A load that pushed one of its own or dropped this one would
        // change the depth.
        EXPECT_EQ(h.GetSnapshotDepth(), 1u);
    }
}

// Every way a blob can be broken: refused, and the holder exactly as before.
struct Refusal {
    const char* name;
    std::function<void(HandBlob&)> change;
};

TEST(NoiseProfileFormat, BrokenBlobsAreRefusedAndChangeNothing) {
    // Where possible the rest of the blob fits the bad value, so that the length is not what gets
    // it refused: 33 channels come with version 12 and all 99 tables, and FFT size 65536 with
    // tables of that length.
    const Refusal refusals[] = {
        {"version 0", [](HandBlob& b) { b.version = 0; }},
        {"version 2", [](HandBlob& b) { b.version = 2; }},
        {"version 13", [](HandBlob& b) { b.version = 13; }},
        {"FFT size 0", [](HandBlob& b) { b.fftSize = 0; }},
        {"FFT size 65536 (low 16 bits 0)", [](HandBlob& b) { b.fftSize = 65536; }},
        {"FFT size -8", [](HandBlob& b) { b.fftSize = -8; }},
        {"FFT size 32768 (negative as 16 bits)", [](HandBlob& b) { b.fftSize = 32768; }},
        {"no channels", [](HandBlob& b) { b.channels = 0; }},
        {"33 channels", [](HandBlob& b) { b.channels = 33; b.version = 12; b.tableCount = 99; }},
        {"65535 channels", [](HandBlob& b) { b.channels = 65535; }},
        {"two-channel form with one channel", [](HandBlob& b) { b.version = 6; b.tableCount = 6; }},
        {"one-table form without channels", [](HandBlob& b) { b.version = 1; b.tableCount = 1; b.channels = 0; }},
        {"all-channel form without channels", [](HandBlob& b) { b.version = 12; b.channels = 0; }},
        {"tables short of the version", [](HandBlob& b) { b.version = 6; b.channels = 2; }},
        {"block larger than the blob", [](HandBlob& b) { b.blockSize = 0xFFFFFFFFu; }},
        {"65 points", [](HandBlob& b) { b.pointCount = 65; }},
        {"negative point count", [](HandBlob& b) { b.pointCount = -1; }},
        {"parameter 3 NaN", [](HandBlob& b) { b.parameter3 = std::numeric_limits<double>::quiet_NaN(); }},
        {"parameter 3 infinite", [](HandBlob& b) { b.parameter3 = -std::numeric_limits<double>::infinity(); }},
    };
    CNoNoise h;
    // 16 entries and two channels differ from the blob's 8 and one, so even a partly applied load
    // would change the bytes compared below.
    Populate(h, 16, 2);
    h.SetHasNoisePrint(true);
    ASSERT_TRUE(h.Save());
    const Bytes before = Blob(h);
    for (const Refusal& r : refusals) {
        HandBlob blob;
        r.change(blob);
        EXPECT_FALSE(Load(h, blob.Make())) << r.name;
        EXPECT_EQ(Blob(h), before) << r.name;
        EXPECT_EQ(h.GetSnapshotDepth(), 1u) << r.name;
        EXPECT_TRUE(h.HasNoisePrint()) << r.name;
    }
    // A wrong tag, and every cut of a good blob.
    Bytes good = HandBlob{}.Make();
    Bytes badTag = good;
    // Byte 18 + 192 + 1 is the second character of the tag, which turns "N2" into "N3".
    badTag[18 + 3 * 8 * 8 + 1] = '3';
    EXPECT_FALSE(Load(h, badTag));
    // Starts at 2, because a shorter piece has no complete magic and counts as foreign bytes,
    // which answer true. Every longer cut, up to one byte short of the whole, must be refused.
    for (std::size_t length = 2; length < good.size(); ++length) {
        ASSERT_FALSE(Load(h, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)))) << length;
        ASSERT_EQ(h.GetSnapshotDepth(), 1u) << length;
    }
    EXPECT_EQ(Blob(h), before);
    // The uncut blob loads into the same holder, so the refusals above come from the damage and
    // not from the holder's state.
    EXPECT_TRUE(Load(h, good));
    EXPECT_EQ(h.GetSnapshotDepth(), 1u);
}

} // namespace
