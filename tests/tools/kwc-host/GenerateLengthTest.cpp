// `generate` writes exactly the length asked for: seconds x rate frames,
// rounded to the nearest frame, at every rate and for both generators. The
// file is read back with libsndfile itself, not with the host's own reader.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"

namespace {

struct FileShape {
    std::int64_t frames = -1;
    int channels = 0;
    int rate = 0;
};

FileShape ReadShape(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    sf_close(file);
    return {static_cast<std::int64_t>(info.frames), info.channels, info.samplerate};
}

std::string Exact(double v) {
    std::ostringstream text;
    text.precision(17);
    text << v;
    return text.str();
}

class KwcHostGenerateLength : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kwc-host-generate-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                GetParam());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_P(KwcHostGenerateLength, WritesSecondsTimesRateFramesRoundedToTheNearest) {
    struct Case {
        int rate;
        double frames; // seconds x rate, asked for as seconds
        int channels;
        std::int64_t expected;
    };
    // Lengths just below and just above half a frame, and whole ones.
    const Case cases[] = {{8000, 1234.4, 1, 1234},   {8000, 1234.6, 2, 1235},    {22050, 2205.0, 2, 2205},
                          {44100, 4410.49, 2, 4410}, {44100, 4410.51, 1, 4411},  {48000, 72000.0, 2, 72000},
                          {96000, 999.6, 6, 1000},   {192000, 19200.7, 2, 19201}};
    for (const Case& c : cases) {
        const double seconds = c.frames / c.rate;
        const std::int64_t expected = c.expected;
        const std::string path = (dir_ / ("out-" + std::to_string(c.rate) + ".wav")).string();
        std::ostringstream out, err;
        const int status =
            kwchost::RunCommand({"generate", GetParam(), path, "--seconds", Exact(seconds), "--rate",
                                 std::to_string(c.rate), "--channels", std::to_string(c.channels)},
                                out, err);
        ASSERT_EQ(status, 0) << err.str();
        const FileShape shape = ReadShape(path);
        EXPECT_EQ(shape.frames, expected) << GetParam() << ", " << seconds << " s at " << c.rate << " Hz";
        EXPECT_EQ(shape.rate, c.rate);
        EXPECT_EQ(shape.channels, c.channels);
    }
}

INSTANTIATE_TEST_SUITE_P(Generators, KwcHostGenerateLength, ::testing::Values("Tones", "Noise"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
