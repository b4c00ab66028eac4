// The pieces of Automatic Pitch Correction that stand on their own: the key
// and scale displays and the correction chunk reader.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "components/pitch/PitchCorrectParameterInfo.h"
#include "components/pitch/PitchCorrectionChunk.h"
#include "zorcore/Strings.h"

namespace {

using kwc::components::KeyParameterInfo;
using kwc::components::ReadPitchCorrectionChunk;
using kwc::components::ScaleParameterInfo;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Formats one normalized value through a freshly built info. The bound hi is the highest index,
// not the number of choices: 11 for the twelve notes, 2 for the three scales.
template <class Info>
std::string Shown(float normalized, float hi) {
    const Info info(kwc::AsciiToUTF16String("Key"), kwc::UTF16String(), kwc::AudioFilterParameterInfoUnit(0), 4,
                    0.0f, hi, true, false, 1, 6);
    return zorcore::ToUTF8(info.GetParameterString(normalized));
}

TEST(PitchCorrectKey, ShowsTheNoteNameRunningDownFromB) {
    struct Case {
        float normalized;
        const char* note;
    };
    // The value goes to the nearest of the indices 0 to 11: 0.04 * 11 = 0.44 stays at B, while
    // 0.05 * 11 = 0.55 already shows A#. Values beyond either end and NaN show C, the same note as
    // index 11, so a negative value does not fall back to B.
    for (const Case& c : {Case{0.0f, "B"}, Case{1.0f / 11.0f, "A#"}, Case{2.0f / 11.0f, "A"},
                          Case{3.0f / 11.0f, "G#"}, Case{10.0f / 11.0f, "C#"}, Case{1.0f, "C"}, Case{-0.3f, "C"},
                          Case{2.0f, "C"}, Case{kNaN, "C"}, Case{0.04f, "B"}, Case{0.05f, "A#"}})
        EXPECT_EQ((Shown<KeyParameterInfo>(c.normalized, 11.0f)), c.note) << c.normalized;
}

TEST(PitchCorrectScale, ShowsMajorMinorOrChromatic) {
    struct Case {
        float normalized;
        const char* scale;
    };
    // Unlike the key, the scale is not the nearest index: 0.3 * 2 = 0.6 and 0.7 * 2 = 1.4 would
    // both round to 1, yet they show Major and Chromatic. Out-of-range values and NaN end in
    // Chromatic.
    for (const Case& c : {Case{0.0f, "Major"}, Case{0.3f, "Major"}, Case{0.5f, "Minor"}, Case{0.7f, "Chromatic"},
                          Case{1.0f, "Chromatic"}, Case{-1.0f, "Chromatic"}, Case{kNaN, "Chromatic"}})
        EXPECT_EQ((Shown<ScaleParameterInfo>(c.normalized, 2.0f)), c.scale) << c.normalized;
}

// Packs each float as four bytes, lowest byte first whatever the host's byte order: 1.0f has the
// bits 0x3F800000 and becomes 00 00 80 3F. NaN and infinity keep their bits, which the refusal
// cases rely on.
std::vector<std::uint8_t> Chunk(const std::vector<float>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &words[i], 4);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return bytes;
}

TEST(PitchCorrectionChunk, ReadsTheListAndTheEnvelopeForms) {
    // A first word of 0 selects the list form, and the second word is the count. Three values are
    // announced, so the trailing 99 must not be read.
    const auto list = Chunk({0.0f, 3.0f, 1.0f, 0.5f, 2.0f, 99.0f});
    const auto read = ReadPitchCorrectionChunk(list.data(), list.size());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->envelope);
    EXPECT_EQ(read->list, (std::vector<float>{1.0f, 0.5f, 2.0f}));
    EXPECT_TRUE(read->values.empty());

    // The envelope form has one more word, its argument, between the count and the values. The
    // count of 2 covers the values alone.
    auto envelope = Chunk({1.0f, 2.0f, 0.0f, 1.5f, 0.75f});
    envelope.push_back(7); // a part word at the end is ignored
    const auto second = ReadPitchCorrectionChunk(envelope.data(), envelope.size());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->envelope);
    EXPECT_EQ(second->first, 0u);
    EXPECT_EQ(second->values, (std::vector<double>{1.5, 0.75}));

    // NaN as the form word is not equal to 0 and so selects the envelope. The argument is cut, not
    // rounded: 4.9 gives 4.
    const auto nanForm = Chunk({kNaN, 1.0f, 4.9f, 2.0f});
    const auto third = ReadPitchCorrectionChunk(nanForm.data(), nanForm.size());
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->envelope);
    EXPECT_EQ(third->first, 4u);

    // A count of zero is a valid, empty list, which must stay distinct from a refused chunk.
    const auto empty = Chunk({0.0f, 0.0f});
    ASSERT_TRUE(ReadPitchCorrectionChunk(empty.data(), empty.size()));
    EXPECT_TRUE(ReadPitchCorrectionChunk(empty.data(), empty.size())->list.empty());
    // The count is cut as well: 1.9 announces one value.
    const auto fraction = Chunk({0.0f, 1.9f, 3.0f});
    ASSERT_TRUE(ReadPitchCorrectionChunk(fraction.data(), fraction.size()));
    EXPECT_EQ(ReadPitchCorrectionChunk(fraction.data(), fraction.size())->list.size(), 1u);
}

TEST(PitchCorrectionChunk, RefusesChunksThatDoNotHoldWhatTheyAnnounce) {
    // Counts must be checked as floats before they become integers, since converting NaN, infinity
    // or 3.0e38 to an integer type is undefined in C++. NaN is refused here as a count, an
    // argument or a value, though it is accepted as the form word.
    const std::vector<std::vector<float>> refused = {
        {},
        {0.0f},
        {0.0f, 4.0f, 1.0f, 2.0f, 3.0f},          // one value short
        {1.0f, 2.0f, 0.0f, 1.0f},                // envelope one value short
        {1.0f, 0.0f},                            // envelope without its argument
        {0.0f, kNaN, 1.0f},
        {0.0f, -1.0f, 1.0f},
        {0.0f, std::numeric_limits<float>::infinity(), 1.0f},
        {1.0f, 3.0e38f, 0.0f},
        {1.0f, 1.0f, -2.0f, 1.0f},               // negative argument
        {1.0f, 1.0f, kNaN, 1.0f},
        {0.0f, 2.0f, 1.0f, kNaN},                // a value that is not a number
        {1.0f, 1.0f, 0.0f, -std::numeric_limits<float>::infinity()},
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const auto bytes = Chunk(refused[i]);
        EXPECT_FALSE(ReadPitchCorrectionChunk(bytes.data(), bytes.size())) << "case " << i;
    }
    // The length says 64 bytes, so only a check of the pointer itself can refuse this one.
    EXPECT_FALSE(ReadPitchCorrectionChunk(nullptr, 64));
}

} // namespace
