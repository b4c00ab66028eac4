// `kwc-host plot` draws what the editor shows beside what the component does,
// and both come out in its CSV, so the display code is checked against the
// sound: an equalizer's display curve against its measured response, the
// dynamics transfer curve against steady tones, the tone preview against the
// spectrum of the tones generated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"

namespace {

namespace fs = std::filesystem;

// The CSV's columns by heading; empty cells read as NaN.
struct Table {
    // The two vectors run in parallel: columns[i] holds the values under headings[i].
    std::vector<std::string> headings;
    std::vector<std::vector<double>> columns;

    // The heading must match exactly. A missing one throws with its name, so a renamed column
    // fails the test with a clear message. The reference returned lives only as long as the table.
    const std::vector<double>& Column(const std::string& heading) const {
        const auto it = std::find(headings.begin(), headings.end(), heading);
        if (it == headings.end()) throw std::runtime_error("no column " + heading);
        return columns[static_cast<std::size_t>(it - headings.begin())];
    }
};

// Splits at every comma and knows no quoting, so headings and values must not contain commas
// themselves.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    // getline yields nothing after a final comma, so the last empty cell is added by hand: "1,2,"
    // gives three cells, not two.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

Table ReadTable(const fs::path& path) {
    std::ifstream in(path);
    Table t;
    std::string line;
    // A missing or empty file gives a table without headings, and the first Column call on it then
    // throws.
    if (!std::getline(in, line)) return t;
    t.headings = Cells(line);
    t.columns.assign(t.headings.size(), {});
    while (std::getline(in, line)) {
        // Short rows are filled up with NaN, so all columns have the same length and index i means
        // the same row in each. Text that is not a number makes std::stod throw.
        const auto cells = Cells(line);
        for (std::size_t c = 0; c < t.headings.size(); ++c)
            t.columns[c].push_back(c < cells.size() && !cells[c].empty() ? std::stod(cells[c]) : NAN);
    }
    return t;
}

// Width and height from a PNG's header, or -1 when it is not a PNG.
std::pair<long, long> PngSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const unsigned char end[] = {'I', 'E', 'N', 'D'};
    // 45 bytes is the least a PNG can have around its image data: 8 of signature, 25 for the IHDR
    // chunk and 12 for IEND. Checking the length first keeps the fixed offsets below within the
    // data, and finding IEND at the end shows that the file was not cut short.
    if (bytes.size() < 45 || !std::equal(signature, signature + 8, bytes.begin()) ||
        std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR" ||
        !std::equal(end, end + 4, bytes.end() - 8))
        return {-1, -1};
    // PNG numbers are stored high byte first: the bytes 0, 0, 3, 232 give 3 * 256 + 232 = 1000.
    const auto big = [&](std::size_t at) {
        return (long{bytes[at]} << 24) | (long{bytes[at + 1]} << 16) | (long{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    return {big(16), big(20)};
}

class KwcHostPlot : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder's name, so tests that run side by side do not
        // overwrite each other's pictures.
        dir_ = fs::temp_directory_path() /
               ("kwc-host-plot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `plot NAME picture.png --csv table.csv EXTRA...`.
    int Plot(const std::string& name, std::vector<std::string> extra) {
        // Every call writes to the same two paths, so a test must read its table before it plots
        // again.
        std::vector<std::string> args = {"plot", name, Png().string(), "--csv", Csv().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The streams are emptied first, so after a call err_ holds the messages of that call
        // alone.
        out_.str("");
        err_.str("");
        return kwchost::RunCommand(args, out_, err_);
    }
    fs::path Png() const { return dir_ / "picture.png"; }
    fs::path Csv() const { return dir_ / "table.csv"; }

    fs::path dir_;
    std::ostringstream out_, err_;
};

// `what` serves only the failure messages. The rate is kept apart from the settings because the
// check also needs it to find the top of the usable range.
struct EqualizerCase {
    const char* what;
    int rate;
    std::vector<std::string> settings;
};

TEST_F(KwcHostPlot, TheEqualizersDisplayCurveIsTheResponseMeasuredThroughProcess) {
    std::vector<EqualizerCase> cases;
    for (int preset = 0; preset < 12; ++preset)
        cases.push_back({"preset", 48000, {"--preset", std::to_string(preset)}});
    // A digital filter's shape near the top of the band depends on the sample rate, so three of
    // the presets are repeated at a lower and a higher one.
    for (int preset : {1, 6, 9}) {
        cases.push_back({"preset at 44.1 kHz", 44100, {"--preset", std::to_string(preset)}});
        cases.push_back({"preset at 96 kHz", 96000, {"--preset", std::to_string(preset)}});
    }
    // Settings are given here as parameter index and value. Only the gain is set in this case; the
    // frequency, index 12 in the next test, keeps its default.
    cases.push_back({"a +12 dB bell at 800 Hz", 48000, {"--value", "14=12"}});
    cases.push_back({"a narrow -18 dB cut at 1 kHz", 48000, {"--value", "16=1000", "--value", "17=8", "--value", "18=-18"}});
    cases.push_back({"a +9 dB low shelf at 200 Hz", 48000, {"--value", "0=200", "--value", "1=9"}});
    cases.push_back({"a -9 dB second-order high shelf at 4 kHz", 44100,
                     {"--value", "2=4000", "--value", "3=-9", "--value", "27=1"}});
    cases.push_back({"a high-pass at 100 Hz", 48000, {"--value", "37=1", "--value", "38=100"}});
    cases.push_back({"a low-pass at 5 kHz", 44100, {"--value", "40=1", "--value", "41=5000"}});
    cases.push_back({"master gain -6 dB", 48000, {"--value", "24=-6"}});

    for (const EqualizerCase& c : cases) {
        std::vector<std::string> extra = c.settings;
        extra.insert(extra.end(), {"--rate", std::to_string(c.rate)});
        ASSERT_EQ(Plot("ParametricEQ", extra), 0) << c.what << ": " << err_.str();
        const Table t = ReadTable(Csv());
        const auto& hz = t.Column("frequency_hz");
        const auto& display = t.Column("display curve");
        const auto& measured = t.Column("measured response");
        // Without this an almost empty table would pass, since the loop below would have little or
        // nothing to compare.
        ASSERT_GT(hz.size(), 100u) << c.what;
        EXPECT_DOUBLE_EQ(hz.front(), 20.0) << c.what;
        double worst = 0, worstHz = 0, lowest = 0;
        // Rows above nine tenths of half the sample rate are skipped: at 48 kHz that is everything
        // beyond 21600 Hz, at 44.1 kHz everything beyond 19845 Hz.
        for (std::size_t i = 0; i < hz.size(); ++i) {
            // Deep in a stop band both are only rounding; the top 60 dB count.
            if (hz[i] > 0.9 * c.rate / 2.0 || display[i] < -60.0) continue;
            lowest = std::min(lowest, display[i]);
            // Only the largest difference is kept, so a curve that is off reports one line with
            // its worst frequency instead of one for each row.
            if (std::fabs(display[i] - measured[i]) > worst) {
                worst = std::fabs(display[i] - measured[i]);
                worstHz = hz[i];
            }
        }
        EXPECT_LT(worst, 0.5) << c.what << " " << c.settings.back() << " at " << c.rate << " Hz: off by " << worst
                              << " dB at " << worstHz << " Hz";
    }
}

TEST_F(KwcHostPlot, TheMeasuredBellPeaksWhereAndAsHighAsItWasSet) {
    // Not only do the two curves agree: the measurement is of the sound.
    ASSERT_EQ(Plot("ParametricEQ", {"--value", "12=1000", "--value", "14=12"}), 0) << err_.str();
    const Table t = ReadTable(Csv());
    const auto& hz = t.Column("frequency_hz");
    const auto& measured = t.Column("measured response");
    const auto peak = std::max_element(measured.begin(), measured.end()) - measured.begin();
    EXPECT_NEAR(measured[static_cast<std::size_t>(peak)], 12.0, 0.1);
    // The distance is measured in octaves: 0.03 of an octave allows a peak between about 979 and
    // 1021 Hz.
    EXPECT_NEAR(std::log2(hz[static_cast<std::size_t>(peak)] / 1000.0), 0.0, 0.03);
    // The table starts at 20 Hz, more than five octaves below the bell.
    EXPECT_NEAR(measured[0], 0.0, 0.1) << "far below the bell nothing changes";
}

TEST_F(KwcHostPlot, DynamicsStaticCurveMeasuredOnTonesFollowsTheDisplayedTransferCurve) {
    // Presets that detect the peak level, which a steady sine's level is.
    for (const char* preset : {"0", "1", "11", "31"}) {
        ASSERT_EQ(Plot("Dynamics", {"--preset", preset, "--channels", "1"}), 0) << err_.str();
        const Table t = ReadTable(Csv());
        const auto& in = t.Column("input_db");
        const auto& display = t.Column("display curve");
        const auto& measured = t.Column("measured with 1 kHz sines (peak level)");
        const auto& identity = t.Column("input level");
        // Both ends count, so 90 steps of 1 dB make 91 tones.
        ASSERT_EQ(in.size(), 91u) << "one tone per dB from -90 to 0";
        EXPECT_DOUBLE_EQ(in.front(), -90.0);
        EXPECT_DOUBLE_EQ(in.back(), 0.0);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The input level is plotted against itself as the diagonal, the line of a component
            // that changes nothing.
            EXPECT_DOUBLE_EQ(identity[i], in[i]);
            // An empty cell reads as NaN, which is not below -80, so it goes on to the comparison
            // and fails there.
            if (measured[i] < -80.0) continue; // the noise floor
            EXPECT_NEAR(measured[i], display[i], 1.0) << "preset " << preset << " at " << in[i] << " dB";
        }
    }
}

TEST_F(KwcHostPlot, TheTonePreviewHasTheLevelAndTheToneHasTheFrequencyThatWasSet) {
    ASSERT_EQ(Plot("Tones", {"--value", "Frequency=1000", "--rate", "44100"}), 0) << err_.str();
    const Table t = ReadTable(Csv());
    // Two plots with different horizontal axes share this table: the preview runs over periods,
    // the spectrum over frequency. Where one has fewer rows its cells may be empty, hence the
    // isfinite checks below.
    const auto& periods = t.Column("periods");
    const auto& wave = t.Column("wave shape preview");
    const auto& hz = t.Column("frequency_hz");
    const auto& spectrum = t.Column("spectrum of one second");
    ASSERT_FALSE(periods.empty());
    EXPECT_GE(periods.front(), 0.0);
    EXPECT_LE(periods.back(), 2.0);
    double previewPeak = 0;
    for (double v : wave)
        if (std::isfinite(v)) previewPeak = std::max(previewPeak, std::fabs(v));
    // The logarithm below needs a peak above zero.
    ASSERT_GT(previewPeak, 0.0);
    // Row 0 may be empty, and no value compares greater than NaN. The loop therefore accepts the
    // first finite value outright and looks for larger ones from there.
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        if (std::isfinite(spectrum[i]) && (!std::isfinite(spectrum[loudest]) || spectrum[i] > spectrum[loudest]))
            loudest = i;
    // 0.02 of an octave allows about 986 to 1014 Hz.
    EXPECT_NEAR(std::log2(hz[loudest] / 1000.0), 0.0, 0.02);
    // The preview's peak is linear and the spectrum is in dB: a peak of 0.5 asks for a line at -6
    // dB, within 1 dB.
    EXPECT_NEAR(spectrum[loudest], 20.0 * std::log10(previewPeak), 1.0)
        << "the preview shows the level that is generated";
}

TEST_F(KwcHostPlot, ThePictureIsAPngOfTheSizeAskedFor) {
    ASSERT_EQ(Plot("ParametricEQ", {"--preset", "1"}), 0) << err_.str();
    EXPECT_EQ(PngSize(Png()), std::make_pair(1000L, 600L)) << "the default size";
    // The picture's path stays the same, so a new size also shows that the earlier file was
    // replaced.
    ASSERT_EQ(Plot("Notch", {"--preset", "1", "--width", "640", "--height", "480"}), 0) << err_.str();
    EXPECT_EQ(PngSize(Png()), std::make_pair(640L, 480L));
    ASSERT_EQ(Plot("Tones", {"--width", "1600", "--height", "900"}), 0) << err_.str();
    EXPECT_EQ(PngSize(Png()), std::make_pair(1600L, 900L));
    ASSERT_EQ(Plot("Amplify", {"--width", "300", "--height", "200"}), 0) << err_.str();
    EXPECT_EQ(PngSize(Png()), std::make_pair(300L, 200L)) << "a component without a display curve is measured";
    EXPECT_NO_THROW(ReadTable(Csv()).Column("measured response"));
}

TEST_F(KwcHostPlot, WithoutAPictureTheHostSaysSoInOneLineAndLeavesTheFilesAlone) {
    {
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before the host runs.
        std::ofstream(Png()) << "keep me";
        std::ofstream(Csv()) << "and me";
    }
    EXPECT_EQ(Plot("Noise", {}), 1);
    const std::string message = err_.str();
    EXPECT_NE(message.find("has no picture"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    std::ifstream png(Png()), csv(Csv());
    std::string a, b;
    std::getline(png, a);
    std::getline(csv, b);
    EXPECT_EQ(a, "keep me");
    EXPECT_EQ(b, "and me");
    // The two entries are the picture and the table written above.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "no temporary file left";
}

TEST_F(KwcHostPlot, RefusesSizesAndArgumentsItCannotDraw) {
    // A value out of range or an unknown component gives status 1, an unknown option status 2.
    EXPECT_EQ(Plot("ParametricEQ", {"--width", "10"}), 1);
    EXPECT_EQ(Plot("ParametricEQ", {"--height", "100000"}), 1);
    EXPECT_EQ(Plot("ParametricEQ", {"--rate", "12"}), 1);
    EXPECT_EQ(Plot("ParametricEQ", {"--bogus", "1"}), 2);
    EXPECT_EQ(Plot("NoSuchComponent", {}), 1);
    // All five calls name the same picture, so one check at the end covers them all.
    EXPECT_FALSE(fs::exists(Png()));
}

} // namespace
